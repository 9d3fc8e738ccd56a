# The common part of the Visual C++ ABI toolchain files: Debian's LLVM 16 in
# cl mode (clang-cl, lld-link), driven by CMake as Visual Studio drives cl.exe
# and link.exe, with Wine's Windows and C runtime headers and its import
# libraries (Debian's libwine-dev) in place of a Windows SDK. What a Developer
# Prompt's INCLUDE and LIB give cl.exe, this file gives clang-cl; nothing else
# here is particular to any project. Included by i686-pc-windows-msvc.cmake and
# x86_64-pc-windows-msvc.cmake, which set QUENDLE_MSVC_TARGET and
# QUENDLE_WINE_LIBRARIES first.
#
# Programs built this way link the Universal C runtime (ucrtbase.dll, which
# Windows and Wine provide) and no C++ runtime: no C++ standard library, no
# exceptions and no RTTI, as in a driver or a CRT-free DLL.
set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_C_COMPILER NAMES clang-cl-16 REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES clang-cl-16 REQUIRED)
find_program(CMAKE_LINKER NAMES lld-link-16 REQUIRED)
find_program(CMAKE_AR NAMES llvm-lib-16 REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES llvm-rc-16 REQUIRED)
# ml and ml64's stand-in, for MASM sources.
find_program(CMAKE_ASM_MASM_COMPILER NAMES llvm-ml-16 REQUIRED)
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

