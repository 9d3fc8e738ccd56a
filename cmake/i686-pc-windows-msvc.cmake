# Cross-compiling for x86 Windows in the Visual C++ ABI with Debian's LLVM 16
# and Wine's headers and import libraries. Usable by host projects too:
#   cmake -DCMAKE_TOOLCHAIN_FILE=<this file> ...
set(CMAKE_SYSTEM_PROCESSOR X86)
set(QUENDLE_MSVC_TARGET i686-pc-windows-msvc)
set(QUENDLE_WINE_LIBRARIES /usr/lib/i386-linux-gnu/wine/i386-windows)
include(${CMAKE_CURRENT_LIST_DIR}/msvc-abi-wine.cmake)
