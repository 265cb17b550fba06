# What only Windows has, under wine: files that another program holds, a
# temporary folder that is not there. HELPER is run_holding.exe.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(disc ${WORK}/windows-disc)
copy_disc(${DISC} ${disc})
set(image ${WORK}/windows-disc.iso)
configure_file(${IMAGES}/sample-dvd.iso ${image} COPYONLY)
expected_rows(${DISC} wanted)
set(plain_emulator ${EMULATOR})

# Another program holds the file, shared with nobody: the cause is said as such.
set(EMULATOR ${plain_emulator} ${HELPER} --hold ${disc}/VIDEO_TS/VIDEO_TS.IFO --)
dvdtitles(--map-only ${disc})
expect_status(0 "a held VIDEO_TS.IFO")
if(NOT err MATCHES "^dvdtitles: cannot open [^\n]*/VIDEO_TS/VIDEO_TS.IFO: another program is using the file \\(Windows error 32\\); reading its backup copy [^\n]*/VIDEO_TS.BUP\n$")
    fail("a held VIDEO_TS.IFO: ${err}")
endif()
set(EMULATOR ${plain_emulator} ${HELPER} --hold ${image} --)
dvdtitles(--map-only ${image})
expect_status(8 "a held image")
if(NOT err MATCHES "^dvdtitles: cannot open [^\n]*/windows-disc.iso: another program is using the file \\(Windows error 32\\)\n$")
    fail("a held image: ${err}")
endif()

# A temporary folder that is not there is named, with the system's words;
# the disc is not blamed, and its backup copy is not tried.
set(EMULATOR ${plain_emulator} ${HELPER} --set TMP=C:\\no-such-folder --set TEMP=C:\\no-such-folder --)
dvdtitles(--map-only ${image})
expect_status(3 "no temporary folder")
if(NOT err MATCHES "^dvdtitles: cannot copy [^\n]*/windows-disc.iso: [^\n]*VIDEO_TS.IFO: the temporary folder C:/no-such-folder/ cannot be used: [^\n]+ \\(Windows error 3\\)\n$")
    fail("no temporary folder: ${err}")
endif()
set(EMULATOR ${plain_emulator})
