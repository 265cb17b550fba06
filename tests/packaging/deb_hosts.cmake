# Hosts built against the Debian packages as installed in /usr, found the
# way a user's build finds them: pkg-config and find_package with no path
# given, and the libraries loaded through the loader's cache alone (no
# rpath), which the packages' ldconfig trigger keeps. Each host of titlemap
# prints the header's version, then the map of DISC; each host of
# libdvdtitles (dvdt_host.c) prints what the typed calls give of DISC and of
# IMAGE, held against the installed dvdtitles' JSON. Run by
# deb_install_test.sh while the packages are installed; with
# -DSTAGE=libraries, while only the libraries' packages and the -dev package
# are: every host builds then, and titlemap's run, without the program.
#
#   cmake -DWORK=dir -DDISC=dir -DIMAGE=file.iso -DVERSION=x.y.z -DSOURCE=package_consumer-dir
#         -DDVDT_SOURCE=dvdt_consumer-dir -DCOMPILER=cc -DGENERATOR=generator [-DSTAGE=libraries]
#         -P deb_hosts.cmake
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/../support/run.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../support/expected_rows.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/dvdt_compare.cmake)
expected_rows(${DISC} rows)
list(JOIN rows "\n" rows)
set(expected_map "${VERSION} ${VERSION}\n${rows}\n")

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
unset(ENV{PKG_CONFIG_PATH})
unset(ENV{CMAKE_PREFIX_PATH})
unset(ENV{LD_LIBRARY_PATH})

foreach(package IN ITEMS titlemap dvdtitles)
    execute_process(COMMAND pkg-config --cflags --libs ${package} OUTPUT_VARIABLE flags
        RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed)
        message(FATAL_ERROR "pkg-config does not know the installed ${package}")
    endif()
    separate_arguments(${package}_flags UNIX_COMMAND "${flags}")
    message(STATUS "pkg-config --cflags --libs ${package}: ${flags}")
endforeach()
run(${COMPILER} ${SOURCE}/consumer.c ${titlemap_flags} -o ${WORK}/pkg-config-consumer)
run(${COMPILER} -std=c89 -pedantic-errors ${DVDT_SOURCE}/../dvdt_host.c ${dvdtitles_flags}
    -o ${WORK}/pkg-config-dvdt-host)
foreach(project IN ITEMS SOURCE DVDT_SOURCE)
    run(${CMAKE_COMMAND} -S ${${project}} -B ${WORK}/cmake-${project} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_C_COMPILER=${COMPILER})
    run(${CMAKE_COMMAND} --build ${WORK}/cmake-${project})
endforeach()

foreach(host IN ITEMS ${WORK}/pkg-config-consumer ${WORK}/cmake-SOURCE/consumer)
    execute_process(COMMAND ${host} ${DISC}/VIDEO_TS/VIDEO_TS.IFO
        OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE failed)
    if(failed OR NOT output STREQUAL expected_map)
        message(FATAL_ERROR "${host} printed\n${output}${error}(status ${failed}), not\n${expected_map}")
    endif()
    message(STATUS "${host}: the map of ${DISC}")
endforeach()
if(STAGE STREQUAL "libraries")
    message(STATUS "every host builds against the libraries' packages alone")
    return()
endif()
foreach(host IN ITEMS ${WORK}/pkg-config-dvdt-host ${WORK}/cmake-DVDT_SOURCE/dvdt_host)
    foreach(path IN ITEMS ${DISC} ${IMAGE})
        expect_dvdt_host(${host} /usr/bin/dvdtitles ${path})
    endforeach()
endforeach()
