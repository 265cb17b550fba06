# Every kind of failure, from a copy of DISC (-DWINDOWS=ON -DBITNESS=32|64
# on Windows): its exit status and its message, in both output forms.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(disc ${WORK}/failing)
copy_disc(${DISC} ${disc})
file(MAKE_DIRECTORY ${WORK}/empty)
file(WRITE ${WORK}/notes.txt "hello world, this is no disc\n")
file(WRITE ${WORK}/tiny.ifo "DVD")
set(unreadable ${WORK}/unreadable)
copy_disc(${DISC} ${unreadable})
cut_after_first_block(${unreadable}/VIDEO_TS/VIDEO_TS.IFO)
cut_after_first_block(${unreadable}/VIDEO_TS/VIDEO_TS.BUP)

# Each kind of failure in both output forms: its status, messages that
# match `pattern` whole, and nothing printed that a script could take for a map.
function(expect_failure wanted pattern)
    foreach(form IN ITEMS "" "--json")
        if(wanted EQUAL 2 AND form STREQUAL "--json")
            continue()
        endif()
        dvdtitles(${form} ${ARGN})
        expect_status(${wanted} "[${form} ${ARGN}]")
        if(NOT err MATCHES "${pattern}")
            fail("[${form} ${ARGN}]: messages\n${err}\ndo not match\n${pattern}")
        endif()
        if(form STREQUAL "--json" AND NOT wanted EQUAL 7)
            json_rows("${out}" 0 got)
            string(JSON error ERROR_VARIABLE none GET "${out}" 0 error)
            string(JSON listed ERROR_VARIABLE unlisted GET "${out}" 0 status)
            if(NOT got STREQUAL "none" OR none OR unlisted OR NOT listed EQUAL wanted)
                fail("[--json ${ARGN}]: printed ${out}")
            endif()
        elseif(NOT out STREQUAL "")
            fail("[${form} ${ARGN}]: printed ${out}")
        endif()
    endforeach()
endfunction()

expect_failure(3 "^dvdtitles: no such file or folder: [^\n]*nothing-here\n$" ${WORK}/nothing-here)
expect_failure(4 "^dvdtitles: [^\n]*empty holds no VIDEO_TS.IFO, neither itself nor in a VIDEO_TS folder\n$"
    ${WORK}/empty)
expect_failure(5 "^dvdtitles: [^\n]*VTS_01_0.IFO is a title set's file \\(its first 12 bytes read \"DVDVIDEO-VTS\"\\); give [^\n]*failing/VIDEO_TS/VIDEO_TS.IFO instead\n$"
    ${disc}/VIDEO_TS/VTS_01_0.IFO)
expect_failure(5 "^dvdtitles: [^\n]*notes.txt is neither a video manager's file nor a disc image \\(its first 12 bytes read \"hello world,\"\\); give the disc's VIDEO_TS.IFO instead\n$"
    ${WORK}/notes.txt)
# Named as an image: no advice to give a VIDEO_TS.IFO in its place.
file(WRITE ${WORK}/Bad.Iso "hello world, this is no disc\n")
expect_failure(5 "^dvdtitles: [^\n]*Bad.Iso is neither a video manager's file nor a disc image \\(its first 12 bytes read \"hello world,\"\\)\n$"
    ${WORK}/Bad.Iso)
expect_failure(5 "^dvdtitles: [^\n]*tiny.ifo is neither a video manager's file nor a disc image: it holds only 3 bytes; give the disc's VIDEO_TS.IFO instead\n$"
    ${WORK}/tiny.ifo)
# The library's own lines reach standard error unchanged.
expect_failure(6 "^(ifoReadLB: [^\n]+\n)+dvdtitles: the title map of [^\n]*VIDEO_TS.IFO could not be read; reading its backup copy [^\n]*VIDEO_TS.BUP\n(ifoReadLB: [^\n]+\n)+dvdtitles: the title map of [^\n]*VIDEO_TS.IFO could not be read; its backup copy could not be used either\n$"
    ${unreadable})
