# Cross-building for 32-bit Windows with Debian's mingw-w64 (its POSIX thread
# model, which std::thread and std::jthread need). The programs link
# statically, so that they need nothing beside them but the system's own DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(ORRINDALE_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ORRINDALE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORRINDALE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORRINDALE_MINGW_TRIPLE}-windres)
set(CMAKE_ASM_NASM_COMPILER nasm)

# Libraries and headers come from the mingw-w64 tree and from what was built
# for Windows beside the build (ORRINDALE_WINDOWS_DEPS, see
# tools/windows-deps.sh); programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ORRINDALE_MINGW_TRIPLE})
if(DEFINED ORRINDALE_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${ORRINDALE_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
