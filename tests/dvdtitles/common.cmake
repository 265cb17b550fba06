# What the scripts that run dvdtitles as a user would share: running it
# (under the emulator, with a timeout), reading maps from its two output
# forms and from a disc's expected.json, and copying discs to spoil.
#
#   cmake -DDVDTITLES=exe [-DEMULATOR=wine] -DWORK=dir ... -P SUBJECT.cmake
#
# Each script includes this first; WORK is made here.
cmake_minimum_required(VERSION 3.21)

# A failed case: said at once, and the script goes on to its other cases;
# cmake -P then ends with a failure, so the test lists every case that failed.
function(fail what)
    message(SEND_ERROR "${what}")
endfunction()

# string(JSON result ACTION json PATH...) over what a program printed, which
# may be anything: where the text is no JSON or lacks the member, the case
# fails, and `result` is left empty (0 for LENGTH) so that the script goes
# on to its other cases, where string(JSON) would end it at the first.
function(read_json result action json)
    string(JSON value ERROR_VARIABLE problem ${action} "${json}" ${ARGN})
    if(problem)
        fail("${action} ${ARGN} of the output: ${problem}")
        set(value "")
        if(action STREQUAL "LENGTH")
            set(value 0)
        endif()
    endif()
    set(${result} "${value}" PARENT_SCOPE)
endfunction()

# Sets out, err and status in the caller; run in the folder RUN_IN when the caller sets it.
# A run that blocks fails by the timeout instead of hanging the test.
function(dvdtitles)
    set(where "")
    if(DEFINED RUN_IN)
        set(where WORKING_DIRECTORY ${RUN_IN})
    endif()
    execute_process(COMMAND ${RUN_AS} ${EMULATOR} ${DVDTITLES} ${ARGN} TIMEOUT 120 ${where}
        OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE result)
    string(REPLACE "\r\n" "\n" output "${output}")
    string(REPLACE "\r\n" "\n" error "${error}")
    # Windows names files with backslashes: compare them as slashes.
    string(REPLACE "\\" "/" error "${error}")
    if("--json" IN_LIST ARGN OR "--jsonl" IN_LIST ARGN)
        string(REPLACE "\\\\" "/" output "${output}")
    else()
        string(REPLACE "\\" "/" output "${output}")
    endif()
    set(out "${output}" PARENT_SCOPE)
    set(err "${error}" PARENT_SCOPE)
    set(status "${result}" PARENT_SCOPE)
endfunction()

function(expect_status wanted what)
    if(NOT status STREQUAL "${wanted}")
        fail("${what}: exit status ${status}, not ${wanted}\nstdout: ${out}\nstderr: ${err}")
    endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/../support/expected_rows.cmake)

# The map of element `index` of dvdtitles' JSON output, in the same form.
function(json_rows json index result)
    string(JSON titles ERROR_VARIABLE missing GET "${json}" ${index} titles)
    if(missing)
        set(${result} "none" PARENT_SCOPE)
        return()
    endif()
    read_json(count LENGTH "${titles}")
    set(rows "")
    if(count GREATER 0)
        math(EXPR last "${count} - 1")
        foreach(i RANGE ${last})
            read_json(title GET "${titles}" ${i} title)
            read_json(set GET "${titles}" ${i} titleSet)
            read_json(number GET "${titles}" ${i} titleNumber)
            math(EXPR wanted "${i} + 1")
            if(NOT title EQUAL wanted)
                fail("title ${title} listed in place ${wanted}")
            endif()
            list(APPEND rows "${set}.${number}")
        endforeach()
    endif()
    set(${result} "${rows}" PARENT_SCOPE)
endfunction()

# The rows of the readable table that follow the heading "<file>: N titles",
# with the main feature, its size and the disc's regions and provider.
function(table_rows text file result)
    string(REPLACE ";" "," text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(rows "")
    set(inside OFF)
    foreach(line IN LISTS lines)
        if(line MATCHES "^(.*): ([0-9]+) titles?(, main feature ([0-9]+ \\((longest|first play|title menu), [0-9:.]+, [0-9.]+ [KMGT]?i?B(ytes?)?\\)|unknown \\([^)]*\\))|, no main feature: [0-9]+ episodes)?(, (all regions|no region|regions? [0-9, ]+))?(, provider .*)?$")
            set(inside OFF)
            if(CMAKE_MATCH_1 STREQUAL file)
                set(inside ON)
            endif()
        elseif(inside AND line MATCHES "^ *([0-9]+) +([0-9]+) +([0-9]+)( +[^ ].*)?$")
            list(APPEND rows "${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
        endif()
    endforeach()
    set(${result} "${rows}" PARENT_SCOPE)
endfunction()

function(copy_disc from to)
    file(REMOVE_RECURSE ${to})
    file(MAKE_DIRECTORY ${to})
    file(COPY ${from}/VIDEO_TS ${from}/expected.json DESTINATION ${to})
endfunction()

# Fails unless `text` is well-formed UTF-8; iconv checks it strictly.
function(expect_utf8 text what)
    file(WRITE ${WORK}/utf8-check "${text}")
    execute_process(COMMAND iconv -f UTF-8 -t UTF-8 ${WORK}/utf8-check
        OUTPUT_QUIET ERROR_VARIABLE complaint RESULT_VARIABLE failed)
    if(failed)
        fail("${what} is not UTF-8: ${complaint}")
    endif()
endfunction()

function(cut_after_first_block file)
    execute_process(COMMAND truncate -s 2048 ${file} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "cannot cut ${file}")
    endif()
endfunction()

file(MAKE_DIRECTORY ${WORK})
