# run(COMMAND...): runs a command, and fails the script with its output
# when it fails. Included by the packaging scripts.
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(failed)
        message(FATAL_ERROR "${ARGN} failed:\n${output}")
    endif()
endfunction()
