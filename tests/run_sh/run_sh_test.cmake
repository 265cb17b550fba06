# README's first command as a new user meets it: ./run.sh in a copy of the
# sources (PROJECT, without its builds), where nothing is built yet.
# Standard output is dvdtitles' alone, byte for byte what DVDTITLES (this
# build's) prints for the same PATHs; the build's progress is on standard
# error; and the libraries are built, so that README's hosts run right
# after it: the ctypes example on libtitlemap, the Python package on
# libdvdtitles through DVDTITLES_LIBRARY (the package taken from this
# build's wheel in WHEELS, where there is one).
#
#   cmake -DPROJECT=dir -DWORK=dir -DDVDTITLES=exe -DPYTHON=exe -DWHEELS=dir -P run_sh_test.cmake
cmake_minimum_required(VERSION 3.21)

function(fail what)
    message(SEND_ERROR "${what}")
endfunction()

set(tree ${WORK}/tree)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${tree})
file(GLOB entries LIST_DIRECTORIES true ${PROJECT}/* ${PROJECT}/.ci)
list(FILTER entries EXCLUDE REGEX "/(build|\\.git)$")
file(COPY ${entries} DESTINATION ${tree})

# What the user runs, and what dvdtitles itself prints for it.
foreach(run "" "--json;sample" "--summary;--jsonl;sample")
    execute_process(COMMAND ${tree}/run.sh ${run} WORKING_DIRECTORY ${tree}
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
    set(paths ${run})
    if(NOT paths)
        set(paths sample)
    endif()
    execute_process(COMMAND ${DVDTITLES} ${paths} WORKING_DIRECTORY ${PROJECT}
        OUTPUT_VARIABLE wanted RESULT_VARIABLE wanted_status)
    if(NOT status STREQUAL wanted_status OR NOT out STREQUAL wanted)
        fail("./run.sh ${run}: status ${status}, not ${wanted_status}; standard output\n${out}\nnot\n${wanted}\nstandard error\n${err}")
    endif()
    # Ninja's progress the first time, a line per step off a terminal; nothing to do after.
    if(run STREQUAL "" AND NOT err MATCHES "\\[1/[0-9]+\\] [^\n]*\n.*Linking CXX executable bin/dvdtitles")
        fail("./run.sh showed no build progress on standard error:\n${err}")
    endif()
endforeach()

set(bin ${tree}/build/release/bin)
execute_process(COMMAND ${PYTHON} examples/start_example.py --library build/release/bin/libtitlemap.so.1 sample
    WORKING_DIRECTORY ${tree} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT out MATCHES "title 3")
    fail("README's ctypes example after ./run.sh: status ${status}\n${out}${err}")
endif()

file(GLOB libdvdtitles ${bin}/libdvdtitles.so.*)
file(GLOB wheel ${WHEELS}/dvdtitles-*.whl)
if(NOT libdvdtitles)
    fail("./run.sh built no libdvdtitles in ${bin}")
elseif(NOT wheel)
    message(STATUS "no wheel in ${WHEELS}: the Python package is not tried on ./run.sh's libdvdtitles")
else()
    list(GET libdvdtitles 0 libdvdtitles)
    # The wheel's files are the installed package.
    list(GET wheel 0 wheel)
    execute_process(COMMAND ${PYTHON} -m zipfile -e ${wheel} ${WORK}/installed RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "cannot unpack ${wheel}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DVDTITLES_LIBRARY=${libdvdtitles} PYTHONPATH=${WORK}/installed
            ${PYTHON} -c "import dvdtitles; print(dvdtitles.open('sample').main_title.number)"
        WORKING_DIRECTORY ${tree} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT out STREQUAL "3\n")
        fail("the Python package on ${libdvdtitles} after ./run.sh: status ${status}\n${out}${err}")
    endif()
endif()
file(REMOVE_RECURSE ${WORK})
