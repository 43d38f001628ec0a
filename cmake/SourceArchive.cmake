# SPDX-License-Identifier: MIT
# Run by cpack as the source package's generator: the source archive is what
# git archive writes of the commit checked out, exactly its tracked files,
# whatever else the checkout holds, in git's order, owned by root, with the
# modes git records and the commit's time, and the hash in twelve digits
# wherever it writes one (see .gitattributes). A single xz thread: xz's threaded
# output differs from its serial one.
set(git "${CPACK_VHCAT_GIT}")
set(source "${CPACK_VHCAT_SOURCE_DIR}")
# CPackOptions.cmake has looked for the checkout.
if(NOT CPACK_VHCAT_CHECKOUT OR NOT EXISTS "${CPACK_VHCAT_XZ}")
    message(FATAL_ERROR "The source archive is made from a git checkout with xz, and ${source} is none")
endif()
execute_process(COMMAND "${git}" -C "${source}" status --porcelain --untracked-files=no
    OUTPUT_VARIABLE changed COMMAND_ERROR_IS_FATAL ANY)
if(changed)
    message(WARNING "The source archive holds the last commit, without the changes since:\n${changed}")
endif()

set(archive "${CPACK_TEMPORARY_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.tar.xz")
execute_process(
    COMMAND "${git}" -C "${source}" -c tar.umask=0022 -c core.abbrev=12 archive --format=tar
        "--prefix=${CPACK_PACKAGE_FILE_NAME}/" HEAD
    COMMAND "${CPACK_VHCAT_XZ}" -T1 -c
    OUTPUT_FILE "${archive}" COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_EXTERNAL_BUILT_PACKAGES "${archive}")
