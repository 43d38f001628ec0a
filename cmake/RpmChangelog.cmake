# SPDX-License-Identifier: MIT
# Writes the release notes (NEWS) as an RPM changelog: one entry for each
# release, its heading's date and version, and its items. The items of an
# Unreleased section at the top belong to no release yet: they make the
# entry of a snapshot, of the version and date given, and are otherwise
# left out.

# Prints the weekday of a date, as rpm names it, into the variable out.
function(rpm_weekday year month day out)
    # Zeller's congruence counts January and February as months of the year
    # before.
    if(month LESS 3)
        math(EXPR month "${month} + 12")
        math(EXPR year "${year} - 1")
    endif()
    math(EXPR h "(${day} + 13 * (${month} + 1) / 5 + ${year} + ${year} / 4 - ${year} / 100 + ${year} / 400) % 7")
    set(names Sat Sun Mon Tue Wed Thu Fri)
    list(GET names ${h} name)
    set(${out} ${name} PARENT_SCOPE)
endfunction()

# rpm_changelog(NEWS CHANGELOG [SNAPSHOT_VERSION SNAPSHOT_DATE])
function(rpm_changelog news changelog)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${news})
    file(STRINGS ${news} lines)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    set(text)
    set(in_items FALSE)
    set(released FALSE)
    foreach(line IN LISTS lines)
        if(line STREQUAL "Unreleased" AND ARGC EQUAL 4)
            string(APPEND text "* ${ARGV3} ${VHCAT_MAINTAINER} - ${ARGV2}-1\n")
            set(released TRUE)
        elseif(line MATCHES "^${PROJECT_NAME} ([0-9.]+) \\(([0-9]+)-([0-9]+)-([0-9]+)\\)$")
            set(version ${CMAKE_MATCH_1})
            set(year ${CMAKE_MATCH_2})
            math(EXPR month "${CMAKE_MATCH_3}")
            math(EXPR day "${CMAKE_MATCH_4}")
            rpm_weekday(${year} ${month} ${day} weekday)
            math(EXPR index "${month} - 1")
            list(GET months ${index} month_name)
            if(text)
                string(APPEND text "\n")
            endif()
            string(APPEND text "* ${weekday} ${month_name} ${CMAKE_MATCH_4} ${year} ${VHCAT_MAINTAINER} - ${version}-1\n")
            set(in_items FALSE)
            set(released TRUE)
        elseif(released AND line MATCHES "^\\* (.*)")
            string(APPEND text "- ${CMAKE_MATCH_1}\n")
            set(in_items TRUE)
        elseif(in_items AND line MATCHES "^  (.*)")
            string(APPEND text "  ${CMAKE_MATCH_1}\n")
        else()
            set(in_items FALSE)
        endif()
    endforeach()
    file(CONFIGURE OUTPUT ${changelog} CONTENT "${text}" @ONLY)
endfunction()
