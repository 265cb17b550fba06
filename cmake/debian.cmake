# Debian packages, through CPack's DEB generator, in Debian's usual split:
# a package per library named after its soname, the -dev package, the
# program and the Python package. Included by the top-level CMakeLists.txt
# before its install rules, on Linux when titlemap is the top-level project.
#
# A package is built as Debian builds one: for the prefix /usr, where
# GNUInstallDirs gives the multiarch folder lib/<triplet>. So the target
# package-deb configures and builds a tree of its own, build/<preset>/deb,
# with TITLEMAP_DEBIAN_PACKAGES on, and runs cpack there; the packages land
# in build/<preset>/debian. An ordinary build's own install layout is left
# as it is.

option(TITLEMAP_DEBIAN_PACKAGES "This tree makes the Debian packages (package-deb configures it)" OFF)
set(TITLEMAP_DEB_MAINTAINER "titlemap authors <titlemap-authors@example.org>" CACHE STRING
    "The Maintainer of the Debian packages")

if(NOT TITLEMAP_DEBIAN_PACKAGES)
    set(TITLEMAP_DEB_TREE ${PROJECT_BINARY_DIR}/deb)
    set(TITLEMAP_DEB_PACKAGES ${PROJECT_BINARY_DIR}/debian)
    # Compiled with the flags that Debian builds its own packages with
    # (dpkg-dev's dpkg-buildflags), every hardening feature on.
    find_program(TITLEMAP_DPKG_BUILDFLAGS dpkg-buildflags)
    set(deb_flags "")
    if(TITLEMAP_DPKG_BUILDFLAGS)
        foreach(flags CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
            execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${TITLEMAP_DPKG_BUILDFLAGS} --get ${flags} OUTPUT_VARIABLE ${flags}
                OUTPUT_STRIP_TRAILING_WHITESPACE WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
        endforeach()
        set(deb_flags "-DCMAKE_C_FLAGS=${CPPFLAGS} ${CFLAGS}" "-DCMAKE_CXX_FLAGS=${CPPFLAGS} ${CXXFLAGS}"
            "-DCMAKE_EXE_LINKER_FLAGS=${LDFLAGS}" "-DCMAKE_SHARED_LINKER_FLAGS=${LDFLAGS}")
    endif()
    # The packages' own tree is a release build whatever this one is (a
    # sanitized library is no library to ship); cpack writes afresh into
    # the packages' folder, so that no package of an older version stays.
    add_custom_target(package-deb
        COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${TITLEMAP_DEB_TREE} -G ${CMAKE_GENERATOR}
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DTITLEMAP_DEBIAN_PACKAGES=ON
            -DTITLEMAP_BUILD_TESTS=OFF -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
            -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} "-DTITLEMAP_DEB_MAINTAINER=${TITLEMAP_DEB_MAINTAINER}"
            ${deb_flags}
        COMMAND ${CMAKE_COMMAND} --build ${TITLEMAP_DEB_TREE}
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${TITLEMAP_DEB_PACKAGES}
        COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${TITLEMAP_DEB_TREE}/CPackConfig.cmake
            -B ${TITLEMAP_DEB_PACKAGES}
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${TITLEMAP_DEB_PACKAGES}/_CPack_Packages
        WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
        USES_TERMINAL VERBATIM
        COMMENT "Making the Debian packages in ${TITLEMAP_DEB_PACKAGES}")
    return()
endif()

if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr" OR NOT CMAKE_INSTALL_LIBDIR STREQUAL "lib/${CMAKE_LIBRARY_ARCHITECTURE}")
    message(FATAL_ERROR "the Debian packages install to /usr and lib/<multiarch>, not to "
        "${CMAKE_INSTALL_PREFIX} and ${CMAKE_INSTALL_LIBDIR}: build them with the target package-deb")
endif()
find_program(TITLEMAP_GZIP gzip REQUIRED)

# Debian's revision of the project's one version.
set(TITLEMAP_DEB_VERSION ${PROJECT_VERSION}-1)
set(TITLEMAP_DEB_FILES ${PROJECT_BINARY_DIR}/debian-files)
file(MAKE_DIRECTORY ${TITLEMAP_DEB_FILES})

