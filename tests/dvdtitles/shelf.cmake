# A shelf of discs (a folder of images and disc folders) in every output
# form, its walk's bounds, an empty shelf, --quiet, the progress line, the
# command line's forms, and output streamed disc by disc. DISC is the
# sample, IMAGES the built images, LIBRARY the library, WINDOWS set on Windows.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(shelf ${WORK}/shelf)
file(REMOVE_RECURSE ${shelf})
file(MAKE_DIRECTORY ${shelf}/empty ${shelf}/sub)
configure_file(${IMAGES}/sample-dvd.iso ${shelf}/a-dvd.iso COPYONLY)
copy_disc(${DISC} ${shelf}/b-disc)
file(WRITE ${shelf}/cover.jpg "JFIF: a picture, not a disc")
configure_file(${IMAGES}/sample-iso9660.iso ${shelf}/sub/c.iso COPYONLY)
set(loop_line "")
if(NOT WINDOWS)
    file(CREATE_LINK .. ${shelf}/sub/loop SYMBOLIC)
    set(loop_line "dvdtitles: [^\n]*shelf/sub/loop: a folder already read on this shelf[^\n]*; skipped\n")
endif()
set(a "${shelf}/a-dvd.iso")
set(b "${shelf}/b-disc")
set(c "${shelf}/sub/c.iso")
set(walk_messages "^${loop_line}$")

# The table: in name order, a label for each image, nothing said of cover.jpg.
dvdtitles(--map-only ${shelf})
expect_status(0 "the shelf")
if(NOT out MATCHES "^${a} \\[CDROM\\]: VIDEO_TS/VIDEO_TS.IFO: 5 titles\n.*\n\n${b}/VIDEO_TS/VIDEO_TS.IFO: 5 titles\n.*\n\n${c} \\[CDROM\\]: VIDEO_TS/VIDEO_TS.IFO: 5 titles\n"
   OR NOT out MATCHES "title  title set  number in set\n" OR NOT err MATCHES "${walk_messages}")
    fail("the shelf's table:\n${out}\nmessages\n${err}")
endif()
table_rows("${out}" "${b}/VIDEO_TS/VIDEO_TS.IFO" rows)
expected_rows(${DISC} wanted)
if(NOT rows STREQUAL wanted)
    fail("the shelf's disc folder: [${rows}], not [${wanted}]")
endif()

# JSON: one array, an object per disc, "label" after "image".
dvdtitles(--map-only --json ${shelf})
expect_status(0 "--json the shelf")
read_json(count LENGTH "${out}")
string(JSON label ERROR_VARIABLE none GET "${out}" 0 label)
string(JSON folder_label ERROR_VARIABLE unlabelled GET "${out}" 1 label)
json_rows("${out}" 2 rows)
if(NOT count EQUAL 3 OR NOT label STREQUAL "CDROM" OR NOT unlabelled OR NOT rows STREQUAL wanted
   OR NOT out MATCHES "\"image\": \"[^\"]*a-dvd.iso\",\n    \"label\": \"CDROM\",\n    \"file\"")
    fail("--json the shelf: ${count} objects, label [${label}] [${folder_label}]\n${out}")
endif()
set(array "${out}")

# JSON Lines: the same objects, compact, one a line.
dvdtitles(--map-only --jsonl ${shelf})
expect_status(0 "--jsonl the shelf")
string(REGEX REPLACE "\n$" "" lines "${out}")
string(REPLACE "\n" ";" lines "${lines}")
list(LENGTH lines count)
set(index 0)
foreach(line IN LISTS lines)
    read_json(element GET "${array}" ${index})
    string(JSON same ERROR_VARIABLE unequal EQUAL "${line}" "${element}")
    if(NOT same OR line MATCHES "\n|: ")
        fail("--jsonl line ${index}: ${line}\nnot\n${element}")
    endif()
    math(EXPR index "${index} + 1")
endforeach()
if(NOT count EQUAL 3)
    fail("--jsonl the shelf: ${count} lines\n${out}")
endif()

