# Disc images in both output forms: IMAGES holds those that genisoimage and
# make_images wrote, DISC is the sample they were made from, FIXTURES the
# real discs, FIXTURE_DISCS their names, separated by commas.
include(${CMAKE_CURRENT_LIST_DIR}/common.cmake)

expected_rows(${DISC} wanted)

# The map of `image` in both output forms, read from `inside` (the
# file's name as the image spells it); `messages` must match stderr.
# The volume name that the heading shows in brackets and JSON as "label":
# genisoimage's default, the builder's ISO 9660 one, or none (the builder's
# UDF names no logical volume).
function(expect_image_map image inside rows messages)
    set(label "")
    if(image MATCHES "(-dvd|-iso9660|Образ)\\.iso$")
        set(label CDROM)
    elseif(image MATCHES "(bridge-bad-udf|iso9660-only)\\.iso$")
        set(label TESTDISC)
    endif()
    set(named "${image}")
    if(label)
        set(named "${image} [${label}]")
    endif()
    # An image cut short before its title sets gives the map, but not their
    # details (status 10); the caller sets `map_status` for it.
    if(NOT DEFINED map_status)
        set(map_status 0)
    endif()
    dvdtitles("${image}")
    expect_status(${map_status} "${image}")
    table_rows("${out}" "${named}: ${inside}" got)
    list(LENGTH rows count)
    set(noun titles)
    if(count EQUAL 1)
        set(noun title)
    endif()
    # The heading may name the main feature, or say there is none, and the regions after the count.
    string(FIND "${out}" "${named}: ${inside}: ${count} ${noun}\n" heading)
    if(heading LESS 0)
        string(FIND "${out}" "${named}: ${inside}: ${count} ${noun}, " heading)
    endif()
    if(NOT got STREQUAL rows OR heading LESS 0)
        fail("the table of ${image}: [${got}], not [${rows}] from ${inside}\n${out}")
    endif()
    if(NOT err MATCHES "${messages}")
        fail("${image}: messages\n${err}\ndo not match\n${messages}")
    endif()
    dvdtitles(--json "${image}")
    expect_status(${map_status} "--json ${image}")
    json_rows("${out}" 0 got)
    read_json(given GET "${out}" 0 path)
    read_json(shown GET "${out}" 0 image)
    read_json(file GET "${out}" 0 file)
    string(JSON shown_label ERROR_VARIABLE unlabelled GET "${out}" 0 label)
    if(unlabelled)
        set(shown_label "")
    endif()
    string(JSON backup ERROR_VARIABLE none GET "${out}" 0 backup)
    if(none)
        set(backup "absent")
    endif()
    set(wanted_backup absent)
    if(inside MATCHES "BUP$")
        set(wanted_backup ON)
    endif()
    if(NOT got STREQUAL rows OR NOT given STREQUAL image OR NOT shown STREQUAL image OR NOT file STREQUAL inside
       OR NOT backup STREQUAL wanted_backup OR NOT shown_label STREQUAL label)
        fail("--json ${image}: [${given}] [${shown}] [${file}] backup [${backup}] label [${shown_label}] [${got}], not [${rows}] from ${inside} [${label}]\n${out}")
    endif()
endfunction()

function(expect_image_failure image wanted pattern)
    foreach(form IN ITEMS "" "--json")
        dvdtitles(${form} "${image}")
        expect_status(${wanted} "[${form} ${image}]")
        if(NOT err MATCHES "${pattern}")
            fail("[${form} ${image}]: messages\n${err}\ndo not match\n${pattern}")
        endif()
        if(form STREQUAL "--json")
            json_rows("${out}" 0 got)
            string(JSON status ERROR_VARIABLE none GET "${out}" 0 status)
            if(NOT got STREQUAL "none" OR none OR NOT status EQUAL wanted)
                fail("[--json ${image}]: printed ${out}")
            endif()
        elseif(NOT out STREQUAL "")
            fail("[${image}]: printed ${out}")
        endif()
    endforeach()
endfunction()