# Every package's /usr/share/doc/<package>/: copyright, in Debian's
# machine-readable form with LICENSE's words, and the changelog, gzipped
# with neither name nor time inside (-9n) as Debian's tools do. The
# changelog's date honours SOURCE_DATE_EPOCH.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
set(license_text "")
set(after_copyright OFF)
foreach(line IN LISTS license_lines)
    if(after_copyright)
        if(line STREQUAL "")
            string(APPEND license_text " .\n")
        else()
            string(APPEND license_text " ${line}\n")
        endif()
    elseif(line MATCHES "^Copyright ")
        set(after_copyright ON)
    endif()
endforeach()
string(REGEX REPLACE "^( \\.\n)+" "" license_text "${license_text}")
string(REGEX REPLACE "^Copyright (\\([cC]\\) )?" "" copyright_holder "${TITLEMAP_COPYRIGHT}")
file(WRITE ${TITLEMAP_DEB_FILES}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Upstream-Contact: ${TITLEMAP_DEB_MAINTAINER}

Files: *
Copyright: ${copyright_holder}
License: Expat

License: Expat
${license_text}")
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${TITLEMAP_DEB_FILES}/changelog.Debian
"${PROJECT_NAME} (${TITLEMAP_DEB_VERSION}) unstable; urgency=medium

  * Version ${PROJECT_VERSION}, packaged from the project's own build.

 -- ${TITLEMAP_DEB_MAINTAINER}  ${changelog_date}
")
execute_process(COMMAND ${TITLEMAP_GZIP} -9nf ${TITLEMAP_DEB_FILES}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
# Manual pages ship compressed the same way.
configure_file(${TITLEMAP_MANUAL_PAGE} ${TITLEMAP_DEB_FILES}/dvdtitles.1 COPYONLY)
execute_process(COMMAND ${TITLEMAP_GZIP} -9nf ${TITLEMAP_DEB_FILES}/dvdtitles.1 COMMAND_ERROR_IS_FATAL ANY)
set(TITLEMAP_MANUAL_PAGE ${TITLEMAP_DEB_FILES}/dvdtitles.1.gz)

# The packages by component; the names of the libraries' packages follow
# their sonames (libdvdtitles.so.N is libdvdtitlesN), as Debian's policy has it.
get_target_property(titlemap_soversion titlemap SOVERSION)
get_target_property(dvdtitles_soversion libdvdtitles SOVERSION)
set(TITLEMAP_DEB_COMPONENTS libtitlemap libdvdtitles dev program python)
set(deb_package_libtitlemap libtitlemap${titlemap_soversion})
set(deb_package_libdvdtitles libdvdtitles${dvdtitles_soversion})
set(deb_package_dev libdvdtitles-dev)
set(deb_package_program dvdtitles)
set(deb_package_python python3-dvdtitles)
foreach(component IN LISTS TITLEMAP_DEB_COMPONENTS)
    install(FILES ${TITLEMAP_DEB_FILES}/copyright ${TITLEMAP_DEB_FILES}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${deb_package_${component}}
        COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# The Python package where Debian's python3 looks, loading the system's
# libdvdtitles by its soname.
set(python_package lib/python3/dist-packages/dvdtitles)
file(GLOB python_sources ${PROJECT_SOURCE_DIR}/python/dvdtitles/*.py ${PROJECT_SOURCE_DIR}/python/dvdtitles/py.typed)
file(READ ${PROJECT_SOURCE_DIR}/python/dvdtitles/_version.py.in version_source)
string(REPLACE "@PROJECT_VERSION@" "${PROJECT_VERSION}" version_source "${version_source}")
string(REPLACE "@DVDTITLES_LIBRARY_FILE@" "$<TARGET_SONAME_FILE_NAME:libdvdtitles>" version_source "${version_source}")
file(GENERATE OUTPUT ${TITLEMAP_DEB_FILES}/python/_version.py CONTENT "${version_source}")
install(FILES ${python_sources} ${TITLEMAP_DEB_FILES}/python/_version.py DESTINATION ${python_package}
    COMPONENT python EXCLUDE_FROM_ALL)
# Byte-compiled on install and cleaned on removal, as dh_python3 does, so
# that Python writes no cache of its own that a purge would leave behind.
file(WRITE ${TITLEMAP_DEB_FILES}/python/postinst "#!/bin/sh
set -e
if command -v py3compile >/dev/null 2>&1; then
	py3compile -p ${deb_package_python}
fi
")
file(WRITE ${TITLEMAP_DEB_FILES}/python/prerm "#!/bin/sh
set -e
if command -v py3clean >/dev/null 2>&1; then
	py3clean -p ${deb_package_python}
else
	dpkg -L ${deb_package_python} | sed -En -e '/^(.*)\\/(.+)\\.py\$/s,,rm \"\\1/__pycache__/\\2\".*,e'
	find /usr/lib/python3/dist-packages/dvdtitles -type d -name __pycache__ -empty -print0 | xargs --null --no-run-if-empty rmdir
fi
")
# A library in the loader's folders has ldconfig run by libc's trigger.
file(WRITE ${TITLEMAP_DEB_FILES}/triggers "activate-noawait ldconfig\n")

set(CPACK_DEB_COMPONENT_INSTALL ON)
# CPack puts the project's summary before each package's description unless
# the summary is its own default; each description's first line is its
# package's summary instead.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_COMPONENTS_ALL ${TITLEMAP_DEB_COMPONENTS})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TITLEMAP_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE ${PROJECT_NAME})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
foreach(component IN LISTS TITLEMAP_DEB_COMPONENTS)
    string(TOUPPER ${component} upper)
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${deb_package_${component}})
endforeach()
set(same_version "(= ${TITLEMAP_DEB_VERSION})")

set(CPACK_DEBIAN_LIBTITLEMAP_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBTITLEMAP_PACKAGE_CONTROL_EXTRA ${TITLEMAP_DEB_FILES}/triggers)
set(CPACK_COMPONENT_LIBTITLEMAP_DESCRIPTION "DVD-Video title map reader library
libtitlemap reads the video manager information file (VIDEO_TS.IFO) of a
DVD-Video disc and gives a host program the disc's title map: for every
title, in order, the title set that holds it and the title's number within
that set. Programs that rip, catalogue or play discs use it to find where
each title lives.
.
This package holds the shared library, libtitlemap.so.${titlemap_soversion}.")

set(CPACK_DEBIAN_LIBDVDTITLES_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBDVDTITLES_PACKAGE_CONTROL_EXTRA ${TITLEMAP_DEB_FILES}/triggers)
set(CPACK_COMPONENT_LIBDVDTITLES_DESCRIPTION "DVD-Video disc reader library
libdvdtitles reads a DVD-Video disc, its folder, or a disc image (UDF or
ISO 9660) and says what each title is: its length, chapters, angles,
picture and audio and subtitle streams, through typed C calls or as the
JSON that the program dvdtitles prints. It prints nothing, and any number
of threads may open discs at once.
.
This package holds the shared library, libdvdtitles.so.${dvdtitles_soversion}.")

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "${deb_package_libtitlemap} ${same_version}, ${deb_package_libdvdtitles} ${same_version}")
set(CPACK_COMPONENT_DEV_DESCRIPTION "DVD-Video title map and disc reader libraries - development files
libtitlemap gives a DVD-Video disc's title map; libdvdtitles says what each
title of a disc, a disc folder or a disc image is.
.
This package holds what a program needs to be built against them: the
headers titlemap.h and dvdtitles.h, the libraries' development links,
titlemap.pc and dvdtitles.pc for pkg-config, and the CMake packages for
find_package(titlemap) and find_package(dvdtitles).")

set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION video)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "Tells what each title of a DVD-Video disc is
dvdtitles reads a DVD-Video disc, its folder, a disc image (UDF or ISO
9660) or a shelf of them, and prints every title's length, chapters,
angles, picture and audio and subtitle streams, and the main feature, as a
table, JSON, JSON Lines or CSV.
.
This package holds the program, its manual page and its bash completion.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any, ${deb_package_libdvdtitles} ${same_version}")
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
    ${TITLEMAP_DEB_FILES}/python/postinst ${TITLEMAP_DEB_FILES}/python/prerm)
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "Python 3 package for reading DVD-Video discs
The package dvdtitles reads a DVD-Video disc, its folder or a disc image and
gives its titles, their lengths, chapters, angles, picture and streams, and
the main feature, as Python objects or as JSON, CSV and text.
.
It calls the system's libdvdtitles through ctypes.")
