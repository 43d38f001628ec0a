# SPDX-License-Identifier: MIT
# Build with the system's g++ against Debian's musl (musl-tools), as
# musl-gcc does: its specs file puts musl's headers and start-up files in
# place of the GNU C library's. The specs drop g++'s own headers, which are
# named again, and the C++ library's configuration header, made for the
# GNU C library, asks its version with a macro that musl lacks: no version
# of it is there. The programs need no C++ library at run time and are
# linked static, without PIE, since the specs start every program as a
# dynamic one.
set(CMAKE_CXX_COMPILER g++)

set(musl_specs /usr/lib/x86_64-linux-musl/musl-gcc.specs)
if(NOT EXISTS ${musl_specs})
    message(FATAL_ERROR "No ${musl_specs}: install musl-tools")
endif()
execute_process(COMMAND g++ -dumpversion OUTPUT_VARIABLE gxx_version OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND g++ -dumpmachine OUTPUT_VARIABLE gxx_machine OUTPUT_STRIP_TRAILING_WHITESPACE)
set(CMAKE_CXX_FLAGS_INIT "-specs=${musl_specs} -isystem /usr/include/c++/${gxx_version} \
-isystem /usr/include/${gxx_machine}/c++/${gxx_version} '-D__GLIBC_PREREQ(major,minor)=0'")
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
