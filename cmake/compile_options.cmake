# Compiler settings for every target: warnings, exact floating point, the sanitizers.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

add_compile_options(-Wall -Wextra)
# The warnings that CI refuses are g++'s; the fuzz build's clang warns about other things, in
# the system headers too.
if(DEFINED ENV{CI} AND "$ENV{CI}" STREQUAL "true" AND NOT VORLIX_FUZZ)
    add_compile_options(-Werror)
    # At -O3, g++ 12 reports these inside libstdc++'s own string, optional and variant code
    # after inlining (known false positives of that release); they stay visible as warnings.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        add_compile_options(-Wno-error=restrict -Wno-error=stringop-overread
            -Wno-error=array-bounds -Wno-error=maybe-uninitialized)
    endif()
endif()
# Several codecs depend on exact IEEE float results; never let a toolchain default (fast math,
# fused multiply-adds) change that.
add_compile_options(-fno-fast-math -ffp-contract=off)

if(VORLIX_SANITIZE AND VORLIX_TSAN)
    message(FATAL_ERROR "VORLIX_SANITIZE and VORLIX_TSAN exclude each other")
endif()
if(VORLIX_SANITIZE OR VORLIX_TSAN)
    # The sanitizers' checks change what g++ 12 inlines, and its flow analysis then reports
    # variants and vectors moved whole as maybe uninitialized. The plain build still refuses
    # the warning.
    add_compile_options(-Wno-maybe-uninitialized)
endif()
if(VORLIX_SANITIZE)
    # Undefined behaviour stops the test like a memory fault does, instead of a line on stderr
    # that a passing test would hide.
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
if(VORLIX_TSAN)
    # asio's handler completion orders memory with a bare fence, which ThreadSanitizer does not
    # model and g++ warns about in every file that runs an asio pool; its queues also take a
    # mutex, which the sanitizer does see, so the warning says nothing about our code.
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
    add_link_options(-fsanitize=thread)
endif()
if(VORLIX_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "VORLIX_FUZZ needs clang for libFuzzer: -DCMAKE_CXX_COMPILER=clang++-19")
    endif()
    if(VORLIX_SANITIZE OR VORLIX_TSAN)
        message(FATAL_ERROR "VORLIX_FUZZ brings its own sanitizers")
    endif()
    # Coverage for libFuzzer everywhere; only the fuzz programs link its driver.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
