# Brings the release build's dvdtitles up to date (the release preset's, in
# BINARY): the program whose JSON the page's results are held against. The
# preset is configured here only where it has not been; where ./test.sh has
# built it already, there is nothing to do.
#   cmake -DSOURCE=dir -DBINARY=dir -P native_dvdtitles.cmake
set(failed 0)
if(NOT EXISTS ${BINARY}/CMakeCache.txt)
    execute_process(COMMAND ${CMAKE_COMMAND} --preset release WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE failed)
endif()
if(failed EQUAL 0)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target dvdtitles RESULT_VARIABLE failed)
endif()
if(NOT failed EQUAL 0)
    message(FATAL_ERROR "the release build's dvdtitles did not build in ${BINARY}")
endif()
