# SPDX-License-Identifier: MIT
# CPack settings: a Debian package and a plain tarball of what
# `cmake --install` puts under its prefix.
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "vhcat developers")
set(CPACK_PACKAGE_CONTACT "vhcat maintainers <maintainers@users.noreply.c-seed-a5929097.example>"
    CACHE STRING "Maintainer named in the packages")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Debian wants the lines of the long description shorter than 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "vcat writes its input files to standard output one after another, byte for
byte. hcat prints its input files side by side as the columns of a plain-text
table, each column padded with spaces to its file's widest line. Both read
every input into memory before writing, take a lone hyphen for standard input
and have no options.")
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_STRIP_FILES ON)
# Directories made by the package get the usual mode, not the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The programs are linked fully static; dpkg-shlibdeps confirms that they
# depend on no shared library, so the package depends on none.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
