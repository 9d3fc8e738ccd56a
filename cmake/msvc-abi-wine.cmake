# The common part of the Visual C++ ABI toolchain files: Debian's LLVM 16 for
# the *-pc-windows-msvc targets, with Wine's Windows and C runtime headers and
# its import libraries (Debian's libwine-dev) in place of a Windows SDK.
# Included by i686-pc-windows-msvc.cmake and x86_64-pc-windows-msvc.cmake,
# which set QUENDLE_MSVC_TARGET and QUENDLE_WINE_LIBRARIES first.
#
# Programs built this way link the Universal C runtime (ucrtbase.dll, which
# Windows and Wine provide) and no C++ runtime: no C++ standard library, no
# exceptions and no RTTI, as in a driver or a CRT-free DLL.
set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_C_COMPILER NAMES clang-16 REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES clang++-16 REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES llvm-rc-16)
find_program(CMAKE_AR NAMES llvm-ar-16 REQUIRED)
find_program(QUENDLE_LLVM_LIB NAMES llvm-lib-16 REQUIRED)
find_program(CMAKE_MT NAMES llvm-mt-16)
set(CMAKE_C_COMPILER_TARGET ${QUENDLE_MSVC_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${QUENDLE_MSVC_TARGET})

set(QUENDLE_WINE_INCLUDE /usr/include/wine/wine)
if(NOT EXISTS ${QUENDLE_WINE_INCLUDE}/windows/windows.h)
    message(FATAL_ERROR "Wine's Windows headers are missing: install libwine-dev")
endif()
if(NOT EXISTS ${QUENDLE_WINE_LIBRARIES}/libkernel32.a)
    message(FATAL_ERROR "Wine's import libraries are missing from ${QUENDLE_WINE_LIBRARIES}: "
        "install libwine-dev for this architecture")
endif()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-resource-dir
    OUTPUT_VARIABLE QUENDLE_CLANG_RESOURCES OUTPUT_STRIP_TRAILING_WHITESPACE)

# clang already has these as builtins, and Wine's winnt.h defines them again:
# give Wine's copies other names before the header is read.
set(QUENDLE_WINE_INTRINSICS
    _InterlockedAnd64 _InterlockedCompareExchangePointer _InterlockedDecrement64
    _InterlockedExchangeAdd64 _InterlockedExchangePointer _InterlockedIncrement64
    _InterlockedOr64 _InterlockedXor64 _InterlockedCompareExchange128)
# -nostdinc is a compile flag; the link line sees it too.
set(QUENDLE_MSVC_FLAGS "-nostdinc -Wno-unused-command-line-argument")
string(APPEND QUENDLE_MSVC_FLAGS " -isystem ${QUENDLE_CLANG_RESOURCES}/include")
string(APPEND QUENDLE_MSVC_FLAGS
    " -isystem ${QUENDLE_WINE_INCLUDE}/msvcrt -isystem ${QUENDLE_WINE_INCLUDE}/windows")
foreach(intrinsic ${QUENDLE_WINE_INTRINSICS})
    string(APPEND QUENDLE_MSVC_FLAGS " -D${intrinsic}=wine${intrinsic}")
endforeach()
set(CMAKE_C_FLAGS_INIT "${QUENDLE_MSVC_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${QUENDLE_MSVC_FLAGS} -fno-exceptions -fno-rtti")
# The C runtime comes with each program's own link below, not through
# directives in its objects.
set(CMAKE_MSVC_RUNTIME_LIBRARY "")

# operator new and delete, built here once per build tree into an archive.
set(QUENDLE_MSVC_HEAP ${CMAKE_BINARY_DIR}/quendle-msvc-heap.lib)
if(NOT EXISTS ${QUENDLE_MSVC_HEAP})
    separate_arguments(heap_flags UNIX_COMMAND "${CMAKE_CXX_FLAGS_INIT} -O2 -std=c++17")
    execute_process(
        COMMAND ${CMAKE_CXX_COMPILER} --target=${QUENDLE_MSVC_TARGET} ${heap_flags}
            -c ${CMAKE_CURRENT_LIST_DIR}/msvc-abi-heap.cpp -o ${QUENDLE_MSVC_HEAP}.obj
        COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${QUENDLE_LLVM_LIB} /out:${QUENDLE_MSVC_HEAP} ${QUENDLE_MSVC_HEAP}.obj
        COMMAND_ERROR_IS_FATAL ANY)
endif()

# A program's start-up and C runtime: ucrtbase, with Wine's start-up code,
# given to executables only; every link gets KERNEL32 and ADVAPI32.
set(QUENDLE_WINE_RUNTIME ${QUENDLE_MSVC_HEAP}
    ${QUENDLE_WINE_LIBRARIES}/libucrtbase.a ${QUENDLE_WINE_LIBRARIES}/libwinecrt0.a)
list(JOIN QUENDLE_WINE_RUNTIME " " QUENDLE_WINE_RUNTIME_LINE)
set(QUENDLE_WINE_SYSTEM_LINE
    "${QUENDLE_WINE_LIBRARIES}/libkernel32.a ${QUENDLE_WINE_LIBRARIES}/libadvapi32.a")
set(CMAKE_C_STANDARD_LIBRARIES "${QUENDLE_WINE_SYSTEM_LINE}" CACHE STRING "" FORCE)
set(CMAKE_CXX_STANDARD_LIBRARIES "${QUENDLE_WINE_SYSTEM_LINE}" CACHE STRING "" FORCE)
# Other Windows import libraries are Wine's, by path, for example
# ${QUENDLE_WINE_LIBRARIES}/libversion.a.
# lld-link takes libraries in any order, so the runtime can come with the flags.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Xlinker /entry:mainCRTStartup ${QUENDLE_WINE_RUNTIME_LINE}")
if(QUENDLE_MSVC_TARGET MATCHES "^i686")
    # Wine's import libraries carry no SafeSEH tables.
    string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Xlinker /safeseh:no")
    set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Xlinker /safeseh:no")
endif()

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# Packages such as quendle itself may be installed anywhere and named with
# CMAKE_PREFIX_PATH.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