# A library that cannot be loaded, and why, in words.
if(WINDOWS)
    expect_failure(7 "^dvdtitles: cannot load [^\n]*/no-such-library: the file is missing or a DLL it needs is missing \\(Windows error 126\\)\n$"
        --library ${WORK}/no-such-library ${disc})
    # A DLL of the other bitness: one of wine's own, from the prefix that runs this test.
    if(DEFINED ENV{WINEPREFIX})
        set(windows $ENV{WINEPREFIX}/drive_c/windows)
    else()
        set(windows $ENV{HOME}/.wine/drive_c/windows)
    endif()
    if(BITNESS EQUAL 32)
        set(other ${windows}/system32/version.dll)
    else()
        set(other ${windows}/syswow64/version.dll)
    endif()
    if(NOT EXISTS ${other})
        message(FATAL_ERROR "no DLL of the other bitness at ${other}: is the wine prefix a 64-bit one?")
    endif()
    file(MAKE_DIRECTORY ${WORK}/other-bitness)
    configure_file(${other} ${WORK}/other-bitness/titlemap.dll COPYONLY)
    expect_failure(7 "^dvdtitles: cannot load [^\n]*/other-bitness/titlemap.dll: it is a DLL for the other kind of process, or no DLL at all: a ${BITNESS}-bit program needs the ${BITNESS}-bit titlemap.dll \\(Windows error 193\\)\n$"
        --library ${WORK}/other-bitness/titlemap.dll ${disc})
else()
    expect_failure(7 "^dvdtitles: cannot load [^\n]*/no-such-library: cannot open shared object file: No such file or directory\n$"
        --library ${WORK}/no-such-library ${disc})
endif()
# A usage error: what is wrong, in one line, and where to read more.
foreach(refused IN ITEMS
        "no PATH given: name a disc, an image, a device or a shelf|"
        "--bogus: unknown option|--bogus;${disc}"
        "-x: unknown option|${disc};-x"
        "--bogus: unknown option|--json;--bogus;${disc}"
        "--library needs a path|${disc};--library"
        "--library needs a path|--library=;${disc}"
        "--library given twice|--library=a;--library;b;${disc}"
        "--max-depth given twice|--max-depth;1;--max-depth;2;${disc}"
        "--max-depth needs a number of folders \\(0 or more\\), not -1|--max-depth;-1;${disc}"
        "--max-depth needs a number of folders \\(0 or more\\), not deep|--max-depth=deep;${disc}"
        "--json and --csv: choose one form|--json;--csv;${disc}"
        "--json takes no value|--json=maybe;${disc}"
        "--json takes no value|--json=0;${disc}"
        "--summary takes no value|--summary=true;${disc}")
    string(REPLACE "|" ";" parts "${refused}")
    list(POP_FRONT parts message)
    expect_failure(2 "^dvdtitles: ${message}\nTry 'dvdtitles --help'.\n$" ${parts})
endforeach()

# One failure among sound discs: the others are still listed.
dvdtitles(--json ${disc} ${WORK}/empty ${DISC})
expect_status(4 "a failure among sound discs")
expected_rows(${DISC} wanted)
json_rows("${out}" 0 first)
json_rows("${out}" 1 second)
json_rows("${out}" 2 third)
if(NOT first STREQUAL wanted OR NOT second STREQUAL "none" OR NOT third STREQUAL wanted)
    fail("a failure among sound discs: ${out}")
endif()

dvdtitles(--version)
expect_status(0 "--version")
if(NOT out MATCHES "^dvdtitles [0-9]+\\.[0-9]+\\.[0-9]+\n$")
    fail("--version printed ${out}")
endif()
dvdtitles(--help)
expect_status(0 "--help")
if(NOT out MATCHES "^usage: dvdtitles .*Exit status")
    fail("--help printed ${out}")
endif()
