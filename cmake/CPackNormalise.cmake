# SPDX-License-Identifier: MIT
# Run by cpack after it made the packages: writes again what cpack leaves to
# the building machine, so that any builder makes the same bytes. cpack
# gives the members of a .deb the modes that the umask gave their files,
# and lists the entries of a tarball or a zip in the order that the file
# system returns them, owned by the user who builds.
set(work "${CPACK_TOPLEVEL_DIRECTORY}/normalise")

# The ar header of each member: name, time, owner, group, mode and size, in
# fields of 16, 12, 6, 6, 8 and 10 characters, then two more; the members
# start on even offsets. Each mode becomes that of dpkg-deb's members.
function(normalise_deb package)
    file(WRITE "${work}/mode" "100644  ")
    file(SIZE "${package}" size)
    set(offset 8)
    while(offset LESS size)
        file(READ "${package}" header OFFSET ${offset} LIMIT 60)
        string(SUBSTRING "${header}" 48 10 length)
        string(STRIP "${length}" length)
        math(EXPR mode_offset "${offset} + 40")
        execute_process(COMMAND dd "of=${package}" bs=1 seek=${mode_offset} conv=notrunc
            INPUT_FILE "${work}/mode" ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
        math(EXPR offset "${offset} + 60 + ${length} + ${length} % 2")
    endwhile()
endfunction()

# Packed again in the order of their names, owned by root, with the modes
# that cpack packed and its time stamp; like cpack, without an entry for the
# top folder. The time is given, not read back: a faked clock (faketime)
# shifts the times that tar reads too.
function(normalise_tarball package)
    set(mtime)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(mtime "--mtime=@$ENV{SOURCE_DATE_EPOCH}")
    endif()
    execute_process(COMMAND "${tar}" -xpzf "${package}" -C "${work}" COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB top RELATIVE "${work}" "${work}/*")
    file(GLOB_RECURSE entries RELATIVE "${work}" LIST_DIRECTORIES true "${work}/*")
    list(REMOVE_ITEM entries ${top})
    write_sorted("${entries}")
    execute_process(
        COMMAND "${tar}" --no-recursion --owner=root:0 --group=root:0 --format=ustar ${mtime} -cf -
            -C "${work}" -T "${work}.list"
        COMMAND "${gzip}" -9 -n
        OUTPUT_FILE "${package}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# Writes the entries, sorted byte by byte, one a line, for tar and zip.
function(write_sorted entries)
    list(SORT entries)
    list(JOIN entries "\n" lines)
    file(WRITE "${work}.list" "${lines}\n")
endfunction()

# Zipped again in the order of their names, without the extra fields that
# hold owners; the zip stores local times, which CPackOptions.cmake puts in
# UTC.
function(normalise_zip package)
    execute_process(COMMAND "${unzip}" -q "${package}" -d "${work}" COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB_RECURSE files RELATIVE "${work}" "${work}/*")
    write_sorted("${files}")
    file(REMOVE "${package}")
    execute_process(COMMAND "${zip}" -q -X -9 "${package}" -@ WORKING_DIRECTORY "${work}"
        INPUT_FILE "${work}.list" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# Other tars than GNU tar, and a machine without zip, leave cpack's order.
find_program(tar NAMES gtar tar)
find_program(gzip gzip)
find_program(zip zip)
find_program(unzip unzip)
set(gnu_tar FALSE)
if(tar)
    execute_process(COMMAND "${tar}" --version OUTPUT_VARIABLE version ERROR_QUIET)
    if(version MATCHES "GNU tar")
        set(gnu_tar TRUE)
    endif()
endif()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
    file(REMOVE_RECURSE "${work}")
    file(MAKE_DIRECTORY "${work}")
    if(package MATCHES "[.]deb$")
        normalise_deb("${package}")
    elseif(package MATCHES "[.]tar[.]gz$" AND gnu_tar AND gzip)
        normalise_tarball("${package}")
    elseif(package MATCHES "[.]zip$" AND zip AND unzip)
        normalise_zip("${package}")
    elseif(package MATCHES "[.](tar[.]gz|zip)$")
        message(WARNING "Without GNU tar, gzip, zip and unzip, ${package} lists its files "
            "in the file system's order")
    endif()
endforeach()
file(REMOVE_RECURSE "${work}" "${work}.list")
