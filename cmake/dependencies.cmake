# Libraries from Debian packages (scripts/setup installs them).

# The engine's, needed by every build.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(GTest REQUIRED)
find_package(spdlog REQUIRED)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)

find_library(STEMMER_LIBRARY stemmer REQUIRED)
find_path(STEMMER_INCLUDE_DIR libstemmer.h REQUIRED)

# The application's (window, web views, text extraction): only with VORLIX_APP, so that the
# engine's sanitizer and fuzz builds need none of them.
if(VORLIX_APP)
    find_package(date REQUIRED)
    pkg_check_modules(OPENCC REQUIRED IMPORTED_TARGET opencc)
    # GLOBAL: the test programs are made at the top level, beside the libraries that link these.
    pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET GLOBAL libbrotlienc libbrotlidec)
    pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET GLOBAL libsodium)
    find_package(PNG REQUIRED GLOBAL)
    find_package(CURL REQUIRED GLOBAL)
    pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
    # The credential store on Linux: the Secret Service.
    pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET GLOBAL libsecret-1)
    # The indexing pipeline's state: its key-value store and its content queue.
    pkg_check_modules(LMDB REQUIRED IMPORTED_TARGET GLOBAL lmdb)
    find_package(SQLite3 REQUIRED GLOBAL)
    # The walk reads folders ahead on its work-stealing pool.
    find_package(TBB REQUIRED GLOBAL)
endif()

# Document text: ZIP archives (and the compressions of their entries), PDF. The fuzz build reads
# documents too, without the rest of the application.
if(VORLIX_APP OR VORLIX_FUZZ)
    find_package(LibArchive REQUIRED)
    find_package(BZip2 REQUIRED)
    pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
    pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
endif()
