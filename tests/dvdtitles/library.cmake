# What dvdtitles takes from a library: the count and map of start only as
# its contract gives them, and on Windows exactly the library that was named.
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

if(WINDOWS)
    # Named by a relative path from another folder, the library there is
    # loaded, never the titlemap.dll beside dvdtitles.exe nor the system's
    # DLL of the same name.
    set(RUN_IN ${WORK}/elsewhere)
    file(REMOVE_RECURSE ${RUN_IN})
    file(MAKE_DIRECTORY ${RUN_IN})
    configure_file(${fake_good} ${RUN_IN}/titlemap.dll COPYONLY)
    configure_file(${fake_good} ${RUN_IN}/version.dll COPYONLY)
    foreach(library IN ITEMS titlemap.dll .\\titlemap.dll .\\version.dll version.dll)
        dvdtitles(--map-only --library ${library} ${video_manager})
        table_rows("${out}" ${video_manager} rows)
        # Wine gives its own version.dll for any file of that name; that is said, never taken.
        if(library MATCHES "version" AND status EQUAL 7)
            string(REPLACE "\\" "/" given "${library}")
            if(NOT err STREQUAL "dvdtitles: cannot load ${given}: the system gave a DLL of its own of that name in its place\n")
                fail("--library ${library}: ${err}")
            endif()
        elseif(NOT status EQUAL 0 OR NOT rows STREQUAL "7.1;7.2")
            fail("--library ${library}: status ${status}, [${rows}]: ${out}${err}")
        endif()
    endforeach()
    # Errors name the file as it was given.
    dvdtitles(--library no-such.dll ${video_manager})
    expect_status(7 "--library no-such.dll")
    if(NOT err MATCHES "^dvdtitles: cannot load no-such.dll: ")
        fail("--library no-such.dll: ${err}")
    endif()
    configure_file(${fake_huge} ${RUN_IN}/huge.dll COPYONLY)
    dvdtitles(--library huge.dll ${video_manager})
    expect_status(6 "--library huge.dll")
    if(NOT err MATCHES "^dvdtitles: the library huge.dll broke its contract ")
        fail("--library huge.dll: ${err}")
    endif()
    unset(RUN_IN)
else()
    # A name without a slash is the file in the current folder, not one that
    # the system's search finds.
    set(RUN_IN ${WORK}/elsewhere)
    file(REMOVE_RECURSE ${RUN_IN})
    file(MAKE_DIRECTORY ${RUN_IN})
    configure_file(${fake_good} ${RUN_IN}/libtitlemap.so.1 COPYONLY)
    dvdtitles(--map-only --library libtitlemap.so.1 ${video_manager})
    table_rows("${out}" ${video_manager} rows)
    if(NOT status EQUAL 0 OR NOT rows STREQUAL "7.1;7.2")
        fail("--library libtitlemap.so.1 in its folder: status ${status}, [${rows}]: ${out}${err}")
    endif()
    unset(RUN_IN)
endif()
