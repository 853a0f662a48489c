# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (GCC, posix thread model, which std::thread and
# std::mutex need). TIDEMARK_WINDOWS_PREFIX names the folder where scripts/build-windows installs the static
# third-party libraries (libpng, libjpeg-turbo, FLAC, libebur128, GoogleTest).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TIDEMARK_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TIDEMARK_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TIDEMARK_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TIDEMARK_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TIDEMARK_MINGW} ${TIDEMARK_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TIDEMARK_WINDOWS_PREFIX)

# GCC on Win64 keeps the stack 16-byte aligned, yet spills 256-bit vectors with aligned moves: the
# assembler turns those into unaligned moves, so the AVX2 paths run on Windows too.
set(CMAKE_C_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")
set(CMAKE_CXX_FLAGS_INIT "-Wa,-muse-unaligned-vector-move")

# Static C and C++ runtimes: the plug-in, the app and the tools need nothing but Windows itself.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
