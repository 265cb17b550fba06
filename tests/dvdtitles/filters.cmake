# Only the titles asked for: --main-only and --min-length on DISC (five
# titles, the main feature 3) in every form, on DETAILS' longest-in-second-set
# with its second set gone (the main feature unknown), and their usage
# errors.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(disc ${WORK}/filters-disc)
copy_disc(${DISC} ${disc})
set(file ${disc}/VIDEO_TS/VIDEO_TS.IFO)

# The titles that --json lists, by their numbers on the disc.
function(json_titles json result)
    read_json(count LENGTH "${json}" 0 titles)
    set(numbers "")
    if(count GREATER 0)
        math(EXPR last "${count} - 1")
        foreach(i RANGE ${last})
            read_json(number GET "${json}" 0 titles ${i} title)
            list(APPEND numbers ${number})
        endforeach()
    endif()
    set(${result} "${numbers}" PARENT_SCOPE)
endfunction()

# The sample's lengths are 2530.2, 200, 6723.48, 65 and 30 seconds: at
# least the length asked, to the millisecond shown.
foreach(case
        "--main-only|3"
        "--min-length;60|1,2,3,4"
        "--min-length;1:05|1,2,3,4"
        "--min-length;65.001|1,2,3"
        "--min-length;0:42:10.2|1,3"
        "--min-length;2:00:00|"
        "--main-only;--min-length;2:00:00|"
        "--main-only;--min-length;1:00:00|3")
    string(REGEX MATCH "^([^|]*)\\|(.*)$" parts "${case}")
    set(parts "${CMAKE_MATCH_1}")
    string(REPLACE "," ";" wanted "${CMAKE_MATCH_2}")
    dvdtitles(--json ${parts} ${disc})
    expect_status(0 "--json ${parts}")
    json_titles("${out}" got)
    read_json(main GET "${out}" 0 mainTitle)
    string(JSON regions ERROR_VARIABLE none GET "${out}" 0 regions)
    if(NOT "${got}" STREQUAL "${wanted}" OR NOT main EQUAL 3 OR none)
        fail("--json ${parts}: titles [${got}], not [${wanted}]: ${out}")
    endif()
    dvdtitles(--jsonl ${parts} ${disc})
    json_titles("[${out}]" got)
    if(NOT "${got}" STREQUAL "${wanted}")
        fail("--jsonl ${parts}: titles [${got}], not [${wanted}]")
    endif()
    # The table: its heading always, the column headings only above a row.
    dvdtitles(${parts} ${disc})
    table_rows("${out}" "${file}" rows)
    set(numbers "")
    string(REGEX MATCHALL "\n *[0-9]+  " lines "${out}")
    foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        list(APPEND numbers ${line})
    endforeach()
    if(NOT "${numbers}" STREQUAL "${wanted}"
       OR NOT out MATCHES "^[^\n]*VIDEO_TS.IFO: 5 titles, main feature 3 \\(longest, 1:52:03.480, [^)]*\\), all regions\n"
       OR (wanted STREQUAL "" AND out MATCHES "\ntitle "))
        fail("the table with ${parts}: titles [${numbers}], not [${wanted}]:\n${out}")
    endif()
    # CSV: a row per title passed, or one row for the disc without title fields.
    dvdtitles(--csv ${parts} ${disc})
    string(REGEX MATCHALL "\n${disc},,${file},[0-9]*," csv_rows "${out}")
    set(numbers "")
    foreach(row IN LISTS csv_rows)
        string(REGEX MATCH ",([0-9]*),$" row "${row}")
        list(APPEND numbers "${CMAKE_MATCH_1}")
    endforeach()
    if(wanted STREQUAL "")
        set(wanted_csv "")
        list(LENGTH csv_rows row_count)
        if(NOT row_count EQUAL 1 OR NOT out MATCHES "\n${disc},,${file},,,,,,,,,,,,,,,,,,,0,\n$")
            fail("--csv ${parts}: not one row for the disc:\n${out}")
        endif()
    elseif(NOT "${numbers}" STREQUAL "${wanted}")
        fail("--csv ${parts}: titles [${numbers}], not [${wanted}]:\n${out}")
    endif()
endforeach()

# --summary says the disc as it is, whatever is filtered.
dvdtitles(--summary ${disc})
set(summary "${out}")
foreach(filter --main-only "--min-length;2:00:00")
    dvdtitles(--summary ${filter} ${disc})
    if(NOT out STREQUAL summary OR NOT out MATCHES ": 5 titles, main feature 3 ")
        fail("--summary ${filter}: ${out}, not ${summary}")
    endif()
endforeach()

# The main feature unknown: --main-only has no title to print, the title
# without details no length to pass, and the status stays that of the disc.
if(EXISTS ${DETAILS}/longest-in-second-set)
    set(unread ${WORK}/filters-unread)
    file(REMOVE_RECURSE ${unread})
    file(COPY ${DETAILS}/longest-in-second-set/ DESTINATION ${unread})
    file(GLOB second ${unread}/VIDEO_TS/VTS_02_0.*)
    file(REMOVE ${second})
    dvdtitles(--main-only ${unread})
    expect_status(10 "--main-only, the main feature unknown")
    if(NOT out MATCHES "^[^\n]*: 3 titles, main feature unknown \\(title 3 has no details\\)[^\n]*\n$")
        fail("--main-only, the main feature unknown:\n${out}")
    endif()
    dvdtitles(--json --main-only ${unread})
    expect_status(10 "--json --main-only, the main feature unknown")
    read_json(count LENGTH "${out}" 0 titles)
    read_json(disc_status GET "${out}" 0 status)
    if(NOT count EQUAL 0 OR NOT disc_status EQUAL 10)
        fail("--json --main-only, the main feature unknown: ${out}")
    endif()
    dvdtitles(--json --min-length 0 ${unread})
    json_titles("${out}" got)
    if(NOT got STREQUAL "1;2")
        fail("--min-length 0, title 3 unread: titles [${got}]")
    endif()
else()
    message("SKIPPED: the main feature unknown needs ${DETAILS}/longest-in-second-set")
endif()

# Usage errors: one line, the pointer to --help, status 2.
foreach(case
        "--main-only;--map-only|--main-only needs the titles' details, which --map-only leaves unread"
        "--map-only;--min-length;60|--min-length needs the titles' details, which --map-only leaves unread"
        "--chapters;--map-only|--chapters needs the titles' details, which --map-only leaves unread"
        "--min-length;1:60|--min-length needs a length: seconds (90, 2.5) or h:mm:ss (1:30:00), not 1:60"
        "--min-length=-5|--min-length needs a length: seconds (90, 2.5) or h:mm:ss (1:30:00), not -5"
        "--min-length;1.|--min-length needs a length: seconds (90, 2.5) or h:mm:ss (1:30:00), not 1."
        "--min-length;1:2:3:4|--min-length needs a length: seconds (90, 2.5) or h:mm:ss (1:30:00), not 1:2:3:4"
        "--min-length;1;--min-length;2|--min-length given twice"
        "--min-length=|--min-length needs a length: seconds (90, 2.5) or h:mm:ss (1:30:00)")
    string(REGEX MATCH "^([^|]*)\\|(.*)$" parts "${case}")
    set(parts "${CMAKE_MATCH_1}")
    set(said "${CMAKE_MATCH_2}")
    dvdtitles(${parts} ${disc})
    expect_status(2 "${parts}")
    if(NOT err STREQUAL "dvdtitles: ${said}\nTry 'dvdtitles --help'.\n" OR NOT out STREQUAL "")
        fail("${parts}: ${err}")
    endif()
endforeach()
