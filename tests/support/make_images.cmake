# Makes the disc images that the tests read, afresh, in OUT:
#   sample-dvd.iso      the sample disc in SAMPLE, UDF 1.02 with ISO 9660
#   sample-iso9660.iso  the same in ISO 9660 alone
#   DISC-dvd.iso        each real disc of DISCS (names, separated by commas)
#                       that FIXTURES holds, UDF 1.02 with ISO 9660
#   DISC-dvd.iso        each disc with known details in DETAILS, the same
#   and the builder's images of the sample, by MAKE_IMAGES (run through EMULATOR).
#
#   cmake -DGENISOIMAGE=exe -DMAKE_IMAGES=exe [-DEMULATOR=wine] -DSAMPLE=dir
#         -DFIXTURES=dir -DDISCS=a,b -DDETAILS=dir -DOUT=dir -P make_images.cmake
cmake_minimum_required(VERSION 3.21)

file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})

# UDF with ISO 9660 as a DVD is laid out (-dvd-video). genisoimage refuses
# that for a disc whose information files lack the sizes it checks (none of
# the discs here: the sample's record them too); -udf makes the same two file
# systems without the DVD layout.
function(dvd_image folder image)
    execute_process(COMMAND ${GENISOIMAGE} -quiet -input-charset utf-8 -dvd-video -o ${OUT}/${image} ${folder}
        RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
    if(failed)
        execute_process(COMMAND ${GENISOIMAGE} -quiet -input-charset utf-8 -udf -o ${OUT}/${image} ${folder}
            RESULT_VARIABLE failed)
    endif()
    if(failed)
        message(FATAL_ERROR "genisoimage could not image ${folder}")
    endif()
endfunction()

dvd_image(${SAMPLE} sample-dvd.iso)
execute_process(COMMAND ${GENISOIMAGE} -quiet -input-charset utf-8 -o ${OUT}/sample-iso9660.iso ${SAMPLE}
    RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "genisoimage could not image ${SAMPLE} in ISO 9660")
endif()

string(REPLACE "," ";" DISCS "${DISCS}")
foreach(disc ${DISCS})
    if(EXISTS ${FIXTURES}/${disc}/VIDEO_TS)
        dvd_image(${FIXTURES}/${disc} ${disc}-dvd.iso)
    endif()
endforeach()

# The discs with known details (DETAILS, each folder with
# expected-details.json), as DISC-dvd.iso too.
file(GLOB details_discs LIST_DIRECTORIES true ${DETAILS}/*)
foreach(disc ${details_discs})
    if(EXISTS ${disc}/expected-details.json AND EXISTS ${disc}/VIDEO_TS)
        get_filename_component(name ${disc} NAME)
        dvd_image(${disc} ${name}-dvd.iso)
    endif()
endforeach()

execute_process(COMMAND ${EMULATOR} ${MAKE_IMAGES} ${SAMPLE}/VIDEO_TS ${OUT} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "make_images failed")
endif()
file(GLOB made ${OUT}/*.iso)
list(LENGTH made count)
message(STATUS "${count} disc images in ${OUT}")
