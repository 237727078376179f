# add_unit_tests(<library> files...) may be called from any folder; the sources are gathered
# per library and finish_unit_tests() makes one <library>_tests program for each, whose
# tests ctest runs one process per test.
include(GoogleTest)
enable_testing()

function(add_unit_tests library)
    set(files)
    foreach(file IN LISTS ARGN)
        list(APPEND files "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
    endforeach()
    set_property(GLOBAL APPEND PROPERTY VORLIX_TEST_LIBRARIES ${library})
    set_property(GLOBAL APPEND PROPERTY VORLIX_TESTS_${library} ${files})
endfunction()

function(finish_unit_tests)
    get_property(libraries GLOBAL PROPERTY VORLIX_TEST_LIBRARIES)
    if(NOT libraries)
        return()
    endif()
    list(REMOVE_DUPLICATES libraries)
    foreach(library IN LISTS libraries)
        get_property(files GLOBAL PROPERTY VORLIX_TESTS_${library})
        add_executable(${library}_tests ${files})
        target_link_libraries(${library}_tests PRIVATE ${library} GTest::gtest GTest::gmock
            GTest::gtest_main)
        gtest_discover_tests(${library}_tests DISCOVERY_TIMEOUT 60
            PROPERTIES ENVIRONMENT "QUARRIX_TEST=1")
    endforeach()
endfunction()
