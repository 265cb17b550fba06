# Installs the build into a fresh prefix, builds a host against the package
# (find_package, and pkg-config on Linux) and runs it on DISC.
#
#   cmake -DBUILD=dir -DWORK=dir -DSOURCE=consumer-dir -DDISC=dir
#         [-DTOOLCHAIN=file] [-DEMULATOR=wine] [-DCOMPILER=cc] [-DFLAGS=flags] -P package_test.cmake
#
# FLAGS are the build's own C flags: a sanitized library needs a sanitized host.
cmake_minimum_required(VERSION 3.21)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(failed)
        message(FATAL_ERROR "${ARGN} failed:\n${output}")
    endif()
endfunction()

set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})

foreach(file include/titlemap.h bin/dvdtitles${SUFFIX} lib/cmake/titlemap/titlemapConfig.cmake)
    if(NOT EXISTS ${prefix}/${file})
        message(FATAL_ERROR "the install lacks ${file}")
    endif()
endforeach()

# The installed dvdtitles finds the installed library by itself.
execute_process(COMMAND ${EMULATOR} ${prefix}/bin/dvdtitles${SUFFIX} ${DISC} RESULT_VARIABLE failed
    OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(failed)
    message(FATAL_ERROR "the installed dvdtitles failed:\n${output}")
endif()

set(configure ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/consumer -G Ninja -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS=${FLAGS}")
if(TOOLCHAIN)
    list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
run(${configure})
run(${CMAKE_COMMAND} --build ${WORK}/consumer)

file(READ ${DISC}/expected.json json)
string(JSON titles GET "${json}" titles)
string(JSON count LENGTH "${titles}")
math(EXPR last "${count} - 1")
set(expected "")
foreach(i RANGE ${last})
    string(JSON set GET "${titles}" ${i} 0)
    string(JSON number GET "${titles}" ${i} 1)
    string(APPEND expected "${set}.${number}\n")
endforeach()

set(hosts ${WORK}/consumer/consumer${SUFFIX})
if(COMPILER)
    # pkg-config: what a Makefile-built host would use.
    set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
    execute_process(COMMAND pkg-config --cflags --libs titlemap OUTPUT_VARIABLE flags RESULT_VARIABLE failed
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed)
        message(FATAL_ERROR "pkg-config does not know titlemap")
    endif()
    separate_arguments(flags UNIX_COMMAND "${FLAGS} ${flags}")
    run(${COMPILER} ${SOURCE}/consumer.c ${flags} -Wl,-rpath,${prefix}/lib -o ${WORK}/pkg-config-consumer)
    list(APPEND hosts ${WORK}/pkg-config-consumer)
endif()

foreach(host IN LISTS hosts)
    execute_process(COMMAND ${EMULATOR} ${host} ${DISC}/VIDEO_TS/VIDEO_TS.IFO
        OUTPUT_VARIABLE output RESULT_VARIABLE failed)
    string(REPLACE "\r\n" "\n" output "${output}")
    if(failed OR NOT output STREQUAL expected)
        message(FATAL_ERROR "${host} printed\n${output}(status ${failed}), not\n${expected}")
    endif()
    message(STATUS "${host}: the map of ${DISC}")
endforeach()

if(PACK)
    # The ZIP that Windows users download.
    run(cpack --config ${BUILD}/CPackConfig.cmake -B ${WORK}/zip)
    file(GLOB zip ${WORK}/zip/*.zip)
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zip} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
    foreach(file bin/titlemap.dll bin/dvdtitles.exe lib/titlemap.lib include/titlemap.h README.txt)
        if(failed OR NOT listing MATCHES "/${file}\n")
            message(FATAL_ERROR "${zip} lacks ${file}:\n${listing}")
        endif()
    endforeach()
    message(STATUS "${zip} holds the Windows build")
endif()
