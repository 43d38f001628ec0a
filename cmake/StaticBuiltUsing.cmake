# SPDX-License-Identifier: MIT
# Names, in the static Debian package's Static-Built-Using field, the source
# packages and versions of the C library and the compiler's runtime that the
# programs embed, as dpkg knows them, so that whoever updates one of those
# can tell that the package needs a rebuild. Without dpkg the field is left
# out.
if(NOT VHCAT_STATIC OR WIN32 OR NOT (VHCAT_LINKS_STATIC_PIE OR VHCAT_LINKS_STATIC))
    return()
endif()
find_program(DPKG_QUERY_EXECUTABLE dpkg-query)
if(NOT DPKG_QUERY_EXECUTABLE)
    return()
endif()

# Programs that fell back to dynamic PIE embed the C++ runtime alone.
set(archives libc.a libstdc++.a libgcc.a libgcc_eh.a)
if(VHCAT_SHARED_LIBC)
    list(REMOVE_ITEM archives libc.a)
endif()
set(built_using)
foreach(archive IN LISTS archives)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${archive}
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}")
        continue()
    endif()
    file(REAL_PATH "${path}" path)
    execute_process(COMMAND ${DPKG_QUERY_EXECUTABLE} -S "${path}"
        OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE failed)
    if(failed OR NOT owner MATCHES "^([^, ]+): ")
        message(WARNING "dpkg knows no package that holds ${path}")
        continue()
    endif()
    execute_process(COMMAND ${DPKG_QUERY_EXECUTABLE} -W
        "-f=\${source:Package} (= \${source:Version})" ${CMAKE_MATCH_1}
        OUTPUT_VARIABLE source)
    if(NOT source IN_LIST built_using)
        list(APPEND built_using "${source}")
    endif()
endforeach()
if(built_using)
    list(JOIN built_using ", " built_using)
    # CPack has no setting for this field; it writes the priority's value as
    # it is, so the field follows it on a line of its own.
    set(CPACK_DEBIAN_PACKAGE_PRIORITY "${CPACK_DEBIAN_PACKAGE_PRIORITY}\nStatic-Built-Using: ${built_using}")
endif()
