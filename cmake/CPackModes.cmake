# SPDX-License-Identifier: MIT
# Run by cpack on the files it is about to pack: gives every directory and
# file the usual modes, whatever the umask of the build was, drops the
# compilers' notes that a stripped program still carries, and gives the
# files of the RPM package their time stamp.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(APPEND entries "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
foreach(entry IN LISTS entries)
    if(IS_SYMLINK "${entry}")
        continue()
    elseif(IS_DIRECTORY "${entry}")
        file(CHMOD "${entry}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
            GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    else()
        file(READ "${entry}" magic LIMIT 4 HEX)
        # Programs and scripts (#!) are executable.
        if(magic STREQUAL "7f454c46" OR magic MATCHES "^2321" OR entry MATCHES "[.]exe$")
            set(mode OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
        else()
            set(mode)
        endif()
        file(CHMOD "${entry}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ ${mode})
        if(magic STREQUAL "7f454c46" AND CPACK_OBJCOPY)
            execute_process(COMMAND "${CPACK_OBJCOPY}" --remove-section=.comment "${entry}"
                COMMAND_ERROR_IS_FATAL ANY)
        endif()
    endif()
endforeach()
# rpmbuild stamps each file with its own time where that is before
# SOURCE_DATE_EPOCH (it clamps only later ones), so every file takes that
# time here, which CMake's TIMESTAMP reads.
if(CPACK_GENERATOR STREQUAL "RPM")
    string(TIMESTAMP stamp "%Y-%m-%dT%H:%M:%SZ" UTC)
    execute_process(COMMAND touch -h -d ${stamp} ${entries} COMMAND_ERROR_IS_FATAL ANY)
endif()
