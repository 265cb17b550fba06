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
expect_status(3 "a held image")
if(NOT err MATCHES "^dvdtitles: cannot open [^\n]*/windows-disc.iso: another program is using the file \\(Windows error 32\\)\n$")
    fail("a held image: ${err}")
endif()

# A temporary folder that is not there, where a library's start needs a copy
# of the image's VIDEO_TS.IFO: it is named, with the system's words; the
# disc is not blamed, and its backup copy is not tried.
set(EMULATOR ${plain_emulator} ${HELPER} --set TMP=C:\\no-such-folder --set TEMP=C:\\no-such-folder --)
dvdtitles(--map-only --library ${LIBRARY} ${image})
expect_status(3 "no temporary folder")
if(NOT err MATCHES "^dvdtitles: cannot copy [^\n]*/windows-disc.iso: [^\n]*VIDEO_TS.IFO: the temporary folder C:/no-such-folder/ cannot be used: [^\n]+ \\(Windows error 3\\)\n$")
    fail("no temporary folder: ${err}")
endif()
set(EMULATOR ${plain_emulator})

# A shelf of names that a plain Windows path cannot express: reserved names,
# names ending in a dot or a space, and on a drive that shows Linux's files,
# names with ":" or "?". Every one is read, and shown as it was listed.
set(shelf ${WORK}/windows-shelf)
file(REMOVE_RECURSE ${shelf})
file(MAKE_DIRECTORY ${shelf})
set(image_names AUX.iso NUL.iso COM1 "movie.iso " "a:b" "Z:target" "q?r" good.iso)
set(folder_names CON "disc.")
foreach(name IN LISTS image_names)
    configure_file(${IMAGES}/sample-dvd.iso "${shelf}/${name}" COPYONLY)
endforeach()
foreach(name IN LISTS folder_names)
    file(MAKE_DIRECTORY "${shelf}/${name}")
    file(COPY ${DISC}/VIDEO_TS DESTINATION "${shelf}/${name}")
endforeach()
function(expect_every_disc what count)
    expect_status(0 "${what}")
    string(REGEX MATCHALL "[^\n]*: 5 titles, main feature 3 \\([^\n]*\\), ok\n" read "${out}")
    list(LENGTH read listed)
    if(NOT listed EQUAL count OR NOT err STREQUAL "")
        fail("${what}: ${listed} discs read, not ${count}:\n${out}${err}")
    endif()
endfunction()
dvdtitles(--summary --verbose ${shelf})
expect_every_disc("a shelf of unusual names" 10)
foreach(name IN LISTS image_names)
    string(REPLACE "?" "\\?" pattern "${name}")
    if(NOT out MATCHES "\n?${shelf}/${pattern} \\[CDROM\\]: 5 titles")
        fail("${name} is not shown as listed: ${out}")
    endif()
endforeach()
foreach(name IN LISTS folder_names)
    if(NOT out MATCHES "\n?${shelf}/${name}: 5 titles")
        fail("${name} is not shown as listed: ${out}")
    endif()
endforeach()
# A pattern's matches ("movie.iso " too, as the command prompt matches) are
# opened by the names that the listing gave.
dvdtitles(--summary ${shelf}/*.iso)
expect_every_disc("${shelf}/*.iso" 4)

# A tree deeper than 600 characters, given as it is and in the \\?\ form
# with a closing backslash: the image and the disc folder at its foot are read.
set(deep ${WORK}/deep)
file(REMOVE_RECURSE ${deep})
set(foot ${deep})
foreach(level RANGE 1 25)
    string(APPEND foot /a-folder-of-a-deep-tree-${level})
endforeach()
file(MAKE_DIRECTORY ${foot}/disc)
configure_file(${IMAGES}/sample-dvd.iso ${foot}/deep.iso COPYONLY)
file(COPY ${DISC}/VIDEO_TS DESTINATION ${foot}/disc)
string(LENGTH "${foot}" length)
if(length LESS 600)
    message(FATAL_ERROR "the deep tree is only ${length} characters deep")
endif()
string(REPLACE "/" "\\" windows_deep "${deep}")
foreach(form IN ITEMS ${deep} "\\\\?\\Z:${windows_deep}\\")
    dvdtitles(--summary ${form})
    expect_every_disc("${form}" 2)
endforeach()

# The prefixes are never patterns.
dvdtitles("\\\\?\\Z:${windows_deep}\\nothing-here.iso")
expect_status(3 "a missing file in the \\\\?\\ form")
if(NOT err MATCHES "^dvdtitles: no such file or folder: //\\?/Z:[^\n]*/nothing-here.iso\n$")
    fail("a missing file in the \\\\?\\ form: ${err}")
endif()

# On a console (wine makes one for a terminal, which `script` gives), names
# are shown right through WriteConsoleW, on standard output and standard
# error alike; redirected, they are UTF-8 bytes.
set(named ${WORK}/named)
file(REMOVE_RECURSE ${named})
file(MAKE_DIRECTORY ${named})
configure_file(${IMAGES}/sample-dvd.iso "${named}/Amélie.iso" COPYONLY)
dvdtitles(--summary ${named} "${named}/Amélie-nothere.iso")
expect_status(3 "redirected")
expect_utf8("${out}${err}" "redirected output")
if(NOT out MATCHES "/Amélie.iso \\[CDROM\\]: 5 titles" OR NOT err MATCHES "/Amélie-nothere.iso\n$")
    fail("redirected: ${out}${err}")
endif()
find_program(SCRIPT script)
if(SCRIPT)
    # Named from beside them: the console wraps at its width, and a long
    # build folder would put the break inside the words looked for.
    execute_process(COMMAND ${SCRIPT} -qec "${EMULATOR} ${DVDTITLES} --summary named named/Amélie-nothere.iso" /dev/null
        WORKING_DIRECTORY ${WORK} INPUT_FILE /dev/null OUTPUT_VARIABLE shown RESULT_VARIABLE status TIMEOUT 120)
    # The console's own escapes (the cursor, the line's end) between the characters.
    string(ASCII 27 escape)
    string(REGEX REPLACE "${escape}\\[[?0-9;]*[A-Za-z]" "" shown "${shown}")
    string(REPLACE "\r" "" shown "${shown}")
    expect_status(3 "on a console")
    if(NOT shown MATCHES "Amélie.iso *\\[CDROM\\]" OR NOT shown MATCHES "Amélie-nothere.iso" OR shown MATCHES "Ã©")
        fail("on a console: ${shown}")
    endif()
else()
    message("SKIPPED: no script(1) to give wine a terminal, so no console")
endif()