# LIB: Wine's import libraries under their Windows names (kernel32.lib for
# libkernel32.a), linked once per build tree, so that a project names them as
# it would on Windows.
set(QUENDLE_WINE_LIB ${CMAKE_BINARY_DIR}/quendle-wine-lib)
if(NOT EXISTS ${QUENDLE_WINE_LIB}/kernel32.lib)
    file(MAKE_DIRECTORY ${QUENDLE_WINE_LIB})
    file(GLOB wine_archives RELATIVE ${QUENDLE_WINE_LIBRARIES} ${QUENDLE_WINE_LIBRARIES}/lib*.a)
    list(REMOVE_ITEM wine_archives libkernel32.a libadvapi32.a)
    foreach(archive ${wine_archives})
        string(REGEX REPLACE "^lib(.*)\\.a$" "\\1.lib" windows_name ${archive})
        file(CREATE_LINK ${QUENDLE_WINE_LIBRARIES}/${archive} ${QUENDLE_WINE_LIB}/${windows_name}
            SYMBOLIC)
    endforeach()
    # KERNEL32 and ADVAPI32, which every link gets, are remade from the names
    # Wine's libraries export. Wine's hold an object per function, its thunk
    # in a section the link keeps once the object is pulled in for the
    # function's import address, called through the thunk or not: a DLL would
    # carry a thunk for every function it imports. The SDK's libraries are
    # short import records instead, for which the linker makes a thunk only
    # for a call that needs one; llvm-dlltool makes those (-k: the names are
    # imported without their stdcall decoration, as the DLLs export them).
    find_program(QUENDLE_DLLTOOL NAMES llvm-dlltool-16 REQUIRED)
    find_program(QUENDLE_NM NAMES llvm-nm-16 REQUIRED)
    if(QUENDLE_MSVC_TARGET MATCHES "^i686")
        set(machine i386)
        set(import_prefix "__imp__")
    else()
        set(machine i386:x86-64)
        set(import_prefix "__imp_")
    endif()
    foreach(dll kernel32 advapi32)
        execute_process(COMMAND ${QUENDLE_NM} --defined-only ${QUENDLE_WINE_LIBRARIES}/lib${dll}.a
            OUTPUT_VARIABLE symbols ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
        string(REGEX MATCHALL " I ${import_prefix}[^\n]+" imports "${symbols}")
        list(REMOVE_DUPLICATES imports)
        set(definitions "LIBRARY ${dll}.dll\nEXPORTS\n")
        foreach(import ${imports})
            string(REPLACE " I ${import_prefix}" "" name "${import}")
            string(APPEND definitions "${name}\n")
        endforeach()
        file(WRITE ${QUENDLE_WINE_LIB}/${dll}.def "${definitions}")
        execute_process(COMMAND ${QUENDLE_DLLTOOL} -m ${machine} -k -d ${QUENDLE_WINE_LIB}/${dll}.def
            -l ${QUENDLE_WINE_LIB}/${dll}.lib COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
endif()

# INCLUDE: Wine's headers as system headers. clang already has the
# intrinsics of msvc-abi-wine-intrinsics.txt (one list, which the repository's
# shell checks read too) as builtins, and Wine's winnt.h defines them again:
# Wine's copies get other names before the header is read. A name marked x86
# is renamed for x86 only: for x64 Wine's winnt.h only declares it, and
# clang's builtin is what serves it.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/msvc-abi-wine-intrinsics.txt intrinsic_lines)
set(QUENDLE_WINE_INTRINSICS "")
foreach(line ${intrinsic_lines})
    string(REPLACE " " ";" fields "${line}")
    list(GET fields 0 name)
    if(NOT line MATCHES " x86$" OR QUENDLE_MSVC_TARGET MATCHES "^i686")
        list(APPEND QUENDLE_WINE_INTRINSICS ${name})
    endif()
endforeach()
set(QUENDLE_MSVC_FLAGS "-imsvc ${QUENDLE_WINE_INCLUDE}/msvcrt -imsvc ${QUENDLE_WINE_INCLUDE}/windows")
foreach(intrinsic ${QUENDLE_WINE_INTRINSICS})
    string(APPEND QUENDLE_MSVC_FLAGS " /D${intrinsic}=wine${intrinsic}")
endforeach()
# /Zl: the runtime comes with each program's link below, not through
# directives in its objects. /GS-: stack cookies are the Visual C++
# runtime's, which these programs do not link.
set(CMAKE_C_FLAGS_INIT "${QUENDLE_MSVC_FLAGS} /Zl /GS-")
set(CMAKE_CXX_FLAGS_INIT "${QUENDLE_MSVC_FLAGS} /Zl /GS-")
# After CMake's own defaults for cl: no exceptions and no RTTI, and no
# run-time checks, which need the Visual C++ runtime.
set(CMAKE_USER_MAKE_RULES_OVERRIDE_CXX ${CMAKE_CURRENT_LIST_DIR}/msvc-abi-rules.cmake)
set(CMAKE_USER_MAKE_RULES_OVERRIDE_C ${CMAKE_CURRENT_LIST_DIR}/msvc-abi-rules.cmake)

# operator new and delete, built here once per build tree into an archive.
set(QUENDLE_MSVC_HEAP ${QUENDLE_WINE_LIB}/quendle-msvc-heap.lib)
if(NOT EXISTS ${QUENDLE_MSVC_HEAP})
    separate_arguments(heap_flags WINDOWS_COMMAND "${CMAKE_CXX_FLAGS_INIT}")
    execute_process(
        COMMAND ${CMAKE_CXX_COMPILER} --target=${QUENDLE_MSVC_TARGET} /nologo /c /O2 /std:c++17
            /GR- /Brepro ${heap_flags} /Fo${QUENDLE_MSVC_HEAP}.obj
            # A path such as /work/... would read as an option.
            -- ${CMAKE_CURRENT_LIST_DIR}/msvc-abi-heap.cpp
        COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${CMAKE_AR} /nologo /out:${QUENDLE_MSVC_HEAP} ${QUENDLE_MSVC_HEAP}.obj
        COMMAND_ERROR_IS_FATAL ANY)
endif()

# Every link finds the libraries on LIB and gets KERNEL32 and ADVAPI32. A
# program's start-up and C runtime (ucrtbase, with Wine's start-up code) go to
# executables only.
set(CMAKE_C_STANDARD_LIBRARIES "kernel32.lib advapi32.lib" CACHE STRING "" FORCE)
set(CMAKE_CXX_STANDARD_LIBRARIES "kernel32.lib advapi32.lib" CACHE STRING "" FORCE)
if(CMAKE_GENERATOR MATCHES "Ninja")
    # Ninja links in the top of the build tree: a relative path there keeps
    # the build's own path out of PDBs, so that two trees give the same bytes.
    set(QUENDLE_LINK_FLAGS "/libpath:quendle-wine-lib")
else()
    set(QUENDLE_LINK_FLAGS "/libpath:${QUENDLE_WINE_LIB}")
endif()
if(QUENDLE_MSVC_TARGET MATCHES "^i686")
    # Wine's import libraries carry no SafeSEH tables.
    string(APPEND QUENDLE_LINK_FLAGS " /safeseh:no")
endif()
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${QUENDLE_LINK_FLAGS}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${QUENDLE_LINK_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "${QUENDLE_LINK_FLAGS} /entry:mainCRTStartup quendle-msvc-heap.lib ucrtbase.lib winecrt0.lib")
set(CMAKE_MSVC_RUNTIME_LIBRARY "")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# Packages such as quendle itself may be installed anywhere and named with
# CMAKE_PREFIX_PATH.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
