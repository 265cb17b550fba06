# A drive letter alone ("q:" or "Q:") names the drive's root, not the
# drive's current folder: a drive of wine's prefix (WINEPREFIX) made for a
# copy of DISC under LETTER, read by dvdtitles from a folder of that drive
# that holds no disc, then taken away again. "q:." stays the current folder.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

set(prefix "$ENV{WINEPREFIX}")
if(prefix STREQUAL "" OR NOT IS_DIRECTORY "${prefix}/dosdevices")
    message("SKIPPED: no wine prefix with dosdevices in WINEPREFIX")
    return()
endif()
set(drive "${prefix}/dosdevices/${LETTER}:")
if(EXISTS "${drive}" OR IS_SYMLINK "${drive}")
    message("SKIPPED: drive ${LETTER}: is taken in ${prefix}")
    return()
endif()

set(root ${WORK}/drive-letter)
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${root})
file(COPY ${DISC}/VIDEO_TS DESTINATION ${root})
file(MAKE_DIRECTORY ${root}/elsewhere)
file(CREATE_LINK ${root} "${drive}" RESULT made SYMBOLIC)
if(NOT made EQUAL 0)
    message("SKIPPED: cannot make drive ${LETTER}: in ${prefix}: ${made}")
    return()
endif()

# dvdtitles run in `folder`, which wine names on the drive made.
function(dvdtitles_in folder)
    execute_process(COMMAND ${EMULATOR} ${DVDTITLES} ${ARGN} TIMEOUT 120 WORKING_DIRECTORY ${folder}
        OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE result)
    string(REPLACE "\\\\" "/" output "${output}")
    set(out "${output}" PARENT_SCOPE)
    set(err "${error}" PARENT_SCOPE)
    set(status "${result}" PARENT_SCOPE)
endfunction()

expected_rows(${DISC} wanted)
string(TOUPPER ${LETTER} upper)
# Past a failure too, so that the drive is always taken away.
foreach(form ${LETTER}: ${upper}:)
    dvdtitles_in(${root}/elsewhere --json ${form})
    expect_status(0 "${form}")
    json_rows("${out}" 0 got)
    if(NOT got STREQUAL wanted)
        fail("${form}: [${got}], not [${wanted}]\nstderr: ${err}")
    endif()
    string(JSON file ERROR_VARIABLE none GET "${out}" 0 file)
    string(TOUPPER "${file}" file)
    if(NOT file STREQUAL "${upper}:/VIDEO_TS/VIDEO_TS.IFO")
        fail("${form}: the map came from ${file}, not the drive's root")
    endif()
endforeach()

# The drive's current folder, which holds no disc: so the run sees the drive.
dvdtitles_in(${root}/elsewhere ${LETTER}:.)
expect_status(4 "${LETTER}:.")

file(REMOVE "${drive}")
if(EXISTS "${drive}" OR IS_SYMLINK "${drive}")
    fail("drive ${LETTER}: could not be taken away")
endif()