# CSV: a header, a row per title, CRLF, a field with a comma or quote quoted.
execute_process(COMMAND ${EMULATOR} ${DVDTITLES} --map-only --csv ${shelf} ${WORK}/nothing-here
    OUTPUT_FILE ${WORK}/shelf.csv ERROR_VARIABLE err RESULT_VARIABLE status)
file(READ ${WORK}/shelf.csv csv)
expect_status(3 "--csv the shelf and a missing PATH")
string(REPLACE "\\" "/" csv "${csv}")
# Line ends counted in the bytes: file(READ) as text drops CR. The text is ASCII.
file(READ ${WORK}/shelf.csv bytes HEX)
string(REGEX MATCHALL "0d0a" ends "${bytes}")
list(LENGTH ends count)
string(REGEX MATCHALL "0a" ends "${bytes}")
list(LENGTH ends lines)
if(NOT lines EQUAL count)
    fail("--csv: ${count} CRLF line ends of ${lines}")
endif()
if(NOT csv MATCHES "^path,label,file,title,title_set,number_in_set,status,error\n${a},CDROM,${a}: VIDEO_TS/VIDEO_TS.IFO,1,1,1,0,\n"
   OR NOT csv MATCHES "\n${b},,${b}/VIDEO_TS/VIDEO_TS.IFO,5,2,3,0,\n"
   OR NOT csv MATCHES "\n${WORK}/nothing-here,,,,,,3,no such file or folder: ${WORK}/nothing-here\n$"
   OR NOT count EQUAL 17)
    fail("--csv the shelf: ${count} rows\n${csv}")
endif()
# With the titles' details, their columns.
dvdtitles(--csv ${b})
if(NOT out MATCHES "^path,label,file,title,title_set,number_in_set,length,length_seconds,chapters,angles,standard,aspect,frame_rate,audio,subtitles,main,bytes,kind,kind_reason,related_titles,details_error,status,error\n"
   OR NOT out MATCHES "\n${b},,${b}/VIDEO_TS/VIDEO_TS.IFO,1,1,1,[^\n]*,(yes|no),6144000,extra,[^,\n]*,,,0,\n")
    fail("--csv with details:\n${out}")
endif()
# Windows names hold no quote.
set(name "Disc, \"quoted\"")
set(field "Disc, \"\"quoted\"\"")
if(WINDOWS)
    set(name "Disc, with a comma")
    set(field "${name}")
endif()
copy_disc(${DISC} "${WORK}/${name}")
dvdtitles(--map-only --csv "${WORK}/${name}")
if(NOT out MATCHES "\n\"${WORK}/${field}\",,\"${WORK}/${field}/VIDEO_TS/VIDEO_TS.IFO\",1,1,1,0,\n")
    fail("--csv quoting:\n${out}")
endif()

# The summary, in text, JSON and JSON Lines.
dvdtitles(--map-only --summary ${shelf} ${WORK}/nothing-here)
expect_status(3 "--summary")
if(NOT out STREQUAL "${a} [CDROM]: 5 titles, ok\n${b}: 5 titles, ok\n${c} [CDROM]: 5 titles, ok\n${WORK}/nothing-here: unreachable (status 3)\n")
    fail("--summary:\n${out}")
endif()
dvdtitles(--summary ${b})
if(NOT out MATCHES "^${b}: 5 titles, main feature [0-9]+ \\(longest, [0-9]+:[0-9][0-9]:[0-9][0-9]\\.[0-9][0-9][0-9], [^)]*\\), ok\n$")
    fail("--summary with details:\n${out}")
