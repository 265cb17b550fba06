# What dvdtitles takes from a library: the count and map of start only as
# its contract gives them.
# FAKES lists the fake libraries (fake_good, fake_huge, fake_negative,
# fake_no_map) that tests/dvdtitles/fake_library.c makes.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

string(REPLACE "," ";" fakes "${FAKES}")
foreach(fake IN LISTS fakes)
    get_filename_component(name ${fake} NAME_WE)
    set(${name} ${fake})
endforeach()
set(video_manager ${DISC}/VIDEO_TS/VIDEO_TS.IFO)

# A count that start's contract does not allow is refused, naming the
# library; the backup copy is not tried, since the disc is not at fault.
foreach(case IN ITEMS "fake_huge|100000 titles, where 0 to 512 are allowed"
                      "fake_negative|-5 titles, where 0 to 512 are allowed"
                      "fake_no_map|2 titles and no map")
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 name)
    list(GET case 1 gave)
    foreach(form IN ITEMS "" "--json")
        dvdtitles(${form} --library ${${name}} ${DISC})
        expect_status(6 "${name} ${form}")
        if(NOT err MATCHES "^dvdtitles: the library [^\n]*/${name}[.a-z]* broke its contract for [^\n]*/VIDEO_TS/VIDEO_TS.IFO: its start gave ${gave}\n$")
            fail("${name} ${form}: ${err}")
        endif()
    endforeach()
    if(NOT out MATCHES "\"status\": 6")
        fail("${name} --json: ${out}")
    endif()
endforeach()

dvdtitles(--map-only --library ${fake_good} ${video_manager})
expect_status(0 "fake_good")
table_rows("${out}" ${video_manager} rows)
if(NOT rows STREQUAL "7.1;7.2")
    fail("fake_good gave [${rows}]: ${out}${err}")
endif()