# What genisoimage makes: UDF beside ISO 9660 (-dvd-video), and ISO 9660 alone.
foreach(image sample-dvd.iso sample-iso9660.iso)
    expect_image_map(${IMAGES}/${image} "VIDEO_TS/VIDEO_TS.IFO" "${wanted}" "^$")
endforeach()
string(REPLACE "," ";" FIXTURE_DISCS "${FIXTURE_DISCS}")
foreach(disc IN LISTS FIXTURE_DISCS)
    if(EXISTS ${FIXTURES}/${disc}/expected.json AND EXISTS ${IMAGES}/${disc}-dvd.iso)
        expected_rows(${FIXTURES}/${disc} rows)
        expect_image_map(${IMAGES}/${disc}-dvd.iso "VIDEO_TS/VIDEO_TS.IFO" "${rows}" "^$")
    elseif(EXISTS ${FIXTURES}/${disc}/expected.json)
        fail("no image of ${disc} in ${IMAGES}")
    endif()
endforeach()

# What the builder makes and no tool will.
foreach(image udf-only ad-chain embedded reserve past-4gib)
    expect_image_map(${IMAGES}/${image}.iso "VIDEO_TS/VIDEO_TS.IFO" "${wanted}" "^$")
endforeach()
expect_image_map(${IMAGES}/lower-case.iso "video_ts/video_ts.ifo" "${wanted}" "^$")

# A name beyond code page 1252.
set(named "${WORK}/映像 Образ.iso")
configure_file(${IMAGES}/sample-dvd.iso "${named}" COPYONLY)
expect_image_map("${named}" "VIDEO_TS/VIDEO_TS.IFO" "${wanted}" "^$")
file(REMOVE "${named}")

# Cut short inside VIDEO_TS.IFO: never a map of zeros, but the backup's,
# and the cut said; of cut (11) and details incomplete (10), 11.
set(map_status 11)
expect_image_map(${IMAGES}/cut-in-ifo.iso "VIDEO_TS/VIDEO_TS.BUP" "${wanted}"
    "^dvdtitles: [^\n]*cut-in-ifo.iso: the disc image cannot be read: [^\n]*VIDEO_TS/VIDEO_TS.IFO[^\n]*; reading its backup copy [^\n]*cut-in-ifo.iso: VIDEO_TS/VIDEO_TS.BUP\ndvdtitles: [^\n]*cut-in-ifo.iso: the image ends at sector 273, but its file system records 288\n(dvdtitles: [^\n]*cut-in-ifo.iso: VIDEO_TS/VTS_0[12]_0.(IFO|BUP): the disc image ends inside it\n)+$")
unset(map_status)

