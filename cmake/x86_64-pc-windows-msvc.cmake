# Cross-compiling for x64 Windows in the Visual C++ ABI with Debian's LLVM 16
# and Wine's headers and import libraries. Usable by host projects too:
#   cmake -DCMAKE_TOOLCHAIN_FILE=<this file> ...
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(QUENDLE_MSVC_TARGET x86_64-pc-windows-msvc)
set(QUENDLE_WINE_LIBRARIES /usr/lib/x86_64-linux-gnu/wine/x86_64-windows)
include(${CMAKE_CURRENT_LIST_DIR}/msvc-abi-wine.cmake)
