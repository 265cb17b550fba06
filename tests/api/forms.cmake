# dvdt_format against dvdtitles: each form, with each of its options, of
# every PATH given, printed by forms_host through the calls alone and by
# dvdtitles, must be the same bytes (on Windows, where dvdtitles' standard
# output is in text mode, once its CRLF is taken as dvdt_format's LF).
# -DHOST= -DDVDTITLES= -DEMULATOR= -DWINDOWS= -DPATHS=a,b,... -DDETAILS=the details fixtures
# -DMAKE_KIND_DISCS= -DWORK=a folder for its discs, which hold every kind of title
string(REPLACE "," ";" paths "${PATHS}")
file(REMOVE_RECURSE ${WORK}/kind-discs)
execute_process(COMMAND ${EMULATOR} ${MAKE_KIND_DISCS} ${WORK}/kind-discs RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "make_kind_discs failed")
endif()
file(GLOB kind_discs LIST_DIRECTORIES true "${WORK}/kind-discs/*")
list(SORT kind_discs)
list(APPEND paths ${kind_discs})
# The discs whose details the real discs' suite knows, each a folder.
file(GLOB detail_discs LIST_DIRECTORIES true "${DETAILS}/*")
foreach(disc IN LISTS detail_discs)
    if(IS_DIRECTORY "${disc}")
        list(APPEND paths "${disc}")
    endif()
endforeach()
set(failures "")
# FORM SHOW MIN_LENGTH_MS MAP_ONLY, and dvdtitles' options for the same.
# The kind bits: 16 feature, 32 episode, 64 playAll, 128 duplicate, 256
# decoy, 512 extra; 1008 all six, which leave out the titles without one.
set(cases
    "1 48 0 0|--kind feature,episode"
    "1 1011 0 0|--chapters --streams --kind feature,episode,playAll,duplicate,decoy,extra"
    "1 772 0 0|--main-only --kind decoy,extra"
    "2 48 0 0|--summary --kind feature,episode"
    "3 384 0 0|--csv --kind duplicate,decoy"
    "3 576 60500 0|--csv --kind extra,playAll --min-length 60.5"
    "4 48 0 0|--csv --summary --kind feature,episode"
    "5 96 0 0|--json --kind episode,playAll"
    "5 16 3600000 0|--json --kind feature --min-length 1:00:00"
    "1 0 0 0|"
    "1 3 0 0|--chapters --streams"
    "1 4 0 0|--main-only"
    "1 0 3600000 0|--min-length 1:00:00"
    "1 0 0 1|--map-only"
    "2 0 0 0|--summary"
    "3 0 0 0|--csv"
    "3 4 0 0|--csv --main-only"
    "3 0 60500 0|--csv --min-length 60.5"
    "3 0 0 1|--csv --map-only"
    "4 0 0 0|--csv --summary"
    "5 0 0 0|--json"
    "5 4 0 0|--json --main-only"
    "5 0 0 1|--json --map-only")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" parts "${case}")
    list(GET parts 0 arguments)
    list(LENGTH parts count)
    set(options "")
    if(count GREATER 1)
        list(GET parts 1 options)
    endif()
    separate_arguments(arguments)
    separate_arguments(options)
    execute_process(COMMAND ${EMULATOR} ${HOST} ${arguments} ${paths} TIMEOUT 300
        OUTPUT_VARIABLE from_host ERROR_VARIABLE host_error RESULT_VARIABLE host_result)
    execute_process(COMMAND ${EMULATOR} ${DVDTITLES} --quiet ${options} -- ${paths} TIMEOUT 300
        OUTPUT_VARIABLE from_program ERROR_QUIET)
    if(WINDOWS)
        string(REPLACE "\r\n" "\n" from_program "${from_program}")
        string(REPLACE "\r\n" "\n" from_host "${from_host}")
    endif()
    if(NOT host_result EQUAL 0)
        string(APPEND failures "forms_host ${arguments}: status ${host_result}\n${host_error}\n")
    elseif(NOT from_host STREQUAL from_program)
        string(APPEND failures "dvdtitles ${options} and dvdt_format (${arguments}) differ:\n--- dvdtitles\n"
            "${from_program}\n--- dvdt_format\n${from_host}\n")
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "${failures}")
endif()
list(LENGTH paths count)
list(LENGTH cases forms)
message(STATUS "dvdt_format gave dvdtitles' bytes in ${forms} forms of ${count} PATHs")
