# SPDX-License-Identifier: MIT
# Build with the system's g++ against musl, as musl-gcc does: its specs
# file puts musl's headers and start-up files in place of the GNU C
# library's. musl-gcc and g++ are asked where their files are (the specs,
# and g++'s C++ headers, which the specs drop and which are named again),
# so that any distribution's layout serves. The C++ library's configuration
# header, made for the GNU C library, asks its version with a macro that
# musl lacks: no version of it is there. The programs need no C++ library
# at run time and are linked static, without PIE, since the specs start
# every program as a dynamic one. docs/packaging.md ("musl and Alpine")
# says which flags of a distribution's it takes.
set(CMAKE_CXX_COMPILER g++)

find_program(MUSL_GCC musl-gcc)
if(NOT MUSL_GCC)
    message(FATAL_ERROR "No musl-gcc: install musl's development files (musl-tools on Debian)")
endif()
# The wrapper's driver says which specs it reads.
execute_process(COMMAND ${MUSL_GCC} "-###" -c -x c /dev/null -o /dev/null
    ERROR_VARIABLE driver OUTPUT_QUIET)
string(REGEX MATCH "Reading specs from ([^\n]+)" musl_specs "${driver}")
set(musl_specs "${CMAKE_MATCH_1}")
if(NOT EXISTS "${musl_specs}")
    message(FATAL_ERROR "musl-gcc names no specs file that exists: ${driver}")
endif()
# g++'s own search list holds the C++ headers: each folder of it with c++
# in its path.
execute_process(COMMAND g++ -x c++ -E -v /dev/null OUTPUT_QUIET ERROR_VARIABLE search)
string(REGEX MATCH "#include <...> search starts here:\n(.*)End of search list" search "${search}")
string(REGEX REPLACE "\n *" ";" search "${CMAKE_MATCH_1}")
set(cxx_includes)
foreach(folder IN LISTS search)
    string(STRIP "${folder}" folder)
    if(folder MATCHES "/c[+][+]/")
        string(APPEND cxx_includes " -isystem ${folder}")
    endif()
endforeach()
if(NOT cxx_includes)
    message(FATAL_ERROR "g++ names no folder of C++ headers")
endif()
set(CMAKE_CXX_FLAGS_INIT "-specs=${musl_specs}${cxx_includes} '-D__GLIBC_PREREQ(major,minor)=0'")
# The C++ library's assertions (-D_GLIBCXX_ASSERTIONS, among Fedora's and
# Arch's flags) report a failure through libstdc++, built for the GNU C
# library: there a failed assertion aborts at once, without its message.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--defsym=_ZSt21__glibcxx_assert_failPKciS0_S0_=abort")
