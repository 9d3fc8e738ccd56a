# Read by CMake after its own defaults for a cl-style compiler, for programs
# built with the Visual C++ ABI toolchain files: without a C++ runtime there
# are no exceptions and no RTTI, and without Visual C++'s runtime no /RTC
# run-time checks.
string(REGEX REPLACE "(^| )/GR( |$)" "\\1\\2" CMAKE_CXX_FLAGS_INIT "${CMAKE_CXX_FLAGS_INIT}")
string(APPEND CMAKE_CXX_FLAGS_INIT " /GR-")
string(REPLACE "/EHsc" "/EHs-c-" CMAKE_CXX_FLAGS_INIT "${CMAKE_CXX_FLAGS_INIT}")
foreach(config DEBUG RELWITHDEBINFO MINSIZEREL RELEASE)
    string(REGEX REPLACE "/RTC[1csu]+" "" CMAKE_C_FLAGS_${config}_INIT
        "${CMAKE_C_FLAGS_${config}_INIT}")
    string(REGEX REPLACE "/RTC[1csu]+" "" CMAKE_CXX_FLAGS_${config}_INIT
        "${CMAKE_CXX_FLAGS_${config}_INIT}")
endforeach()
