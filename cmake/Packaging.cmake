# SPDX-License-Identifier: MIT
# CPack settings: a Debian package, an RPM package and a plain tarball of
# what `cmake --install` puts under its prefix (a zip on Windows), and the
# source archive of the tracked files.

# Whoever publishes the packages sets these two: the maintainer named in the
# packages and their changelogs, and the home page they link.
set(VHCAT_MAINTAINER "vhcat maintainers <maintainers@users.noreply.c-seed-a5929097.example>"
    CACHE STRING "Maintainer named in the packages: Name <address>")
set(VHCAT_HOMEPAGE "https://c-seed-a5929097.example/vhcat"
    CACHE STRING "Home page named in the packages")

# The packages' version: the project's for a release, and for a tree whose
# NEWS opens with an Unreleased section a snapshot, VERSION.rTIME.gHASH of
# its commit's time and hash (docs/packaging.md, "Versions"), which sorts
# after VERSION and before the next release in dpkg, rpm and pacman. A
# source archive carries both in SourceDate.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/SourceDate.cmake)
find_package(Git QUIET)
file(STRINGS ${PROJECT_SOURCE_DIR}/NEWS news_top LIMIT_COUNT 1)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/NEWS)
set(VHCAT_PACKAGE_VERSION ${PROJECT_VERSION})
set(VHCAT_SNAPSHOT_DATE)
if(news_top STREQUAL "Unreleased")
    set(commit)
    if(GIT_EXECUTABLE)
        execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" rev-parse --show-toplevel
            OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
        file(REAL_PATH "${PROJECT_SOURCE_DIR}" source)
    endif()
    if(GIT_EXECUTABLE AND NOT failed AND top STREQUAL source)
        execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" -c core.abbrev=12
            log -1 --format=%ct.%h OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE)
        # A new commit configures again.
        execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" rev-parse
            --path-format=absolute --git-path logs/HEAD OUTPUT_VARIABLE head_log
            OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(EXISTS "${head_log}")
            set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${head_log}")
        endif()
    elseif(VHCAT_SOURCE_EPOCH MATCHES "^[0-9]+$" AND VHCAT_SOURCE_COMMIT MATCHES "^[0-9a-f]+$")
        set(commit ${VHCAT_SOURCE_EPOCH}.${VHCAT_SOURCE_COMMIT})
    endif()
    if(commit MATCHES "^([0-9]+)[.]([0-9a-f]+)$")
        set(VHCAT_PACKAGE_VERSION ${PROJECT_VERSION}.r${CMAKE_MATCH_1}.g${CMAKE_MATCH_2})
        # The commit's date, for the changelogs' entries of the snapshot:
        # string(TIMESTAMP) gives the time of SOURCE_DATE_EPOCH.
        set(saved "$ENV{SOURCE_DATE_EPOCH}")
        set(ENV{SOURCE_DATE_EPOCH} ${CMAKE_MATCH_1})
        string(TIMESTAMP VHCAT_SNAPSHOT_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
        string(TIMESTAMP VHCAT_SNAPSHOT_RPM_DATE "%a %b %d %Y" UTC)
        set(ENV{SOURCE_DATE_EPOCH} "${saved}")
    else()
        set(VHCAT_PACKAGE_VERSION ${PROJECT_VERSION}.r0)
        message(WARNING "NEWS opens with Unreleased, and this tree is neither a git checkout nor "
            "a source archive: its packages are named ${VHCAT_PACKAGE_VERSION}")
    endif()
endif()
set(CPACK_PACKAGE_VERSION ${VHCAT_PACKAGE_VERSION})

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "vhcat developers")
set(CPACK_PACKAGE_CONTACT "${VHCAT_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "${VHCAT_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Debian wants the lines of the long description shorter than 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "vcat writes its input files to standard output one after another, byte for
byte. hcat prints its input files side by side as the columns of a plain-text
table, each column padded with spaces to its file's widest line. Both read
every input into memory before writing, take a lone hyphen for standard input
and have no options.")
if(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR DEB TGZ)
    # rpmbuild makes the RPM package; without it cpack would fail whole. A
    # cross build makes none, since rpmbuild would name the building
    # machine's architecture.
    find_program(RPMBUILD_EXECUTABLE rpmbuild)
    if(CMAKE_CROSSCOMPILING)
        message(STATUS "A cross build makes no RPM package")
    elseif(RPMBUILD_EXECUTABLE)
        list(APPEND CPACK_GENERATOR RPM)
    else()
        message(STATUS "Without rpmbuild, cpack makes no RPM package")
    endif()
endif()
# A cross build packs programs for the target, not for the building machine,
# whose architecture CPack would otherwise name: Debian's name for the target
# of each of its cross compilers, which also tells the tarballs apart.
set(debian_architectures aarch64-linux-gnu=arm64 arm-linux-gnueabihf=armhf
    arm-linux-gnueabi=armel i686-linux-gnu=i386 mips64el-linux-gnuabi64=mips64el
    powerpc64le-linux-gnu=ppc64el riscv64-linux-gnu=riscv64 s390x-linux-gnu=s390x)
if(CMAKE_CROSSCOMPILING AND VHCAT_TARGET_TRIPLET)
    list(FILTER debian_architectures INCLUDE REGEX "^${VHCAT_TARGET_TRIPLET}=")
    if(debian_architectures)
        string(REGEX REPLACE ".*=" "" CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${debian_architectures})
        set(CPACK_SYSTEM_NAME Linux-${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
    endif()
endif()
set(CPACK_STRIP_FILES ON)

# The time stamp of every packed file: the last commit's time, which a
# source archive carries in SourceDate.cmake; see CPackOptions.cmake.in.
# cpack packs the commit that configure named.
set(CPACK_VHCAT_PACKAGE_VERSION ${VHCAT_PACKAGE_VERSION})
set(CPACK_VHCAT_GIT "${GIT_EXECUTABLE}")
set(CPACK_VHCAT_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_VHCAT_SOURCE_EPOCH "${VHCAT_SOURCE_EPOCH}")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackOptions.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/CPackOptions.cmake.in ${CPACK_PROJECT_CONFIG_FILE} @ONLY)
# cpack makes some directories itself, under the umask of the build; this
# script sets the modes of everything packed. The second one writes again
# what cpack leaves to the building machine in the packages it made.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CPackModes.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/CPackNormalise.cmake)
set(CPACK_OBJCOPY ${CMAKE_OBJCOPY})

# The files of a Debian package (copyright, changelog, lintian overrides)
# are a component of their own that only the package installs; the licence,
# which the copyright file repeats, goes everywhere else.
set(all_files "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
set(CPACK_DEB_PROJECTS "${all_files};${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")
set(CPACK_ARCHIVE_PROJECTS "${all_files};${PROJECT_BINARY_DIR};${PROJECT_NAME};licence;/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps names the shared libraries the programs need: none when
# they are static. Without dpkg-dev cpack warns and makes the package
# without dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps knows the target's C library only on a machine of its
# architecture: a cross build that links it depends on the version of
# Debian's cross C library that it was linked with.
if(CMAKE_CROSSCOMPILING AND VHCAT_SHARED_LIBC AND CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    execute_process(COMMAND dpkg-query -W -f=\${Version}
        libc6-${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}-cross
        OUTPUT_VARIABLE libc_version ERROR_QUIET)
    string(REGEX MATCH "^[0-9]+[.][0-9]+" libc_version "${libc_version}")
    if(libc_version)
        set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${libc_version})")
    else()
        message(WARNING "No version of libc6-${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}-cross: "
            "the package does not name the C library that it needs")
    endif()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/StaticBuiltUsing.cmake)

# The RPM package: its changelog is made from NEWS, the licence is marked
# as such, and the directories that the system owns stay the system's.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
# Its description is the README's opening paragraph, without the markup.
file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
string(REGEX MATCH "\n\n([^\n]+(\n[^\n]+)*)" readme "${readme}")
string(REPLACE "`" "" CPACK_RPM_PACKAGE_DESCRIPTION "${CMAKE_MATCH_1}")
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(rpm_prefix /usr)
set(CPACK_RPM_USER_FILELIST "%license ${rpm_prefix}/${CMAKE_INSTALL_DOCDIR}/LICENSE")
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION ${rpm_prefix}/${CMAKE_INSTALL_MANDIR}
    ${rpm_prefix}/${CMAKE_INSTALL_MANDIR}/man1)
include(${CMAKE_CURRENT_LIST_DIR}/RpmChangelog.cmake)
if(VHCAT_SNAPSHOT_DATE)
    rpm_changelog(${PROJECT_SOURCE_DIR}/NEWS ${PROJECT_BINARY_DIR}/rpm-changelog
        ${VHCAT_PACKAGE_VERSION} "${VHCAT_SNAPSHOT_RPM_DATE}")
else()
    rpm_changelog(${PROJECT_SOURCE_DIR}/NEWS ${PROJECT_BINARY_DIR}/rpm-changelog)
endif()
set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/rpm-changelog)
# rpmbuild stamps the files it packs no later than SOURCE_DATE_EPOCH, which
# CPackOptions.cmake sets, and takes that time for the build's own; it adds
# no links of its own under /usr/lib/.build-id.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${VHCAT_MAINTAINER}
%define clamp_mtime_to_source_date_epoch 1
%define use_source_date_epoch_as_buildtime 1
%define _buildhost reproducible
%define _build_id_links none")

# The source archive: the tracked files of the commit under one top folder,
# written by git archive (SourceArchive.cmake), as cpack's own source
# packages would take whatever else lies in the checkout. cpack leaves a
# description of the project, vhcat-VERSION.json, beside the archive.
find_program(XZ_EXECUTABLE xz)
set(CPACK_SOURCE_GENERATOR External)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${VHCAT_PACKAGE_VERSION})
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/SourceArchive.cmake)
set(CPACK_VHCAT_XZ "${XZ_EXECUTABLE}")

include(CPack)
