# Runs titlemap_example.py as its README shows it, against a built library:
# the sample disc's map must be what its expected.json lists, and files that
# give no map must fail with the example's own message.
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
include(${CMAKE_CURRENT_LIST_DIR}/../tests/expected_rows.cmake)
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
run_example(1 "" "^titlemap_example: .*VTS_01_0.IFO is not a video manager's file\n$"
    ${DISC}/VIDEO_TS/VTS_01_0.IFO)
run_example(1 "" "^titlemap_example: .*no-such-disc holds no VIDEO_TS.IFO\n$" ${DISC}/no-such-disc)
