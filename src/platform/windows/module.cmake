# The Windows provider and how quendle.dll is linked, for either Windows C++
# ABI: the Visual C++ one (clang for *-pc-windows-msvc) or MinGW's (g++).
# Everything that differs between the two lives here and in the export lists.
set(QUENDLE_WINDOWS_SOURCES
    src/platform/windows/service_manager.cpp
    src/platform/windows/lock.cpp
    src/platform/windows/heap.cpp
    src/platform/windows/module_file.cpp
    src/platform/windows/language_support.cpp
    src/platform/windows/module_entry.cpp)

if(CMAKE_CXX_SIMULATE_ID STREQUAL "MSVC" OR MSVC)
    set(QUENDLE_WINDOWS_ABI msvc)
    set(QUENDLE_TOOLCHAIN_FILES cmake/msvc-abi-wine.cmake cmake/msvc-abi-heap.cpp
        cmake/i686-pc-windows-msvc.cmake cmake/x86_64-pc-windows-msvc.cmake)
    # Visual C++ hosts link quendle.lib directly; pkg-config is MinGW's.
    set(QUENDLE_PKG_CONFIG OFF)
elseif(MINGW)
    set(QUENDLE_WINDOWS_ABI mingw)
    set(QUENDLE_TOOLCHAIN_FILES cmake/i686-w64-mingw32.cmake cmake/x86_64-w64-mingw32.cmake)
else()
    message(FATAL_ERROR "quendle.dll is built with clang for *-pc-windows-msvc or with MinGW-w64")
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(QUENDLE_WINDOWS_FLAVOR ${QUENDLE_WINDOWS_ABI}-x86)
else()
    set(QUENDLE_WINDOWS_FLAVOR ${QUENDLE_WINDOWS_ABI}-x64)
endif()
set(QUENDLE_EXPORT_LIST ${PROJECT_SOURCE_DIR}/src/quendle-${QUENDLE_WINDOWS_FLAVOR}.def)

# quendle.dll, not libquendle.dll, importing only KERNEL32 and ADVAPI32: no C
# or C++ runtime, so that a user ships one file and no redistributable. Its
# entry point is its own DllMain.
function(quendle_link_windows_module target)
    set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${QUENDLE_EXPORT_LIST})
    if(QUENDLE_WINDOWS_ABI STREQUAL msvc)
        # Without type information the objects need no runtime's type_info.
        target_compile_options(quendle_objects PRIVATE -fno-rtti)
        target_link_options(${target} PRIVATE
            LINKER:/DEF:${QUENDLE_EXPORT_LIST} LINKER:/entry:DllMain LINKER:/nodefaultlib
            LINKER:/dynamicbase LINKER:/nxcompat LINKER:/opt:ref)
        if(CMAKE_SIZEOF_VOID_P EQUAL 4)
            # Built without exception support, the module has no handlers.
            target_link_options(${target} PRIVATE LINKER:/noseh)
        else()
            target_link_options(${target} PRIVATE LINKER:/highentropyva)
        endif()
        target_link_libraries(${target} PRIVATE
            ${QUENDLE_WINE_LIBRARIES}/libkernel32.a ${QUENDLE_WINE_LIBRARIES}/libadvapi32.a)
    else()
        # g++ would turn the library's own string loops back into C runtime
        # calls.
        target_compile_options(quendle_objects PRIVATE -fno-tree-loop-distribute-patterns)
        target_link_options(${target} PRIVATE ${QUENDLE_EXPORT_LIST} -nostdlib
            -Wl,--dynamicbase -Wl,--nxcompat -Wl,--gc-sections)
        if(CMAKE_SIZEOF_VOID_P EQUAL 4)
            # Nothing here uses structured exception handling.
            target_link_options(${target} PRIVATE -Wl,--entry=_DllMain@12 -Wl,--no-seh)
        else()
            target_link_options(${target} PRIVATE -Wl,--entry=DllMain -Wl,--high-entropy-va)
        endif()
        # The GNU ABI's type information for the class, which hosts built with
        # RTTI derive from, is built on libsupc++'s __class_type_info; that
        # part of the C++ runtime goes inside the DLL, and it compares type
        # names with msvcrt's strcmp, which every Windows has.
        target_link_libraries(${target} PRIVATE -Wl,-Bstatic supc++ gcc -Wl,-Bdynamic
            msvcrt kernel32 advapi32)
    endif()
endfunction()

# The project's own Windows programs (tests, benchmarks, the example): with
# MinGW they link its runtime statically, so that each is one file beside
# quendle.dll; in the Visual C++ ABI they use ucrtbase.dll, which Windows has.
function(quendle_windows_programs)
    if(QUENDLE_WINDOWS_ABI STREQUAL mingw)
        foreach(program ${ARGN})
            target_link_options(${program} PRIVATE -static)
        endforeach()
    endif()
endfunction()