endif()
foreach(form --json --jsonl)
    dvdtitles(--map-only --summary ${form} ${a} ${WORK}/nothing-here)
    if(form STREQUAL "--jsonl")
        string(REPLACE "\n" "," out "[${out}]")
        string(REPLACE ",]" "]" out "${out}")
    endif()
    string(JSON titles ERROR_VARIABLE bad GET "${out}" 0 summary titles)
    string(JSON label ERROR_VARIABLE bad GET "${out}" 0 summary label)
    string(JSON ok ERROR_VARIABLE bad GET "${out}" 0 summary status)
    string(JSON failed ERROR_VARIABLE bad GET "${out}" 1 summary status)
    string(JSON exit ERROR_VARIABLE bad GET "${out}" 1 summary exitStatus)
    if(bad OR NOT titles EQUAL 5 OR NOT label STREQUAL "CDROM" OR NOT ok EQUAL 0 OR NOT failed EQUAL 3
       OR NOT exit EQUAL 3)
        fail("--summary ${form}:\n${out}")
    endif()
endforeach()

# --max-depth: 0 reads the shelf's own entries alone; --verbose says what is passed over.
foreach(depth IN ITEMS "--max-depth=0" "--max-depth;0")
    dvdtitles(--map-only --summary ${depth} --verbose ${shelf})
    if(NOT out STREQUAL "${a} [CDROM]: 5 titles, ok\n${b}: 5 titles, ok\n"
       OR NOT err MATCHES "cover.jpg: not a disc image or a disc folder; skipped\n"
       OR NOT err MATCHES "sub: deeper than --max-depth; skipped\n")
        fail("${depth}:\n${out}\nmessages\n${err}")
    endif()
endforeach()
dvdtitles(--max-depth=-1 ${shelf})
expect_status(2 "--max-depth=-1")

# No disc disappears: a file named as an image (.iso, .img, .udf, .bin, .mdf,
# .nrg, in any case) that is none, or holds no DVD-Video, fails as a PATH
# would, in every form; other files are told by their content too, so an
# image under another name is read, and what is no disc is passed over, said
# only with --verbose.
set(mixed ${WORK}/mixed-shelf)
file(REMOVE_RECURSE ${mixed})
file(MAKE_DIRECTORY ${mixed})
configure_file(${IMAGES}/sample-dvd.iso ${mixed}/a-dvd.iso COPYONLY)
configure_file(${IMAGES}/sample-dvd.iso ${mixed}/b-disc.dat COPYONLY)
string(REPEAT "garbage!" 5000 garbage)
file(WRITE "${mixed}/Bad rip.iso" "${garbage}")
file(WRITE ${mixed}/zeroed.iso "")
execute_process(COMMAND truncate -s 65536 ${mixed}/zeroed.iso)
file(WRITE ${mixed}/EMPTY.IMG "")
file(WRITE ${mixed}/cover.jpg "JFIF: a picture")
file(WRITE ${mixed}/notes.txt "a text")
configure_file(${DISC}/VIDEO_TS/VTS_01_0.IFO ${mixed}/VTS_01_0.IFO COPYONLY)
set(not_image "is neither a video manager's file nor a disc image")
# The helper shows backslashes as slashes.
set(zeros "(/x00)+")
set(failures "^dvdtitles: ${mixed}/Bad rip.iso ${not_image} \\(its first 12 bytes read \"garbage!garb\"\\)\ndvdtitles: ${mixed}/EMPTY.IMG ${not_image}: it holds only 0 bytes\ndvdtitles: ${mixed}/zeroed.iso ${not_image} \\(its first 12 bytes read \"${zeros}\"\\)\n$")
dvdtitles(--map-only --summary ${mixed})
expect_status(5 "a shelf of files named as images")
if(NOT out STREQUAL "${mixed}/Bad rip.iso: not a disc (status 5)\n${mixed}/EMPTY.IMG: not a disc (status 5)\n${mixed}/a-dvd.iso [CDROM]: 5 titles, ok\n${mixed}/b-disc.dat [CDROM]: 5 titles, ok\n${mixed}/zeroed.iso: not a disc (status 5)\n"
   OR NOT err MATCHES "${failures}")
    fail("a shelf of files named as images:\n${out}\nmessages\n${err}")
endif()
dvdtitles(--map-only --summary --verbose ${mixed})
foreach(passed cover.jpg notes.txt VTS_01_0.IFO)
    if(NOT err MATCHES "(^|\n)dvdtitles: ${mixed}/${passed}: not a disc image or a disc folder; skipped\n")
        fail("--verbose on ${passed}:\n${err}")
    endif()
