# Builds the project in tests/subproject, which takes these sources in with
# add_subdirectory, on a machine view without nlohmann-json, and checks that
# it made the library alone and that its host reads DISC.
#
#   cmake -DPROJECT=source-dir -DWORK=dir -DDISC=dir -DVERSION=x.y.z -DGENERATOR=generator
#         -DBUILD_TYPE=type -DCOMPILER=cc -DCXX_COMPILER=c++ [-DFLAGS=flags] [-DCXX_FLAGS=flags]
#         -P subproject_test.cmake
cmake_minimum_required(VERSION 3.21)

file(REMOVE_RECURSE ${WORK})
# Hiding the system's headers from find_path hides nlohmann-json.
set(configure -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_C_COMPILER=${COMPILER}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    -DCMAKE_IGNORE_PATH=/usr/include)

# The hiding works: these sources on their own need nlohmann-json for dvdtitles.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${PROJECT} -B ${WORK}/top-level ${configure}
    -DTITLEMAP_BUILD_TESTS=OFF RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT failed OR NOT output MATCHES "dvdtitles needs nlohmann-json")
    message(FATAL_ERROR "a top-level build found nlohmann-json in spite of the hiding:\n${output}")
endif()

set(build ${WORK}/build)
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${build} ${configure}
    -DTITLEMAP_SOURCE=${PROJECT} RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(failed)
    message(FATAL_ERROR "the project that takes titlemap in does not configure:\n${output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} RESULT_VARIABLE failed
    OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(failed)
    message(FATAL_ERROR "the project that takes titlemap in does not build:\n${output}")
endif()

# What was built: the host and the library, nothing of the tests or tools.
file(GLOB_RECURSE made LIST_DIRECTORIES false RELATIVE ${build} ${build}/*)
list(FILTER made EXCLUDE REGEX "(^|/)CMakeFiles/|(^|/)\\.ninja_|\\.(ninja|cmake|txt|h|json|pc)$")
list(SORT made)
set(expected consumer titlemap/bin/libtitlemap.so titlemap/bin/libtitlemap.so.1 titlemap/bin/libtitlemap.so.${VERSION})
if(NOT made STREQUAL expected)
    message(FATAL_ERROR "the build made [${made}], not [${expected}]")
endif()
foreach(option TITLEMAP_BUILD_TESTS TITLEMAP_BUILD_DVDTITLES TITLEMAP_BUILD_FUZZERS TITLEMAP_BUILD_BENCH)
    file(STRINGS ${build}/CMakeCache.txt line REGEX "^${option}:BOOL=")
    if(NOT line STREQUAL "${option}:BOOL=OFF")
        message(FATAL_ERROR "taken in, ${option} is [${line}], not OFF")
    endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../../support/expected_rows.cmake)
expected_rows(${DISC} rows)
list(JOIN rows "\n" rows)
set(expected "${VERSION} ${VERSION}\n${rows}\n")
execute_process(COMMAND ${build}/consumer ${DISC}/VIDEO_TS/VIDEO_TS.IFO OUTPUT_VARIABLE output
    ERROR_VARIABLE error RESULT_VARIABLE failed)
if(failed OR NOT output STREQUAL expected)
    message(FATAL_ERROR "the host printed\n${output}${error}(status ${failed}), not\n${expected}")
endif()
message(STATUS "a project that takes titlemap in builds the library alone, and its host reads ${DISC}")