# Cut short after its information files: every detail read, the cut said
# once on standard error, in JSON ("imageCut" after the present keys) and in
# the summary, status 11; a failure of another PATH comes first. A sound
# image, and one longer than its volume, are never cut.
foreach(image sample-dvd sample-iso9660)
    file(SIZE ${IMAGES}/${image}.iso size)
    math(EXPR sectors "${size} / 2048")
    math(EXPR kept "${sectors} - 3")
    math(EXPR bytes "${kept} * 2048")
    configure_file(${IMAGES}/${image}.iso ${WORK}/${image}-cut.iso COPYONLY)
    configure_file(${IMAGES}/${image}.iso ${WORK}/${image}-padded.iso COPYONLY)
    file(APPEND ${WORK}/${image}-padded.iso "past the volume's end")
    execute_process(COMMAND truncate -s ${bytes} ${WORK}/${image}-cut.iso RESULT_VARIABLE failed)
    if(failed)
        fail("cannot cut ${image}.iso")
    endif()
    set(cut "${WORK}/${image}-cut.iso")
    set(said "dvdtitles: ${cut}: the image ends at sector ${kept}, but its file system records ${sectors}\n")
    dvdtitles(--json ${cut} ${WORK}/${image}-padded.iso)
    expect_status(11 "--json ${image}-cut.iso")
    string(JSON sectorsGiven ERROR_VARIABLE none GET "${out}" 0 imageCut sectors)
    string(JSON recorded ERROR_VARIABLE none GET "${out}" 0 imageCut recorded)
    string(JSON padded ERROR_VARIABLE absent GET "${out}" 1 imageCut)
    string(JSON error ERROR_VARIABLE whole_details GET "${out}" 0 titles 0 detailsError)
    if(none OR NOT sectorsGiven EQUAL kept OR NOT recorded EQUAL sectors OR NOT absent OR NOT whole_details
       OR NOT err STREQUAL "${said}" OR NOT out MATCHES "\"titles\": \\[.*\\],\n    \"imageCut\": {\n      \"sectors\": ${kept},\n      \"recorded\": ${sectors}\n    },\n    \"regions\": \\[[^]]*\\],\n    \"providerId\": null,\n    \"discId\": \"[0-9a-f]+\"\n  },")
        fail("--json ${image}-cut.iso:\n${out}\nmessages\n${err}")
    endif()
    dvdtitles(--summary ${cut})
    if(NOT status EQUAL 11 OR NOT out MATCHES "^${cut} \\[CDROM\\]: 5 titles, main feature [^\n]*, cut\n$" OR NOT err STREQUAL "${said}")
        fail("--summary ${image}-cut.iso: ${status}\n${out}\nmessages\n${err}")
    endif()
    dvdtitles(--map-only ${cut} ${WORK}/no-such.iso)
    expect_status(3 "a cut image and a missing one")
endforeach()
expect_image_failure(${IMAGES}/cut-in-both.iso 8
    "^dvdtitles: [^\n]*cut-in-both.iso: the disc image cannot be read: [^\n]*; reading its backup copy [^\n]*\ndvdtitles: [^\n]*cut-in-both.iso: the disc image cannot be read: [^\n]*; its backup copy could not be used either\n$")
foreach(image loop bad-tag partition-map)
    expect_image_failure(${IMAGES}/${image}.iso 8
        "^dvdtitles: [^\n]*${image}.iso: the disc image cannot be read: [^\n]+\n$")
endforeach()

# UDF beside ISO 9660, its UDF side damaged: the map of its ISO 9660 side,
# said once on standard error and in JSON ("fileSystem" after "file").
set(bridge ${IMAGES}/bridge-bad-udf.iso)
set(fallback "^dvdtitles: [^\n]*bridge-bad-udf.iso: the UDF file system cannot be read \\(the CRC of the file entry of VIDEO_TS does not match\\); reading its ISO 9660 file system\n$")
expect_image_map(${bridge} "VIDEO_TS/VIDEO_TS.IFO" "${wanted}" "${fallback}")
dvdtitles(--json ${bridge} ${IMAGES}/sample-dvd.iso)
expect_status(0 "--json ${bridge} and a sound image")
string(JSON fileSystem ERROR_VARIABLE none GET "${out}" 0 fileSystem)
string(JSON sound ERROR_VARIABLE absent GET "${out}" 1 fileSystem)
# string(JSON) does not keep the order of members: the text does.
if(NOT fileSystem STREQUAL "iso9660" OR NOT out MATCHES "\"file\": \"VIDEO_TS/VIDEO_TS.IFO\",[ \n]*\"fileSystem\"" OR NOT absent
   OR NOT err MATCHES "${fallback}")
    fail("--json ${bridge}: [${fileSystem}], on a sound image [${sound}]\n${out}\nmessages\n${err}")
endif()

# A data disc: a file system without VIDEO_TS.
file(REMOVE_RECURSE ${WORK}/data)
file(WRITE ${WORK}/data/notes.txt "no video here\n")
execute_process(COMMAND genisoimage -quiet -o ${WORK}/data.iso ${WORK}/data RESULT_VARIABLE failed)
if(failed)
    fail("genisoimage could not make a data disc")
endif()
expect_image_failure(${WORK}/data.iso 4
    "^dvdtitles: [^\n]*data.iso is a disc image without VIDEO_TS/VIDEO_TS.IFO\n$")
