# DISC's output: standard output and error in the order they were
# written, output that cannot be written, the backup said in JSON, and no
# advice to give the file just given.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(disc ${WORK}/output-disc)
copy_disc(${DISC} ${disc})
# Lines in the order they were written, standard output and error one pipe
# (two pipes, read by CMake as they come, may be read in either order).
execute_process(COMMAND sh -c "exec \"$0\" \"$@\" 2>&1" ${EMULATOR} ${DVDTITLES} ${disc} ${WORK}/nothing-here ${disc}
    OUTPUT_VARIABLE merged RESULT_VARIABLE status)
string(REPLACE "\r\n" "\n" merged "${merged}")
string(REPLACE "\\" "/" merged "${merged}")
if(NOT status EQUAL 3 OR NOT merged MATCHES
   "^[^\n]*VIDEO_TS.IFO: [0-9]+ titles[^\n]*\n([ t][^\n]*\n)*dvdtitles: no such file or folder: [^\n]*nothing-here\n\n[^\n]*VIDEO_TS.IFO: [0-9]+ titles[^\n]*\n")
    fail("standard output and error out of order (status ${status}):\n${merged}")
endif()

# Output that cannot be written is a failure of its own, in both forms.
if(EXISTS /dev/full)
    foreach(form IN ITEMS "" "--json")
        execute_process(COMMAND ${EMULATOR} ${DVDTITLES} ${form} ${disc}
            OUTPUT_FILE /dev/full ERROR_VARIABLE error RESULT_VARIABLE status)
        if(NOT status EQUAL 9 OR NOT error MATCHES "dvdtitles: cannot write the output")
            fail("[${form}] into a full disc: status ${status}, messages\n${error}")
        endif()
    endforeach()
endif()

# The backup copy, said in JSON too.
cut_after_first_block(${disc}/VIDEO_TS/VIDEO_TS.IFO)
dvdtitles(--json ${disc})
expect_status(0 "--json on a cut VIDEO_TS.IFO")
string(JSON backup ERROR_VARIABLE none GET "${out}" 0 backup)
if(none OR NOT backup)
    fail("--json on a cut VIDEO_TS.IFO does not say that the backup was read: ${out}")
endif()

# A VIDEO_TS.IFO of zeros: no advice to give the file just given.
file(REMOVE_RECURSE ${WORK}/zeroed)
copy_disc(${DISC} ${WORK}/zeroed)
file(REMOVE ${WORK}/zeroed/VIDEO_TS/VIDEO_TS.BUP)
execute_process(COMMAND truncate -s 0 ${WORK}/zeroed/VIDEO_TS/VIDEO_TS.IFO)
execute_process(COMMAND truncate -s 4096 ${WORK}/zeroed/VIDEO_TS/VIDEO_TS.IFO)
dvdtitles(${WORK}/zeroed/VIDEO_TS/VIDEO_TS.IFO)
expect_status(5 "a VIDEO_TS.IFO of zeros")
if(NOT err MATCHES "^dvdtitles: [^\n]*zeroed/VIDEO_TS/VIDEO_TS.IFO is neither a video manager's file nor a disc image \\(its first 12 bytes read \"[^\n]*\"\\)\n$")
    fail("a VIDEO_TS.IFO of zeros: messages\n${err}")
endif()

# CSV that a spreadsheet takes whole: a field it would run as a formula
# begins with ', a number stays one, and what could reach a terminal is
# escaped. PATHs relative to WORK, so that the names begin the fields.
function(csv_of what)
    execute_process(COMMAND ${EMULATOR} ${DVDTITLES} ${ARGN} WORKING_DIRECTORY ${WORK} TIMEOUT 120
        OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE result)
    string(REPLACE "\r\n" "\n" output "${output}")
    string(REPLACE "\\" "/" output "${output}")
    if(NOT result EQUAL 0)
        fail("${what}: status ${result}\n${error}")
    endif()
    set(out "${output}" PARENT_SCOPE)
