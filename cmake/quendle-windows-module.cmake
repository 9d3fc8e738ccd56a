# How quendle.dll is built, in either Windows C++ ABI: the Visual C++ one
# (cl.exe, clang-cl, clang for *-pc-windows-msvc) or MinGW's (g++).
# Everything that differs between the two lives here and in the export lists.
#
# Included by the top-level CMakeLists.txt when building for Windows; it sets
# no variable of its own. It defines:
#   quendle_describe_windows_build(ABI var FLAVOR var SOURCES var ASSEMBLY var
#       EXPORT_LIST var TOOLCHAIN_FILES var PC_LIBS var)
#                             what the build is for the compiler CMake found,
#                             into the variables the caller names
#   quendle_windows_assembly(TARGET SOURCES...)
#   quendle_link_windows_module(LIBRARY OBJECTS EXPORT_LIST)
#   quendle_install_windows_symbols(LIBRARY)
#   quendle_windows_programs(PROGRAMS...)

# msvc or mingw, for the compiler CMake found, into OUT.
function(quendle_windows_abi out)
    if(CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC" OR MSVC)
        set(${out} msvc PARENT_SCOPE)
    elseif(MINGW)
        set(${out} mingw PARENT_SCOPE)
    else()
        message(FATAL_ERROR "quendle.dll is built with a compiler of the Visual C++ ABI "
            "(cl.exe, clang-cl, clang for *-pc-windows-msvc) or with MinGW-w64")
    endif()
endfunction()

# Into the variables the caller names:
#   ABI              msvc or mingw
#   FLAVOR           msvc-x86, msvc-x64, mingw-x86 or mingw-x64
#   SOURCES          the Windows provider's sources
#   ASSEMBLY         its assembly sources, in the Visual C++ ABI only
#   EXPORT_LIST      that flavor's export list
#   TOOLCHAIN_FILES  what the package installs beside its config
#   PC_LIBS          the pkg-config file's libraries (MinGW; empty for Visual
#                    C++ hosts, which link quendle.lib directly)
function(quendle_describe_windows_build)
    cmake_parse_arguments(PARSE_ARGV 0 out ""
        "ABI;FLAVOR;SOURCES;ASSEMBLY;EXPORT_LIST;TOOLCHAIN_FILES;PC_LIBS" "")
    quendle_windows_abi(abi)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        set(width x86)
    else()
        set(width x64)
    endif()
    set(windows ${PROJECT_SOURCE_DIR}/src/platform/windows)
    set(sources ${windows}/operations.cpp ${windows}/looked_up.cpp ${windows}/lock.cpp ${windows}/heap.cpp
        ${windows}/thread.cpp ${windows}/language_support.cpp ${windows}/stack_protection.cpp
        ${windows}/load_config.cpp ${windows}/module_entry.cpp ${windows}/own_module.cpp)
    # In the Visual C++ ABI the stack cookie check, its fail-fast and the x64
    # Control Flow Guard dispatch default are MASM assembly, which ml or ml64
    # builds beside cl.exe (llvm-ml beside clang-cl), so that every compiler
    # gives the same code.
    set(assembly "")
    if(abi STREQUAL msvc AND width STREQUAL x86)
        set(assembly ${windows}/stack_protection_x86.asm)
    elseif(abi STREQUAL msvc)
        set(assembly ${windows}/stack_protection_x64.asm ${windows}/guard_dispatch_x64.asm)
    endif()
    # Installed beside the package config: the toolchain file of this flavor,
    # for host projects built on Linux, and what it needs.
    set(toolchain_msvc-x86 i686-pc-windows-msvc.cmake)
    set(toolchain_msvc-x64 x86_64-pc-windows-msvc.cmake)
    set(toolchain_mingw-x86 i686-w64-mingw32.cmake)
    set(toolchain_mingw-x64 x86_64-w64-mingw32.cmake)
    set(toolchain_files cmake/${toolchain_${abi}-${width}})
    set(pc_libs "")
    if(abi STREQUAL msvc)
        list(APPEND toolchain_files cmake/msvc-abi-wine.cmake cmake/msvc-abi-wine-intrinsics.txt
            cmake/msvc-abi-rules.cmake cmake/msvc-abi-heap.cpp)
    else()
        # The import library by its path: a host linked with -static finds no
        # .dll.a through -l.
        set(pc_libs "\${libdir}/libquendle.dll.a")
    endif()
    set(${out_ABI} ${abi} PARENT_SCOPE)
    set(${out_FLAVOR} ${abi}-${width} PARENT_SCOPE)
    set(${out_SOURCES} ${sources} PARENT_SCOPE)
    set(${out_ASSEMBLY} ${assembly} PARENT_SCOPE)
    set(${out_EXPORT_LIST} ${PROJECT_SOURCE_DIR}/src/exports/quendle-${abi}-${width}.def PARENT_SCOPE)
    set(${out_TOOLCHAIN_FILES} ${toolchain_files} PARENT_SCOPE)
    set(${out_PC_LIBS} "${pc_libs}" PARENT_SCOPE)
endfunction()

# MASM sources (the rest of the arguments) as an object library TARGET. ml
# and ml64 each know their width; llvm-ml is told it. On x86 the objects say
# they install no exception handler, which link.exe's /SAFESEH checks.
function(quendle_windows_assembly target)
    add_library(${target} OBJECT ${ARGN})
    # Debug information is the C++ objects' business; llvm-ml takes no /Zi.
    set_property(TARGET ${target} PROPERTY MSVC_DEBUG_INFORMATION_FORMAT "")
    get_filename_component(assembler "${CMAKE_ASM_MASM_COMPILER}" NAME)
    if(assembler MATCHES "^llvm-ml")
        if(CMAKE_SIZEOF_VOID_P EQUAL 4)
            target_compile_options(${target} PRIVATE -m32)
        else()
            target_compile_options(${target} PRIVATE -m64)
        endif()
    endif()
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        target_compile_options(${target} PRIVATE /safeseh)
    endif()
endfunction()
# quendle.dll, not libquendle.dll, importing only KERNEL32 and ADVAPI32: no C
# or C++ runtime, so that a user ships one file and no redistributable. Its
# entry point is its own DllMain.
#
# It carries the project's version as a version resource, a message table for
# the event log, and its debug
# symbols beside it: quendle.pdb in the Visual C++ ABI, quendle.dll.debug
# (named in the DLL's .gnu_debuglink) in MinGW's. Both builds are
# reproducible: the same sources give the same bytes.
# LIBRARY, the DLL's target, is made from OBJECTS, the object library whose
# compile options this sets, and exports what EXPORT_LIST names.
function(quendle_link_windows_module target objects export_list)
    quendle_windows_abi(abi)
    # lld-link has options of its own for a reproducible PDB; link.exe has not.
    get_filename_component(linker_name "${CMAKE_LINKER}" NAME)
    if(linker_name MATCHES "lld" OR NOT MSVC)
        set(lld_link ON)
    else()
        set(lld_link OFF)
    endif()
    set_target_properties(${target} PROPERTIES PREFIX "" VERSION ${PROJECT_VERSION})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${export_list})
    configure_file(${PROJECT_SOURCE_DIR}/src/platform/windows/version.rc.in
        ${PROJECT_BINARY_DIR}/quendle_version.rc @ONLY)
    # And the message table the event log's entries are read with.
    target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/quendle_version.rc
        ${PROJECT_SOURCE_DIR}/src/platform/windows/messages.rc)
    if(MSVC)
        # cl's options. Debug information in the objects (/Z7) for the PDB, in
        # every configuration. Stack cookies (/GS), with the library's own
        # cookie and check, and Control Flow Guard on every indirect call,
        # the calls into the host's overrides among them.
        # Which of the two CMake honours depends on policy CMP0141 as the
        # top-level project left it, NEW or OLD; /Zi in the flags of an OLD
        # one is taken out where quendle's own flags are made.
        set_property(TARGET ${objects} PROPERTY MSVC_DEBUG_INFORMATION_FORMAT Embedded)
        target_compile_options(${objects} PRIVATE /Z7)
        target_compile_options(${objects} PRIVATE /GS /guard:cf /Brepro)
        # A release DLL optimized for size: its calls wait on the manager, not
        # on its own code, which is small enough to stay in the cache either way.
        # Optimized across its sources at the link too, which inlines the
        # one-caller helpers and drops what no export reaches: clang-cl's
        # smallest code (-Oz) through lld-link's LTO, cl's whole-program
        # optimization through link.exe's.
        target_compile_options(${objects} PRIVATE $<$<CONFIG:Release>:/O1>)
        if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND lld_link)
            target_compile_options(${objects} PRIVATE $<$<CONFIG:Release>:/clang:-Oz -flto>)
        elseif(CMAKE_CXX_COMPILER_ID STREQUAL "MSVC")
            target_compile_options(${objects} PRIVATE $<$<CONFIG:Release>:/GL>)
            target_link_options(${target} PRIVATE $<$<CONFIG:Release>:LINKER:/LTCG>)
        endif()
        if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
            # clang-cl: the sources named relative to the tree, wherever it is;
            # no compiler command lines and no working directory in the PDB.
            target_compile_options(${objects} PRIVATE
                /clang:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=quendle/
                /clang:-fdebug-compilation-dir=. /clang:-gno-codeview-command-line)
        endif()
    else()
        # GCC's options, for MinGW's g++ and for clang's GNU driver alike.
        # Debug information names the sources relative to the tree, wherever
        # it is.
        target_compile_options(${objects} PRIVATE -g
            -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=quendle/ -fstack-protector-strong
            $<$<CONFIG:Release>:-Os>)
        if(abi STREQUAL mingw AND CMAKE_SIZEOF_VOID_P EQUAL 4)
            # No unwind tables in 32-bit code, where Windows walks no stack by
            # them: the library throws nothing, and an exception out of a
            # host's override ends the process at the library's frame, as the
            # header says, instead of passing it and the locks it holds. x64
            # keeps its tables, which are the system's own unwinding.
            target_compile_options(${objects} PRIVATE -fno-asynchronous-unwind-tables)
        endif()
        if(abi STREQUAL msvc)
            target_compile_options(${objects} PRIVATE -fno-rtti -gcodeview
                -gno-codeview-command-line -fdebug-compilation-dir=.)
        endif()
    endif()
    if(abi STREQUAL msvc)
        set_target_properties(${target} PROPERTIES IMPORT_PREFIX "")
        # The export list named relative to the folder the link runs in, so
        # that the PDB holds no path of the machine that built it. A top-level
        # build links there; in a host project's tree the path is whole.
        if(PROJECT_IS_TOP_LEVEL)
            file(RELATIVE_PATH export_list ${PROJECT_BINARY_DIR} ${export_list})
        endif()
        # /Brepro: a content hash where the time stamp would go; the DLL names
        # its PDB without the build's path.
        target_link_options(${target} PRIVATE
            LINKER:/DEF:${export_list} LINKER:/entry:DllMain LINKER:/nodefaultlib
            LINKER:/dynamicbase LINKER:/nxcompat LINKER:/guard:cf LINKER:/cetcompat
            LINKER:/merge:.00cfg=.rdata LINKER:/opt:ref LINKER:/opt:icf
            LINKER:/DEBUG LINKER:/pdbaltpath:%_PDB% LINKER:/Brepro)
        if(lld_link)
            # No path of the building machine in the PDB.
            target_link_options(${target} PRIVATE LINKER:/pdbsourcepath:/quendle)
        endif()
        if(CMAKE_SIZEOF_VOID_P EQUAL 4)
            # Built without exception support, the module has no handlers:
            # lld-link says so (NO_SEH); link.exe checks the SafeSEH table.
            if(lld_link)
                target_link_options(${target} PRIVATE LINKER:/noseh)
            else()
                target_link_options(${target} PRIVATE LINKER:/safeseh)
            endif()
        else()
            target_link_options(${target} PRIVATE LINKER:/highentropyva)
        endif()
    else()
        # g++ would turn the library's own string loops back into C runtime
        # calls.
        target_compile_options(${objects} PRIVATE -fno-tree-loop-distribute-patterns)
        # The load configuration record is found by ld through its name, not
        # through a reference, so that garbage collection keeps it only when
        # told (the --undefined below).
        # libquendle.dll.a, the name MinGW's -l looks for.
        set_target_properties(${target} PROPERTIES IMPORT_PREFIX lib)
        target_link_options(${target} PRIVATE ${export_list} -nostdlib
            -Wl,--dynamicbase -Wl,--nxcompat -Wl,--gc-sections -Wl,--no-insert-timestamp)
        if(CMAKE_SIZEOF_VOID_P EQUAL 4)
            # Nothing here uses structured exception handling.
            # An entry routine that lost its stdcall convention is a link
            # error, not a warning and a fix-up: it would return with a plain
            # ret and leave the loader's stack three arguments off.
            target_link_options(${target} PRIVATE -Wl,--entry=_DllMain@12 -Wl,--no-seh
                -Wl,--undefined=__load_config_used -Wl,--require-defined=_DllMain@12
                -Wl,--disable-stdcall-fixup)
        else()
            target_link_options(${target} PRIVATE -Wl,--entry=DllMain -Wl,--high-entropy-va
                -Wl,--undefined=_load_config_used)
        endif()
        # The GNU ABI's type information for the class, which hosts built with
        # RTTI derive from, is built on libsupc++'s __class_type_info; that
        # part of the C++ runtime goes inside the DLL, and it compares type
        # names with msvcrt's strcmp, which every Windows has.
        target_link_libraries(${target} PRIVATE -Wl,-Bstatic supc++ gcc -Wl,-Bdynamic msvcrt)
        # ld here (before 2.42) does not name the load configuration record
        # in the header; a step after the link does, so that the loader sets
        # the stack cookie.
        find_package(Python3 COMPONENTS Interpreter REQUIRED)
        # The symbols go to quendle.dll.debug; the DLL is stripped and names it.
        # objcopy stamps the time it ran unless told a time: the link's zero.
        set(objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/pe-load-config.py
                $<TARGET_FILE:${target}>
            COMMAND ${objcopy} --only-keep-debug $<TARGET_FILE:${target}>
                $<TARGET_FILE:${target}>.debug
            COMMAND ${objcopy} --strip-all
                --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug $<TARGET_FILE:${target}>
            VERBATIM)
    endif()
    # Windows' import libraries by their names, found on the linker's path.
    target_link_libraries(${target} PRIVATE kernel32 advapi32)
endfunction()

# Installed beside the DLL: its symbols.
function(quendle_install_windows_symbols target)
    quendle_windows_abi(abi)
    if(abi STREQUAL msvc)
        install(FILES $<TARGET_PDB_FILE:${target}> DESTINATION ${CMAKE_INSTALL_BINDIR})
    else()
        install(FILES $<TARGET_FILE:${target}>.debug DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endfunction()

# The project's own Windows programs (tests, benchmarks, the example): with
# MinGW they link its runtime statically, so that each is one file beside
# quendle.dll; in the Visual C++ ABI they use ucrtbase.dll, which Windows has.
function(quendle_windows_programs)
    quendle_windows_abi(abi)
    if(abi STREQUAL mingw)
        foreach(program ${ARGN})
            target_link_options(${program} PRIVATE -static)
        endforeach()
    endif()
    # cl.exe's own headers deprecate fopen, sscanf and the like, which these
    # programs use as the C runtime has them; at /WX that would be an error.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "MSVC")
        foreach(program ${ARGN})
            target_compile_definitions(${program} PRIVATE _CRT_SECURE_NO_WARNINGS)
        endforeach()
    endif()
endfunction()
