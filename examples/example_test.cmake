# Runs start_example.py as its README shows it, against a built library:
# the sample disc's map must be what its expected.json lists, and files that
# give no map must fail with the example's own message. Its --help, and its
# search for a library when none is beside it, are checked after those.
#   cmake -DPYTHON=... -DEXAMPLE=... -DLIBRARY=... -DDISC=... -P example_test.cmake

function(run_example expected_status expected_output expected_error path)
    execute_process(COMMAND ${PYTHON} ${EXAMPLE} --library ${LIBRARY} ${path}
        RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE error)
    if(NOT status STREQUAL expected_status)
        message(FATAL_ERROR "${path}: exit status ${status}, not ${expected_status}\n${output}${error}")
    endif()
    if(NOT output STREQUAL expected_output)
        message(FATAL_ERROR "${path}: printed\n${output}instead of\n${expected_output}")
    endif()
    if(NOT error MATCHES "${expected_error}")
        message(FATAL_ERROR "${path}: its message\n${error}does not match \"${expected_error}\"")
    endif()
endfunction()

# The rows the disc holds, as the example prints them.
include(${CMAKE_CURRENT_LIST_DIR}/../tests/support/expected_rows.cmake)
expected_rows(${DISC} rows)
set(lines "")
set(number 0)
foreach(row IN LISTS rows)
    math(EXPR number "${number} + 1")
    string(REPLACE "." ";" pair "${row}")
    list(GET pair 0 title_set)
    list(GET pair 1 title_in_set)
    string(APPEND lines "title ${number}: title set ${title_set}, title ${title_in_set}\n")
endforeach()

run_example(0 "${lines}" "^$" ${DISC})
run_example(0 "${lines}" "^$" ${DISC}/VIDEO_TS/VIDEO_TS.IFO)
# start reads a title set's file without failing and hands back the map as
# it stood; the example must refuse the file instead of printing that.
run_example(1 "" "^start_example: .*VTS_01_0.IFO is not a video manager's file\n$"
    ${DISC}/VIDEO_TS/VTS_01_0.IFO)
run_example(1 "" "^start_example: .*no-such-disc holds no VIDEO_TS.IFO\n$" ${DISC}/no-such-disc)

# A library that breaks start's contract is refused, never trusted.
if(DEFINED FAKES)
    string(REPLACE "," ";" fakes "${FAKES}")
    foreach(fake IN LISTS fakes)
        get_filename_component(name ${fake} NAME_WE)
        if(name STREQUAL "fake_huge")
            set(gave "100000 titles, where 0 to 512 are allowed")
        elseif(name STREQUAL "fake_negative")
            set(gave "-5 titles, where 0 to 512 are allowed")
        elseif(name STREQUAL "fake_no_map")
            set(gave "2 titles and no map")
        else()
            continue()
        endif()
        set(saved ${LIBRARY})
        set(LIBRARY ${fake})
        run_example(1 "" "^start_example: the library [^\n]*${name}[^\n]* broke its contract for [^\n]*VIDEO_TS.IFO: its start gave ${gave}\n$" ${DISC})
        set(LIBRARY ${saved})
    endforeach()
endif()

# The example's other ways in, each checked by status and by patterns.
function(run_matching what expected_status output_pattern error_pattern)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE error)
    if(NOT status STREQUAL expected_status)
        message(FATAL_ERROR "${what}: exit status ${status}, not ${expected_status}\n${output}${error}")
    endif()
    if(NOT output MATCHES "${output_pattern}")
        message(FATAL_ERROR "${what}: printed\n${output}which does not match \"${output_pattern}\"")
    endif()
    if(NOT error MATCHES "${error_pattern}")
        message(FATAL_ERROR "${what}: its message\n${error}does not match \"${error_pattern}\"")
    endif()
endfunction()

run_matching("--help" 0 "^usage: start_example.py \\[-h\\] \\[--library LIBRARY\\] DISC\n.*find_library" "^$"
    ${PYTHON} ${EXAMPLE} --help)
run_matching("no DISC" 2 "^$" "^usage: start_example.py .*DISC" ${PYTHON} ${EXAMPLE})

# No library beside the example: find_library finds the built one, since ld
# (which it asks) searches LD_LIBRARY_PATH's folders for libtitlemap.so, and
# the loader then finds libtitlemap.so.1 there.
get_filename_component(library_dir ${LIBRARY} DIRECTORY)
get_filename_component(example_dir ${EXAMPLE} DIRECTORY)
get_filename_component(library_name ${LIBRARY} NAME)
if(EXISTS ${example_dir}/${library_name})
    message(FATAL_ERROR "${example_dir}/${library_name} would be loaded before any search: remove it")
endif()
run_matching("found through LD_LIBRARY_PATH" 0 "^${lines}$" "^$"
    ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${library_dir} ${PYTHON} ${EXAMPLE} ${DISC})

# Where nothing is found, the message names what was tried. A machine with
# titlemap installed finds that one, and shows the search working instead.
set(clean_environment ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH --unset=LIBRARY_PATH)
execute_process(COMMAND ${clean_environment} ${PYTHON} -c
    "import ctypes.util; print(ctypes.util.find_library('titlemap') or '')"
    OUTPUT_VARIABLE installed OUTPUT_STRIP_TRAILING_WHITESPACE)
if(installed STREQUAL "")
    string(REPLACE "." "\\." beside "${example_dir}/${library_name}")
    run_matching("no library" 1 "^$"
        "^start_example: no titlemap library could be loaded; tried ${beside} \\(no such file\\); find_library\\(\"titlemap\"\\) \\(found none\\); --library names one\n$"
        ${clean_environment} ${PYTHON} ${EXAMPLE} ${DISC})
else()
    run_matching("the installed ${installed}" 0 "^${lines}$" "^$" ${clean_environment} ${PYTHON} ${EXAMPLE} ${DISC})
endif()
