# Installs the build into a fresh prefix, builds hosts against the package
# and runs them on DISC: find_package, and pkg-config on Linux; on Windows
# mingw's -ltitlemap and a host built for the MSVC ABI and linked by lld-link
# against titlemap.lib. On Windows it then unpacks the ZIP and runs its
# dvdtitles.exe.
#
#   cmake -DBUILD=dir -DWORK=dir -DSOURCE=consumer-dir -DDISC=dir -DCOMPILER=cc
#         [-DFLAGS=flags] [-DEMULATOR=wine]
#         [-DTOOLCHAIN=file -DZIP=name -DMSVC_HOST=dir -DMSVC_TARGET=triple
#          -DCLANG=clang -DLLD_LINK=lld-link -DDLLTOOL=llvm-dlltool -DMACHINE=i386|i386:x86-64]
#         -P package_test.cmake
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
if(MSVC_TARGET)
    # Windows looks for the DLL beside the program.
    set(linked ${WORK}/linked)
    file(MAKE_DIRECTORY ${linked})
    file(COPY ${prefix}/bin/titlemap.dll DESTINATION ${linked})

    # mingw, naming the library as -ltitlemap.
    run(${COMPILER} ${SOURCE}/consumer.c -I${prefix}/include -L${prefix}/lib -ltitlemap -static
        -o ${linked}/mingw-consumer.exe)
    list(APPEND hosts ${linked}/mingw-consumer.exe)

    # As Visual Studio builds a host: the MSVC ABI, an MSVC-style linker
    # (which applies /SAFESEH to 32-bit programs) and the shipped titlemap.lib.
    set(link_flags /nologo /subsystem:console /entry:hostMain /nodefaultlib)
    if(MACHINE STREQUAL "i386")
        list(APPEND link_flags /machine:x86 /safeseh)
    else()
        list(APPEND link_flags /machine:x64)
    endif()
    run(${CLANG} --target=${MSVC_TARGET} -ffreestanding -fno-builtin -O1 -Wall -Werror
        -I${prefix}/include -c ${MSVC_HOST}/host.c -o ${linked}/msvc-host.obj)
    # The .def names the 32-bit stdcall symbols; 64-bit code has one
    # convention and no decoration.
    file(READ ${MSVC_HOST}/kernel32.def kernel32)
    if(NOT MACHINE STREQUAL "i386")
        string(REGEX REPLACE "@[0-9]+" "" kernel32 "${kernel32}")
    endif()
    file(WRITE ${linked}/kernel32.def "${kernel32}")
    run(${DLLTOOL} -m ${MACHINE} -k -d ${linked}/kernel32.def -l ${linked}/kernel32.lib)
    run(${LLD_LINK} ${link_flags} ${linked}/msvc-host.obj ${linked}/kernel32.lib ${prefix}/lib/titlemap.lib
        /out:${linked}/msvc-host.exe)
    list(APPEND hosts ${linked}/msvc-host.exe)
else()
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

if(ZIP)
    # The ZIP that Windows users download, unpacked as they unpack it.
    run(cpack --config ${BUILD}/CPackConfig.cmake -B ${WORK}/zip)
    set(zip ${WORK}/zip/${ZIP})
    if(NOT EXISTS ${zip})
        file(GLOB made ${WORK}/zip/*.zip)
        message(FATAL_ERROR "cpack made [${made}], not ${ZIP}")
    endif()
    set(unpacked ${WORK}/unpacked)
    file(MAKE_DIRECTORY ${unpacked})
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE failed)
    string(REGEX REPLACE "\\.zip$" "" top "${ZIP}")
    foreach(file bin/titlemap.dll bin/dvdtitles.exe lib/titlemap.lib lib/titlemap.def include/titlemap.h README.txt)
        if(failed OR NOT EXISTS ${unpacked}/${top}/${file})
            message(FATAL_ERROR "${zip} lacks ${top}/${file}")
        endif()
    endforeach()
    execute_process(COMMAND ${EMULATOR} ${unpacked}/${top}/bin/dvdtitles.exe --json ${DISC}
        OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE failed)
    string(JSON titles ERROR_VARIABLE bad GET "${output}" 0 titles)
    set(listed "")
    if(NOT bad)
        string(JSON count LENGTH "${titles}")
        math(EXPR last "${count} - 1")
        foreach(i RANGE ${last})
            string(JSON set GET "${titles}" ${i} titleSet)
            string(JSON number GET "${titles}" ${i} titleNumber)
            string(APPEND listed "${set}.${number}\n")
        endforeach()
    endif()
    if(failed OR NOT listed STREQUAL expected)
        message(FATAL_ERROR "the unpacked dvdtitles.exe printed\n${output}${error}(status ${failed})")
    endif()
    message(STATUS "${zip} holds a working build")
endif()