endforeach()
dvdtitles(--map-only --json ${mixed})
read_json(count LENGTH "${out}")
string(JSON error ERROR_VARIABLE none GET "${out}" 0 error)
string(JSON failed ERROR_VARIABLE none GET "${out}" 4 status)
string(JSON path ERROR_VARIABLE none GET "${out}" 4 path)
if(NOT status EQUAL 5 OR none OR NOT count EQUAL 5 OR NOT error MATCHES "Bad rip.iso ${not_image}" OR NOT failed EQUAL 5
   OR NOT path STREQUAL "${mixed}/zeroed.iso")
    fail("--json a shelf of files named as images: ${status}\n${out}")
endif()
dvdtitles(--map-only --csv ${mixed})
if(NOT status EQUAL 5 OR NOT out MATCHES "\n${mixed}/zeroed.iso,[^\n]*${not_image}")
    fail("--csv a shelf of files named as images: ${status}\n${out}")
endif()

# An empty shelf: nothing but a picture and an empty folder.
file(REMOVE_RECURSE ${WORK}/bare-shelf)
file(MAKE_DIRECTORY ${WORK}/bare-shelf/empty)
file(WRITE ${WORK}/bare-shelf/cover.jpg "not a disc")
foreach(form "" "--json")
    dvdtitles(${form} ${WORK}/bare-shelf)
    expect_status(4 "[${form}] an empty shelf")
    if(NOT err STREQUAL "dvdtitles: ${WORK}/bare-shelf holds no disc: no VIDEO_TS folder, information file or disc image in it\n")
        fail("[${form}] an empty shelf: ${err}")
    endif()
endforeach()
read_json(status GET "${out}" 0 status)
if(NOT status EQUAL 4)
    fail("--json an empty shelf: ${out}")
endif()

# A link to nothing may stand for a disc whose drive is not there: reported
# with its name and its target, never passed over, in every form.
if(NOT WINDOWS)
    set(linked ${WORK}/linked-shelf)
    file(REMOVE_RECURSE ${linked})
    file(MAKE_DIRECTORY ${linked})
    configure_file(${IMAGES}/sample-dvd.iso ${linked}/a-dvd.iso COPYONLY)
    file(CREATE_LINK nowhere.iso ${linked}/b-gone.iso SYMBOLIC)
    file(CREATE_LINK nowhere ${linked}/c-gone SYMBOLIC)
    dvdtitles(--map-only --summary ${linked})
    expect_status(3 "a shelf with links to nothing")
    if(NOT out STREQUAL "${linked}/a-dvd.iso [CDROM]: 5 titles, ok\n${linked}/b-gone.iso: unreachable (status 3)\n${linked}/c-gone: unreachable (status 3)\n"
       OR NOT err STREQUAL "dvdtitles: cannot reach ${linked}/b-gone.iso: it is a link to nowhere.iso, which does not exist\ndvdtitles: cannot reach ${linked}/c-gone: it is a link to nowhere, which does not exist\n")
        fail("a shelf with links to nothing:\n${out}\nmessages\n${err}")
    endif()
endif()

# A disc on the shelf that fails is reported as a PATH would be.
file(MAKE_DIRECTORY ${WORK}/bare-shelf/broken/VIDEO_TS)
dvdtitles(--map-only ${WORK}/bare-shelf)
expect_status(4 "a shelf with a broken disc")
if(NOT err MATCHES "^dvdtitles: [^\n]*bare-shelf/broken holds no VIDEO_TS.IFO, neither itself nor in a VIDEO_TS folder\n$")
    fail("a shelf with a broken disc: ${err}")
endif()

