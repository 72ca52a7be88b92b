# Cross-compiles for 32-bit Windows (i686) with Debian's mingw-w64 (win32 thread model: no
# libwinpthread DLL to ship).
set(QZ_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
