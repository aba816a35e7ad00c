# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (posix threads: the win32 flavour has no
# std::thread). Libraries come from the prefix that scripts/windows-deps.sh builds, given as
# VORTELIN_WINDOWS_DEPS (cache variable or environment variable); nothing is taken from the host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw}-windres)
set(CMAKE_AR ${_mingw}-ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${_mingw}-ranlib CACHE FILEPATH "Ranlib")

if(NOT VORTELIN_WINDOWS_DEPS AND DEFINED ENV{VORTELIN_WINDOWS_DEPS})
  set(VORTELIN_WINDOWS_DEPS "$ENV{VORTELIN_WINDOWS_DEPS}")
endif()
# try_compile projects read the toolchain file again and need the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORTELIN_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH ${VORTELIN_WINDOWS_DEPS} /usr/${_mingw})
if(VORTELIN_WINDOWS_DEPS)
  list(PREPEND CMAKE_PREFIX_PATH ${VORTELIN_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries only: an import library found first would make the program need its DLL.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# One self-contained .exe: without -static, libstdc++-6.dll, libgcc_s_seh-1.dll and
# libwinpthread-1.dll would have to sit beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
