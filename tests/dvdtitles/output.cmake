# DISC's output: standard output and error in the order they were
# written, output that cannot be written, the backup said in JSON, and no
# advice to give the file just given.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(disc ${WORK}/output-disc)
copy_disc(${DISC} ${disc})
# Lines in the order they were written, standard output and error in one place.
execute_process(COMMAND ${EMULATOR} ${DVDTITLES} ${disc} ${WORK}/nothing-here ${disc}
    OUTPUT_VARIABLE merged ERROR_VARIABLE merged RESULT_VARIABLE status)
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