# --quiet: the library's lines gone, dvdtitles' failure still said, the status kept.
set(cut ${WORK}/quiet-disc)
copy_disc(${DISC} ${cut})
cut_after_first_block(${cut}/VIDEO_TS/VIDEO_TS.IFO)
cut_after_first_block(${cut}/VIDEO_TS/VIDEO_TS.BUP)
dvdtitles(--map-only ${cut})
set(loud "${err}")
set(loud_status ${status})
dvdtitles(--map-only ${cut} --quiet)
string(REGEX MATCH "(^|\n)[^d\n][^\n]*" library_line "${loud}")
string(REGEX MATCH "(^|\n)[^d\n][^\n]*" quiet_line "${err}")
if(NOT status EQUAL loud_status OR NOT status EQUAL 6 OR library_line STREQUAL "" OR NOT quiet_line STREQUAL ""
   OR NOT err MATCHES "dvdtitles: the title map of [^\n]*VIDEO_TS.IFO could not be read; reading its backup copy")
    fail("--quiet: status ${status} (${loud_status})\nwithout:\n${loud}\nwith:\n${err}")
endif()

# The command line's forms.
dvdtitles(--map-only --library=${LIBRARY} ${a})
expect_status(0 "--library=FILE")
dvdtitles(${a} --map-only --library ${LIBRARY} --json)
expect_status(0 "options after PATHs")
read_json(path GET "${out}" 0 path)
if(NOT path STREQUAL a)
    fail("options after PATHs: ${out}")
endif()
dvdtitles(--map-only -- --json)
expect_status(3 "-- --json")
if(NOT err MATCHES "no such file or folder: --json\n")
    fail("--: ${err}")
endif()
dvdtitles(-h)
if(NOT status EQUAL 0 OR NOT out MATCHES "^usage: dvdtitles .*--max-depth N.*Exit status")
    fail("-h: ${status}\n${out}")
endif()
dvdtitles(-V)
if(NOT status EQUAL 0 OR NOT out MATCHES "^dvdtitles [0-9]+\\.[0-9]+\\.[0-9]+\n$")
    fail("-V: ${status} ${out}")
endif()
dvdtitles(--json --csv ${a})
expect_status(2 "--json --csv")

if(WINDOWS)
    # The command prompt leaves patterns to the program: sorted matches, or a failure of their own.
    dvdtitles(--map-only --summary "${shelf}/*.iso" "${shelf}/?-disc")
    expect_status(0 "patterns")
    if(NOT out STREQUAL "${a} [CDROM]: 5 titles, ok\n${b}: 5 titles, ok\n")
        fail("patterns:\n${out}\n${err}")
    endif()
    dvdtitles("${shelf}/nothing*.iso")
    expect_status(3 "a pattern that matches nothing")
    if(NOT err STREQUAL "dvdtitles: no file matches ${shelf}/nothing*.iso\n")
        fail("a pattern that matches nothing: ${err}")
    endif()
