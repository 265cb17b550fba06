# Makes the fuzzers' seed folders afresh and the folders they write into.
# FILES, separated by commas, are added to the seeds as they are.
string(REPLACE "," ";" FILES "${FILES}")
foreach(name start reader)
    file(REMOVE_RECURSE ${SEEDS}/${name})
    file(MAKE_DIRECTORY ${SEEDS}/${name} ${CORPUS}/${name} ${ARTIFACTS}/${name})
endforeach()
execute_process(COMMAND ${MAKE_SEEDS} ${SEEDS}/start ${SEEDS}/reader ${FILES} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "make_seeds failed")
endif()
file(GLOB made ${SEEDS}/start/*)
list(LENGTH made count)
message(STATUS "${count} seeds for each target")