endfunction()
foreach(name IN ITEMS "=HYPERLINK(1)" "@home" "-12")
    copy_disc(${DISC} "${WORK}/${name}")
endforeach()
csv_of("formulas" --csv --map-only -- "=HYPERLINK(1)" "@home" "-12")
if(NOT out MATCHES "\n'=HYPERLINK\\(1\\),,'=HYPERLINK\\(1\\)/VIDEO_TS/VIDEO_TS.IFO,1,1,1,0,\n"
   OR NOT out MATCHES "\n'@home,,'@home/VIDEO_TS/VIDEO_TS.IFO,1,1,1,0,\n"
   OR NOT out MATCHES "\n-12,,'-12/VIDEO_TS/VIDEO_TS.IFO,1,1,1,0,\n")
    fail("--csv of names that a spreadsheet would run:\n${out}")
endif()
csv_of("summary formulas" --csv --summary --map-only "=HYPERLINK(1)")
if(NOT out STREQUAL "path,label,titles,main_title,main_length,main_length_seconds,main_aspect,main_audio,main_subtitles,main_reason,disc_id,status,error\n'=HYPERLINK(1),,5,,,,,,,,,0,\n")
    fail("--csv --summary of a name that a spreadsheet would run:\n${out}")
endif()
if(NOT WINDOWS)
    # ESC, DEL and C1's CSI, which would reach a terminal raw.
    string(ASCII 27 escape)
    string(ASCII 127 delete)
    string(ASCII 194 155 csi)
    copy_disc(${DISC} "${WORK}/a${escape}[2Jb${delete}c${csi}d")
    csv_of("controls" --csv --map-only "a${escape}[2Jb${delete}c${csi}d")
    expect_utf8("${out}" "--csv of controls")
    if(NOT out MATCHES "\na/x1B\\[2Jb/x7Fc/xC2/x9Bd,,a/x1B\\[2Jb/x7Fc/xC2/x9Bd/VIDEO_TS/VIDEO_TS.IFO,1,1,1,0,\n")
        fail("--csv of controls:\n${out}")
    endif()
endif()
# Bidirectional controls (U+202E, U+2066, U+200F), which would show
# "cod.exe" as "exe.doc": their UTF-8 bytes as \xHH in the table, the
# summary and CSV, as a control character's; exactly in the JSON.
string(ASCII 226 128 174 right_to_left_override)
string(ASCII 226 129 166 left_to_right_isolate)
string(ASCII 226 128 143 right_to_left_mark)
set(bidi "b${right_to_left_override}cod.exe${left_to_right_isolate}${right_to_left_mark}")
set(bidi_escaped "b/xE2/x80/xAEcod.exe/xE2/x81/xA6/xE2/x80/x8F")
copy_disc(${DISC} "${WORK}/${bidi}")
csv_of("bidirectional controls, table" "${bidi}")
if(NOT out MATCHES "^${bidi_escaped}/VIDEO_TS/VIDEO_TS.IFO: 5 titles, ")
    fail("the table of bidirectional controls:\n${out}")
endif()
csv_of("bidirectional controls, summary" --summary "${bidi}")
if(NOT out MATCHES "^${bidi_escaped}: 5 titles, ")
    fail("--summary of bidirectional controls:\n${out}")
endif()
csv_of("bidirectional controls, CSV" --csv --map-only "${bidi}")
if(NOT out MATCHES "\n${bidi_escaped},,${bidi_escaped}/VIDEO_TS/VIDEO_TS.IFO,1,1,1,0,\n")
    fail("--csv of bidirectional controls:\n${out}")
endif()
csv_of("bidirectional controls, JSON" --jsonl --map-only "${bidi}")
string(JSON path GET "${out}" path)
if(NOT path STREQUAL "${bidi}")
    fail("--jsonl of bidirectional controls: the path is not given exactly:\n${out}")
endif()

# Every form gives the disc's own status.
dvdtitles(--jsonl ${disc})
read_json(disc_status GET "${out}" status)
if(NOT disc_status EQUAL 0)
    fail("--jsonl: no status 0 in ${out}")
endif()
