# SPDX-License-Identifier: MIT
# Where an install puts the files, and the modes of the directories it makes.
# The Windows zip is flat: the programs and their documents side by side.
if(WIN32)
    set(CMAKE_INSTALL_BINDIR .)
    set(CMAKE_INSTALL_DOCDIR .)
endif()
include(GNUInstallDirs)

# Directories that an install makes get the usual mode, whatever the umask:
# cmake makes them under it. Those that are missing before the install are
# noted here and given 0755 after it; directories that were there already
# keep theirs.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(install_dirs ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_DOCDIR} ${CMAKE_INSTALL_MANDIR}/man1
    ${CMAKE_INSTALL_DATADIR}/lintian/overrides)
install(CODE "set(made_dirs)\nset(install_dirs \"${install_dirs}\")")
install(CODE [[
    foreach(dir IN LISTS install_dirs)
        if(NOT IS_ABSOLUTE "${dir}")
            set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
        endif()
        set(dir "$ENV{DESTDIR}${dir}")
        while(NOT EXISTS "${dir}")
            list(APPEND made_dirs "${dir}")
            get_filename_component(dir "${dir}" DIRECTORY)
        endwhile()
    endforeach()
]])

function(finish_install_modes)
    install(CODE [[
        foreach(dir IN LISTS made_dirs)
            if(IS_DIRECTORY "${dir}")
                file(CHMOD "${dir}" DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
            endif()
        endforeach()
    ]])
endfunction()
