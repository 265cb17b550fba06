# Installs the build as users and packagers do and uses what was installed
# as host projects do, on DISC. Every host of titlemap prints the header's
# version, then the disc's map; every host of libdvdtitles (dvdt_host.c)
# prints what the typed calls give of DISC and of IMAGE, held against the
# installed dvdtitles' JSON for each.
#
# Linux: three layouts, each staged with DESTDIR: the build's own (lib), a
# build with CMAKE_INSTALL_LIBDIR=lib64, and one for the prefix /usr, where
# GNUInstallDirs picks lib/<multiarch>. In each the installed dvdtitles runs,
# a host builds through pkg-config and one through find_package, and both
# run again once the development symlink libtitlemap.so is gone, as in a
# runtime-only install. A lone copy of dvdtitles finds the library through
# the system's search.
#
# Windows: the install, with a find_package host, mingw's -ltitlemap and a
# host built for the MSVC ABI and linked by lld-link against titlemap.lib;
# then the ZIP, unpacked, with its dvdtitles.exe and a CMake project built
# by clang-cl that takes the package with find_package. Shipped binaries
# carry no debug sections.
#
#   cmake -DBUILD=dir -DWORK=dir -DSOURCE=consumer-dir -DDISC=dir -DVERSION=x.y.z
#         -DDVDT_SOURCE=dvdt-consumer-dir -DIMAGE=file.iso [-DDETAILS=dir] -DCOMPILER=cc [-DFLAGS=flags]
#         [-DEMULATOR=wine]
#     Linux:   -DPROJECT=source-dir -DGENERATOR=generator -DBUILD_TYPE=type
#              -DCXX_COMPILER=c++ [-DCXX_FLAGS=flags] [-DARCH=multiarch]
#     Windows: -DTOOLCHAIN=file -DZIP=name -DOBJDUMP=objdump -DMSVC_HOST=dir -DMSVC_CONSUMER=dir
#              -DMSVC_TARGET=triple -DCLANG=clang -DCLANG_CL=clang-cl -DLLD_LINK=lld-link
#              -DDLLTOOL=llvm-dlltool -DMACHINE=i386|i386:x86-64
#         -P package_test.cmake
#
# FLAGS are the build's own C flags: a sanitized library needs a sanitized host.
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/../support/run.cmake)

function(expect_files tree)
    foreach(file IN LISTS ARGN)
        if(NOT EXISTS ${tree}/${file})
            message(FATAL_ERROR "${tree} lacks ${file}")
        endif()
    endforeach()
endfunction()

# The map of the disc, a row a line, "title set.title number".
include(${CMAKE_CURRENT_LIST_DIR}/../support/expected_rows.cmake)
expected_rows(${DISC} rows)
list(JOIN rows "\n" rows)
string(APPEND rows "\n")

include(${CMAKE_CURRENT_LIST_DIR}/dvdt_compare.cmake)
set(DVDT_HOST_SOURCE ${DVDT_SOURCE}/../dvdt_host.c)

