# Builds dvdtitles natively, optimised, in BINARY: the program whose JSON
# the page's results are held against.
#   cmake -DSOURCE=dir -DBINARY=dir -P native_dvdtitles.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G Ninja -DCMAKE_BUILD_TYPE=Release
        -DTITLEMAP_BUILD_TESTS=OFF
    RESULT_VARIABLE failed)
if(NOT failed)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target dvdtitles --parallel 8 RESULT_VARIABLE failed)
endif()
if(failed)
    message(FATAL_ERROR "the native dvdtitles did not build in ${BINARY}")
endif()
