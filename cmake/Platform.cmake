# What the JUCE code of the plug-in, its tools and its test programs needs beyond JUCE's own settings, per
# platform. Debian's JUCE is built against the system's zlib, libpng, libjpeg and FLAC; on Linux JUCE's CMake
# finds png and jpeg itself, on Windows the static copies scripts/build-windows makes are named here.
add_library(tidemark_platform INTERFACE)
if(WIN32)
    find_package(ZLIB REQUIRED)
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    find_library(TIDEMARK_FLAC_LIBRARY NAMES FLAC REQUIRED)
    find_path(TIDEMARK_FLAC_INCLUDE FLAC/stream_decoder.h REQUIRED)
    target_include_directories(tidemark_platform INTERFACE ${TIDEMARK_FLAC_INCLUDE} ${JPEG_INCLUDE_DIRS})
    # MinGW hides M_PI under strict C++17; libFLAC is linked statically.
    target_compile_definitions(tidemark_platform INTERFACE _USE_MATH_DEFINES FLAC__NO_DLL)
    target_link_libraries(tidemark_platform INTERFACE ${TIDEMARK_FLAC_LIBRARY} PNG::PNG JPEG::JPEG ZLIB::ZLIB)
else()
    target_link_libraries(tidemark_platform INTERFACE FLAC)
endif()
