# DISC read through every form of PATH, also in lower case, and through
# LIBRARY named with --library.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(lower ${WORK}/lower-case)
file(REMOVE_RECURSE ${lower})
file(MAKE_DIRECTORY ${lower}/video_ts)
file(GLOB files ${DISC}/VIDEO_TS/*)
foreach(file IN LISTS files)
    get_filename_component(name ${file} NAME)
    string(TOLOWER ${name} name)
    configure_file(${file} ${lower}/video_ts/${name} COPYONLY)
endforeach()
set(forms ${DISC}/VIDEO_TS/VIDEO_TS.IFO ${DISC}/VIDEO_TS ${DISC} ${lower} ${lower}/video_ts ${lower}/video_ts/video_ts.ifo
    ${DISC}/VIDEO_TS/VIDEO_TS.BUP)
dvdtitles(--json ${forms})
expect_status(0 "every form of PATH")
expected_rows(${DISC} wanted)
set(index 0)
foreach(form IN LISTS forms)
    json_rows("${out}" ${index} got)
    if(NOT got STREQUAL wanted)
        fail("${form}: [${got}], not [${wanted}]")
    endif()
    math(EXPR index "${index} + 1")
endforeach()

# Another build of the library, named outright, serves as well.
dvdtitles(--library ${LIBRARY} --json ${DISC})
expect_status(0 "--library ${LIBRARY}")
json_rows("${out}" 0 got)
if(NOT got STREQUAL wanted)
    fail("--library ${LIBRARY}: [${got}], not [${wanted}]")
endif()
