# What each title is, as dvdtitles says it, on the builder's discs of each
# kind (KIND_DISCS, written by make_kind_discs into WORK): the table's kind
# column and the heading's reason, --summary, CSV and JSON, and --kind LIST
# in every form, with its usage errors.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(discs ${WORK}/kind-discs)
file(REMOVE_RECURSE ${discs})
execute_process(COMMAND ${EMULATOR} ${MAKE_KIND_DISCS} ${discs} RESULT_VARIABLE failed)
if(failed)
    fail("make_kind_discs failed")
endif()

# The heading names why; a disc of episodes has no main feature.
foreach(case
        "decoys|7 titles, main feature 1 \\(longest, 1:40:00.000, 7.81 MiB\\)"
        "first-play|3 titles, main feature 2 \\(first play, 1:30:00.000, "
        "title-menu|3 titles, main feature 2 \\(title menu, 1:40:00.000, "
        "series-play-all|6 titles, no main feature: 4 episodes, all regions")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 name)
    list(GET case 1 heading)
    dvdtitles(${discs}/${name})
    expect_status(0 "${name}")
    if(NOT out MATCHES "^[^\n]*/${name}/VIDEO_TS/VIDEO_TS.IFO: ${heading}")
        fail("the heading of ${name}:\n${out}")
    endif()
endforeach()
dvdtitles(${discs}/series-play-all)
if(NOT out MATCHES "\n    1          1              1  1:29:20.000         1       1  playAll    en ac3 5.1  -\n    2          1              2  0:22:00.000         1       1  episode    ")
    fail("the kind column of series-play-all:\n${out}")
endif()
dvdtitles(--summary ${discs}/series-decoys ${discs}/warning)
if(NOT out STREQUAL "${discs}/series-decoys: 5 titles, no main feature: 3 episodes, ok\n${discs}/warning: 4 titles, main feature 3 (first play, 1:33:20.000, 4:3, audio en, subtitles -), ok\n")
    fail("--summary of series-decoys and warning:\n${out}")
endif()

# JSON: the kind, its reason and the related titles of each title.
dvdtitles(--json ${discs}/decoys)
string(JSON kind GET "${out}" 0 titles 1 kind)
string(JSON reason GET "${out}" 0 titles 1 kindReason)
string(JSON related GET "${out}" 0 titles 1 relatedTitles 0)
string(JSON main_reason GET "${out}" 0 mainTitleReason)
string(JSON disc_id GET "${out}" 0 discId)
string(JSON cells LENGTH "${out}" 0 titles 1 cells)
if(NOT kind STREQUAL "decoy" OR NOT reason STREQUAL "plays cell 1 twice" OR NOT related EQUAL 1
   OR NOT main_reason STREQUAL "longest" OR NOT disc_id MATCHES "^[0-9a-f]+$" OR NOT cells EQUAL 8)
    fail("--json decoys: [${kind}] [${reason}] [${related}] [${main_reason}] [${disc_id}] [${cells}]\n${out}")
endif()
string(LENGTH "${disc_id}" digits)
if(NOT digits EQUAL 32)
    fail("the disc id ${disc_id} is not 32 hexadecimal digits")
endif()
dvdtitles(--json ${discs}/series-play-all)
string(JSON main TYPE "${out}" 0 mainTitle)
string(JSON main_reason GET "${out}" 0 mainTitleReason)
string(JSON played GET "${out}" 0 titles 0 relatedTitles)
string(REGEX REPLACE "[ \n]" "" played "${played}")
if(NOT main STREQUAL "NULL" OR NOT main_reason STREQUAL "episodes" OR NOT played STREQUAL "[2,3,4,5]")
    fail("--json series-play-all: [${main}] [${main_reason}] [${played}]\n${out}")
endif()

# CSV: the kind's columns, the related titles parted by spaces; the
# summary's reason and identity.
dvdtitles(--csv ${discs}/series-play-all)
if(NOT out MATCHES ",bytes,kind,kind_reason,related_titles,details_error,status,error\n"
   OR NOT out MATCHES ",1,1,1,1:29:20.000,[^\n]*,playAll,\"plays titles 2, 3, 4, 5 in a row\",2 3 4 5,,0,\n")
    fail("--csv series-play-all:\n${out}")
endif()
dvdtitles(--csv --summary ${discs}/title-menu)
if(NOT out MATCHES ",main_reason,disc_id,status,error\n[^\n]*,3,2,1:40:00.000,6000.000,4:3,en,,title-menu,[0-9a-f]+,0,\n$")
    fail("--csv --summary title-menu:\n${out}")
endif()

# --kind keeps the titles of those kinds in every form.
foreach(case "feature,episode|duplicates|1" "episode|series-decoys|1,2,3" "decoy|decoys|2,3,4,5,6,7"
        "playAll,extra|series-play-all|1,6" "feature|series-play-all|")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 kinds)
    list(GET case 1 name)
    list(LENGTH case parts)
    set(wanted "")
    if(parts GREATER 2)
        list(GET case 2 wanted)
        string(REPLACE "," ";" wanted "${wanted}")
    endif()
    dvdtitles(--json --kind ${kinds} ${discs}/${name})
    expect_status(0 "--kind ${kinds} ${name}")
    string(JSON count LENGTH "${out}" 0 titles)
    set(got "")
    if(count GREATER 0)
        math(EXPR last "${count} - 1")
        foreach(i RANGE ${last})
            string(JSON number GET "${out}" 0 titles ${i} title)
            list(APPEND got ${number})
        endforeach()
    endif()
    dvdtitles(--kind ${kinds} ${discs}/${name})
    table_rows("${out}" "${discs}/${name}/VIDEO_TS/VIDEO_TS.IFO" rows)
    list(LENGTH rows table_count)
    dvdtitles(--csv --kind=${kinds} ${discs}/${name})
    string(REGEX MATCHALL "\n[^\n]*VIDEO_TS.IFO,[0-9]+," csv_rows "${out}")
    list(LENGTH csv_rows csv_count)
    list(LENGTH wanted wanted_count)
    if(NOT got STREQUAL wanted OR NOT table_count EQUAL wanted_count OR
       (NOT csv_count EQUAL wanted_count AND wanted_count GREATER 0))
        fail("--kind ${kinds} ${name}: [${got}], ${table_count} table rows, ${csv_count} CSV rows; not [${wanted}]")
    endif()
endforeach()

# Its usage errors: a kind that is none, and the map alone.
foreach(case "--kind;feature,trailer|--kind needs kinds among feature, episode, playAll, duplicate, decoy, extra, parted by commas, not trailer"
        "--kind|--kind needs kinds among"
        "--map-only;--kind;feature|--kind needs the titles' details, which --map-only leaves unread")
    string(REPLACE "|" ";" case "${case}")
    list(GET case -1 said)
    list(REMOVE_AT case -1)
    dvdtitles(${case} ${discs}/decoys)
    expect_status(2 "${case}")
    string(FIND "${err}" "dvdtitles: ${said}" at)
    if(NOT at EQUAL 0 OR NOT out STREQUAL "")
        fail("${case}: ${err}")
    endif()
endforeach()