# A host of libdvdtitles, on the folder, on the image and on the discs of
# DETAILS that are present, whose streams have every kind and format.
file(GLOB dvdt_discs LIST_DIRECTORIES true ${DETAILS}/*)
list(FILTER dvdt_discs INCLUDE REGEX ".*/[^/.]+$")
set(dvdt_paths ${DISC} ${IMAGE})
foreach(disc IN LISTS dvdt_discs)
    if(IS_DIRECTORY ${disc}/VIDEO_TS)
        list(APPEND dvdt_paths ${disc})
    endif()
endforeach()
function(expect_dvdt_hosts dvdtitles)
    foreach(host IN LISTS ARGN)
        foreach(path IN LISTS dvdt_paths)
            expect_dvdt_host(${host} ${dvdtitles} ${path})
        endforeach()
    endforeach()
endfunction()

# A host built against the package: the header's version, then the map.
function(expect_host host)
    execute_process(COMMAND ${EMULATOR} ${host} ${DISC}/VIDEO_TS/VIDEO_TS.IFO
        OUTPUT_VARIABLE output ERROR_VARIABLE error RESULT_VARIABLE failed)
    string(REPLACE "\r\n" "\n" output "${output}")
    if(failed OR NOT output STREQUAL "${VERSION} ${VERSION}\n${rows}")
        message(FATAL_ERROR "${host} printed\n${output}${error}(status ${failed}), not\n${VERSION} ${VERSION}\n${rows}")
    endif()
    message(STATUS "${host}: the map of ${DISC}")
endfunction()

# dvdtitles as installed, finding the library by itself.
function(expect_dvdtitles program)
    execute_process(COMMAND ${EMULATOR} ${program} --json ${DISC} ${ARGN}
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
    if(failed OR NOT listed STREQUAL rows)
        message(FATAL_ERROR "${program} printed\n${output}${error}(status ${failed})")
    endif()
    message(STATUS "${program}: the map of ${DISC}")
endfunction()

# The binaries that users get have no debug sections.
function(expect_stripped)
    foreach(file IN LISTS ARGN)
        execute_process(COMMAND ${OBJDUMP} -h ${file} OUTPUT_VARIABLE sections RESULT_VARIABLE failed)
        string(REGEX MATCHALL "\\.debug_[a-z_]+" debug "${sections}")
        if(failed OR debug)
            message(FATAL_ERROR "${file} is not stripped: it has [${debug}]")
        endif()
        file(SIZE ${file} size)
        message(STATUS "${file}: stripped, ${size} bytes")
    endforeach()
endfunction()

# Text for Windows users ends its lines with CR LF, every one. Read as
# bytes, "0d 0a ": file(READ) as text drops each CR.
function(expect_crlf file)
    file(READ ${file} hex HEX)
    string(REGEX REPLACE "(..)" "\\1 " bytes "${hex}")
    string(REPLACE "0d 0a " "" bare "${bytes}")
    string(FIND "${bytes}" "0d 0a " crlf)
    string(FIND "${bare}" "0a " lf)
    if(crlf LESS 0 OR NOT lf LESS 0)
        message(FATAL_ERROR "${file} has lines that do not end in CR LF")
    endif()
endfunction()

# Which import library a Ninja build links, from its build.ninja.
function(expect_links build wanted unwanted)
    file(READ ${build}/build.ninja ninja)
    string(FIND "${ninja}" "${wanted}" at)
    string(FIND "${ninja}" "${unwanted}" wrong)
    if(at LESS 0 OR NOT wrong LESS 0)
        message(FATAL_ERROR "${build} does not link ${wanted} alone")
    endif()
endfunction()

file(REMOVE_RECURSE ${WORK})

if(NOT TOOLCHAIN)
    # A value of a build's cache.
    function(cached build name result)
        file(STRINGS ${build}/CMakeCache.txt line REGEX "^${name}:[A-Z]+=")
        string(REGEX REPLACE "^[^=]*=" "" value "${line}")
        set(${result} "${value}" PARENT_SCOPE)
    endfunction()

    # Installs `build` staged under WORK/name and uses what it installed.
    function(check_layout name build)
        set(root ${WORK}/${name}/root)
        run(${CMAKE_COMMAND} -E env DESTDIR=${root} ${CMAKE_COMMAND} --install ${build})
        cached(${build} CMAKE_INSTALL_PREFIX prefix)
        foreach(dir BINDIR LIBDIR INCLUDEDIR)
            cached(${build} CMAKE_INSTALL_${dir} ${dir})
            if(NOT IS_ABSOLUTE "${${dir}}")
                set(${dir} ${prefix}/${${dir}})
            endif()
            set(${dir} ${root}${${dir}})
        endforeach()
        expect_files(/ ${INCLUDEDIR}/titlemap.h ${INCLUDEDIR}/titlemap_version.h ${BINDIR}/dvdtitles
            ${LIBDIR}/libtitlemap.so.1 ${LIBDIR}/libtitlemap.so ${LIBDIR}/pkgconfig/titlemap.pc
            ${LIBDIR}/cmake/titlemap/titlemapConfig.cmake ${root}${prefix}/share/doc/titlemap/LICENSE
            ${INCLUDEDIR}/dvdtitles.h ${LIBDIR}/libdvdtitles.so.1 ${LIBDIR}/libdvdtitles.so
            ${LIBDIR}/pkgconfig/dvdtitles.pc ${LIBDIR}/cmake/dvdtitles/dvdtitlesConfig.cmake
            ${LIBDIR}/cmake/dvdtitles/dvdtitlesConfigVersion.cmake
            ${root}${prefix}/share/man/man1/dvdtitles.1 ${root}${prefix}/share/bash-completion/completions/dvdtitles)
        # The manual page is troff -man; the completion file defines dvdtitles' completion.
        file(STRINGS ${root}${prefix}/share/man/man1/dvdtitles.1 heading LIMIT_COUNT 1)
        if(NOT heading MATCHES "^\\.TH DVDTITLES 1 ")
            message(FATAL_ERROR "${name}: the manual page begins ${heading}")
        endif()
        find_program(GROFF groff)
        if(NOT GROFF)
            message(FATAL_ERROR "${name}: checking the manual page needs groff (Debian's groff-base)")
        endif()
        if(GROFF)
            execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${root}${prefix}/share/man/man1/dvdtitles.1
                ERROR_VARIABLE complaints RESULT_VARIABLE failed)
            if(failed OR complaints)
                message(FATAL_ERROR "${name}: groff finds fault with the manual page: ${complaints}")
            endif()
        endif()
        execute_process(COMMAND bash -c "source \"$1\" && complete -p dvdtitles" bash
            ${root}${prefix}/share/bash-completion/completions/dvdtitles
            OUTPUT_VARIABLE completion RESULT_VARIABLE failed)
        if(failed OR NOT completion MATCHES "-F _dvdtitles dvdtitles")
            message(FATAL_ERROR "${name}: the completion file does not complete dvdtitles: ${completion}")
        endif()

        # pkg-config, as a Makefile-built host uses it: every folder it names exists.
        set(ENV{PKG_CONFIG_PATH} ${LIBDIR}/pkgconfig)
        separate_arguments(c_flags UNIX_COMMAND "${FLAGS}")
        foreach(package IN ITEMS titlemap dvdtitles)
            execute_process(COMMAND pkg-config --cflags --libs ${package} OUTPUT_VARIABLE flags
                RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
            if(failed)
                message(FATAL_ERROR "pkg-config does not know ${package} in ${LIBDIR}/pkgconfig")
            endif()
            separate_arguments(flags UNIX_COMMAND "${flags}")
            foreach(flag IN LISTS flags)
                if(flag MATCHES "^-[IL](.*)")
                    if(NOT IS_DIRECTORY "${CMAKE_MATCH_1}")
                        message(FATAL_ERROR "${name}: pkg-config names ${flag}, which is no folder")
                    endif()
                endif()
            endforeach()
            set(${package}_flags ${flags})
        endforeach()
        set(pkg_config_host ${WORK}/${name}/pkg-config-consumer)
        run(${COMPILER} ${SOURCE}/consumer.c ${c_flags} ${titlemap_flags} -Wl,-rpath,${LIBDIR} -o ${pkg_config_host})
        set(pkg_config_dvdt_host ${WORK}/${name}/pkg-config-dvdt-host)
        run(${COMPILER} -std=c89 -pedantic-errors ${DVDT_HOST_SOURCE} ${c_flags} ${dvdtitles_flags}
            -Wl,-rpath,${LIBDIR} -o ${pkg_config_dvdt_host})

        # find_package, from the staged prefix. CMake on Debian does not look
        # in lib64, so that folder's cmake/ is named as well.
        set(cmake_host ${WORK}/${name}/consumer)
        set(ENV{CMAKE_PREFIX_PATH} "${root}${prefix}:${LIBDIR}/cmake")
        run(${CMAKE_COMMAND} -S ${SOURCE} -B ${cmake_host} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
            -DCMAKE_C_COMPILER=${COMPILER} "-DCMAKE_C_FLAGS=${FLAGS}")
        run(${CMAKE_COMMAND} --build ${cmake_host})
        set(cmake_dvdt_host ${WORK}/${name}/dvdt-consumer)
        run(${CMAKE_COMMAND} -S ${DVDT_SOURCE} -B ${cmake_dvdt_host} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
            -DCMAKE_C_COMPILER=${COMPILER} "-DCMAKE_C_FLAGS=${FLAGS}")
        run(${CMAKE_COMMAND} --build ${cmake_dvdt_host})

        foreach(development_link IN ITEMS present removed)
            if(development_link STREQUAL "removed")
                file(REMOVE ${LIBDIR}/libtitlemap.so ${LIBDIR}/libdvdtitles.so)
                message(STATUS "${name}: without libtitlemap.so and libdvdtitles.so")
            endif()
            expect_dvdtitles(${BINDIR}/dvdtitles)
            expect_host(${pkg_config_host})
            expect_host(${cmake_host}/consumer)
            expect_dvdt_hosts(${BINDIR}/dvdtitles ${pkg_config_dvdt_host} ${cmake_dvdt_host}/dvdt_host)
        endforeach()
        set(LIBDIR ${LIBDIR} PARENT_SCOPE)
        set(BINDIR ${BINDIR} PARENT_SCOPE)
    endfunction()

    # Another build of the sources, with the library and dvdtitles alone.
    function(build_layout name)
        set(build ${WORK}/${name}/build)
        run(${CMAKE_COMMAND} -S ${PROJECT} -B ${build} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
            -DCMAKE_C_COMPILER=${COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
            "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" -DTITLEMAP_BUILD_TESTS=OFF ${ARGN})
        run(${CMAKE_COMMAND} --build ${build})
    endfunction()

    check_layout(lib ${BUILD})
    # The third place dvdtitles looks: the system's search, here LD_LIBRARY_PATH.
    set(lone ${WORK}/lone/bin)
    file(MAKE_DIRECTORY ${lone})
    file(COPY ${BINDIR}/dvdtitles DESTINATION ${lone})
    set(ENV{LD_LIBRARY_PATH} ${LIBDIR})
    expect_dvdtitles(${lone}/dvdtitles)
    unset(ENV{LD_LIBRARY_PATH})

    build_layout(lib64 -DCMAKE_INSTALL_LIBDIR=lib64)
    check_layout(lib64 ${WORK}/lib64/build)

    build_layout(usr -DCMAKE_INSTALL_PREFIX=/usr)
    cached(${WORK}/usr/build CMAKE_INSTALL_LIBDIR usr_libdir)
    if(ARCH AND NOT usr_libdir STREQUAL "lib/${ARCH}")
        message(FATAL_ERROR "GNUInstallDirs chose ${usr_libdir} for /usr, not lib/${ARCH}")
    endif()
    check_layout(usr ${WORK}/usr/build)
    return()
endif()

set(prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
expect_files(${prefix} include/titlemap.h include/titlemap_version.h bin/titlemap.dll bin/dvdtitles.exe
    lib/titlemap.lib lib/libtitlemap.dll.a lib/cmake/titlemap/titlemapConfig.cmake README.txt LICENSE.txt
    include/dvdtitles.h bin/dvdtitles.dll lib/dvdtitles.lib lib/dvdtitles.def lib/libdvdtitles.dll.a
    lib/cmake/dvdtitles/dvdtitlesConfig.cmake)
expect_stripped(${prefix}/bin/titlemap.dll ${prefix}/bin/dvdtitles.exe ${prefix}/bin/dvdtitles.dll)
expect_dvdtitles(${prefix}/bin/dvdtitles.exe)

# find_package with mingw: the target names mingw's import library.
set(cmake_host ${WORK}/consumer)
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${cmake_host} -G Ninja -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_C_FLAGS=${FLAGS}" -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
run(${CMAKE_COMMAND} --build ${cmake_host})
expect_links(${cmake_host} lib/libtitlemap.dll.a lib/titlemap.lib)
expect_host(${cmake_host}/consumer.exe)
set(cmake_dvdt_host ${WORK}/dvdt-consumer)
run(${CMAKE_COMMAND} -S ${DVDT_SOURCE} -B ${cmake_dvdt_host} -G Ninja -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS=${FLAGS}" -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
run(${CMAKE_COMMAND} --build ${cmake_dvdt_host})
expect_links(${cmake_dvdt_host} lib/libdvdtitles.dll.a lib/dvdtitles.lib)
expect_dvdt_hosts(${prefix}/bin/dvdtitles.exe ${cmake_dvdt_host}/dvdt_host.exe)

# Windows looks for the DLL beside the program.
set(linked ${WORK}/linked)
file(MAKE_DIRECTORY ${linked})
file(COPY ${prefix}/bin/titlemap.dll ${prefix}/bin/dvdtitles.dll DESTINATION ${linked})

# mingw, naming the library as -ltitlemap, and -ldvdtitles.
run(${COMPILER} ${SOURCE}/consumer.c -I${prefix}/include -L${prefix}/lib -ltitlemap -static
    -o ${linked}/mingw-consumer.exe)
expect_host(${linked}/mingw-consumer.exe)
run(${COMPILER} -std=c89 -pedantic-errors ${DVDT_HOST_SOURCE} -I${prefix}/include -L${prefix}/lib -ldvdtitles -static
    -o ${linked}/mingw-dvdt-host.exe)
expect_dvdt_hosts(${prefix}/bin/dvdtitles.exe ${linked}/mingw-dvdt-host.exe)

# As Visual Studio links a host: the MSVC ABI, an MSVC-style linker (which
# applies /SAFESEH to 32-bit programs) and the shipped titlemap.lib.
set(link_flags /nologo /subsystem:console /entry:mainCRTStartup /nodefaultlib)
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
expect_host(${linked}/msvc-host.exe)
run(${CLANG} --target=${MSVC_TARGET} -ffreestanding -fno-builtin -O1 -Wall -Wextra -Werror -DDVDT_HOST_FREESTANDING
    -I${prefix}/include -c ${DVDT_HOST_SOURCE} -o ${linked}/msvc-dvdt-host.obj)
run(${LLD_LINK} ${link_flags} ${linked}/msvc-dvdt-host.obj ${linked}/kernel32.lib ${prefix}/lib/dvdtitles.lib
    /out:${linked}/msvc-dvdt-host.exe)
expect_dvdt_hosts(${prefix}/bin/dvdtitles.exe ${linked}/msvc-dvdt-host.exe)

# The ZIP that Windows users download, unpacked as they unpack it.
run(cpack --config ${BUILD}/CPackConfig.cmake -B ${WORK}/zip)
set(zip ${WORK}/zip/${ZIP})
if(NOT EXISTS ${zip})
    file(GLOB made ${WORK}/zip/*.zip)
    message(FATAL_ERROR "cpack made [${made}], not ${ZIP}")
endif()
set(unpacked ${WORK}/unpacked)
file(MAKE_DIRECTORY ${unpacked})
run(${CMAKE_COMMAND} -E chdir ${unpacked} ${CMAKE_COMMAND} -E tar xf ${zip})
string(REGEX REPLACE "\\.zip$" "" top "${ZIP}")
set(top ${unpacked}/${top})
expect_files(${top} bin/titlemap.dll bin/dvdtitles.exe lib/titlemap.lib lib/titlemap.def lib/libtitlemap.dll.a
    include/titlemap.h include/titlemap_version.h lib/cmake/titlemap/titlemapConfig.cmake README.txt LICENSE.txt
    bin/dvdtitles.dll lib/dvdtitles.lib lib/dvdtitles.def lib/libdvdtitles.dll.a include/dvdtitles.h
    lib/cmake/dvdtitles/dvdtitlesConfig.cmake)
expect_crlf(${top}/README.txt)
expect_crlf(${top}/LICENSE.txt)
expect_stripped(${top}/bin/titlemap.dll ${top}/bin/dvdtitles.exe ${top}/bin/dvdtitles.dll)
expect_dvdtitles(${top}/bin/dvdtitles.exe)

# A Visual Studio project takes the ZIP with find_package: clang-cl and
# lld-link, and titlemap.lib as the target's import library.
set(msvc_host ${WORK}/msvc-consumer)
run(${CMAKE_COMMAND} -S ${MSVC_CONSUMER} -B ${msvc_host} -G Ninja -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_TOOLCHAIN_FILE=${MSVC_CONSUMER}/clang-cl.cmake -DTITLEMAP_MSVC_TARGET=${MSVC_TARGET}
    -DTITLEMAP_CLANG_CL=${CLANG_CL} -DTITLEMAP_LLD_LINK=${LLD_LINK}
    -DCMAKE_PREFIX_PATH=${top} -DTITLEMAP_KERNEL32=${linked}/kernel32.lib)
run(${CMAKE_COMMAND} --build ${msvc_host})
expect_links(${msvc_host} lib/titlemap.lib lib/libtitlemap.dll.a)
expect_host(${msvc_host}/msvc_host.exe)
expect_links(${msvc_host} lib/dvdtitles.lib lib/libdvdtitles.dll.a)
expect_dvdt_hosts(${top}/bin/dvdtitles.exe ${msvc_host}/msvc_dvdt_host.exe)
message(STATUS "${zip} holds a working build")