else()
    # Each standard descriptor closed in turn, and 0 and 2 at once, in every form: dvdtitles opens
    # the null device in its place, so no image or copy takes its number,
    # and the output is what it is with all three open. Two images of
    # different maps, so that one disc's map given for another shows.
    set(closing ${WORK}/closing-shelf)
    file(REMOVE_RECURSE ${closing})
    file(MAKE_DIRECTORY ${closing})
    configure_file(${IMAGES}/sample-dvd.iso ${closing}/1.iso COPYONLY)
    if(EXISTS ${IMAGES}/longest-in-second-set-dvd.iso)
        configure_file(${IMAGES}/longest-in-second-set-dvd.iso ${closing}/2.iso COPYONLY)
    else()
        message(STATUS "the details fixtures' images are missing: the descriptor check reads one map twice")
        configure_file(${IMAGES}/sample-iso9660.iso ${closing}/2.iso COPYONLY)
    endif()
    copy_disc(${DISC} ${closing}/3-disc)
    foreach(form "--quiet" "--quiet;--json" "--quiet;--jsonl" "--quiet;--csv" "--quiet;--summary"
                 "--quiet;--map-only;--summary" "--json;--summary")
        execute_process(COMMAND ${DVDTITLES} ${form} ${closing} OUTPUT_VARIABLE reference ERROR_VARIABLE said
            RESULT_VARIABLE wanted)
        foreach(closed "<&-" ">&-" "2>&-" "<&- 2>&-")
            execute_process(COMMAND sh -c "exec \"$0\" \"$@\" ${closed}" ${DVDTITLES} ${form} ${closing}
                OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE result TIMEOUT 120)
            set(output_wanted "${reference}")
            set(error_wanted "${said}")
            if(closed STREQUAL ">&-")
                set(output_wanted "")
            elseif(closed MATCHES "2>&-")
                set(error_wanted "")
            endif()
            if(NOT result STREQUAL wanted OR NOT output STREQUAL output_wanted OR NOT error STREQUAL error_wanted)
                fail("[${form}] with ${closed}: status ${result} (${wanted})\n${output}\nnot\n${output_wanted}\nmessages\n${error}")
            endif()
        endforeach()
    endforeach()

    # The progress line on a terminal: redrawn in place, cleared at the end,
    # never on a pipe or with --quiet.
    find_program(PYTHON3 python3)
    if(NOT PYTHON3)
        fail("the progress check needs python3 (cmake/packages.sh lists it)")
    endif()
    if(PYTHON3)
        file(WRITE ${WORK}/on-terminal.py [=[
import fcntl, os, pty, struct, subprocess, sys, termios
master, slave = pty.openpty()
# Wide enough for the build tree's longest name: the progress line is cut to the terminal's width.
fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 1000, 0, 0))
run = subprocess.Popen(sys.argv[2:], stdout=subprocess.DEVNULL, stderr=slave)
os.close(slave)
seen = b""
while True:
    try:
        piece = os.read(master, 4096)
    except OSError:
        break
    if not piece:
        break
    seen += piece
run.wait()
open(sys.argv[1], "wb").write(seen)
]=])
        string(ASCII 27 escape)
        set(clear "${escape}\\[K")
        foreach(quiet "" "--quiet")
            execute_process(COMMAND ${PYTHON3} ${WORK}/on-terminal.py ${WORK}/terminal.txt ${DVDTITLES} --map-only ${quiet} ${shelf}
                RESULT_VARIABLE failed TIMEOUT 120)
            file(READ ${WORK}/terminal.txt terminal)
            if(failed)
                fail("the run on a terminal failed: ${failed}")
            elseif(quiet STREQUAL "" AND NOT terminal MATCHES "^(dvdtitles: [^\n]*loop[^\n]*\r?\n)?\r\\[1/4\\] [^\n]*a-dvd.iso${clear}\r${clear}.*\r\\[4/4\\] [^\n]*sub/c.iso${clear}\r${clear}$")
                fail("the progress on a terminal:\n${terminal}")
            elseif(quiet STREQUAL "--quiet" AND NOT terminal MATCHES "^dvdtitles: [^\n]*loop[^\n]*\r?\n$")
                fail("--quiet on a terminal:\n${terminal}")
            endif()
        endforeach()
        dvdtitles(--map-only ${shelf})
        if(err MATCHES "\\[1/")
            fail("progress on a pipe: ${err}")
        endif()
    endif()

    # Each disc is written as soon as it is read: its output comes before
    # the next disc's file is opened.
    find_program(STRACE strace)
    if(NOT STRACE)
        fail("the streaming check needs strace (cmake/packages.sh lists it)")
    endif()
    if(STRACE)
        # LeakSanitizer cannot run under ptrace.
        execute_process(COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 ${STRACE} -f -s 512 -e trace=write,openat -o ${WORK}/trace.txt
            ${DVDTITLES} --map-only --jsonl ${a} ${c} OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE status)
        file(READ ${WORK}/trace.txt trace)
        string(FIND "${trace}" "write(1, \"{\\\"path\\\":\\\"${a}" written)
        string(FIND "${trace}" "sub/c.iso\", O_RDONLY" opened)
        if(NOT status EQUAL 0 OR written LESS 0 OR opened LESS 0 OR NOT written LESS opened)
            fail("the first disc's output was not written before the second disc was read: ${written} ${opened}\n${trace}")
        endif()
    endif()
endif()
