# SPDX-License-Identifier: MIT
# Compile and link options shared by every target, on interface targets so
# that no target repeats them.
option(VHCAT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VHCAT_BENCH "Build the benchmark programs (needs Google Benchmark)" OFF)
option(VHCAT_FUZZ "Build the libFuzzer targets under tests/fuzz (clang only)" OFF)
option(VHCAT_WRITE_SHIM "Without the tests, build the programs with the write shim too" OFF)

set(CMAKE_CXX_EXTENSIONS OFF)

add_library(project_options INTERFACE)
target_compile_features(project_options INTERFACE cxx_std_20)
if(VHCAT_SANITIZE)
    set(sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
    target_compile_options(project_options INTERFACE ${sanitize_flags})
    target_link_options(project_options INTERFACE ${sanitize_flags})
endif()

option(VHCAT_STATIC "Link the programs statically (static PIE where it links)" OFF)

# Hardening, added only where the flags given to the build (CXXFLAGS,
# CPPFLAGS and LDFLAGS, which a distribution sets) choose nothing of the
# kind: theirs are kept as they are, and no flag appears twice. CMake takes
# CXXFLAGS and LDFLAGS into its own variables at the first configure but
# leaves CPPFLAGS out, so they are kept the same way here, and those of
# them that CXXFLAGS lacks are added.
set(VHCAT_CPPFLAGS "$ENV{CPPFLAGS}" CACHE STRING "Preprocessor flags (CPPFLAGS at the first configure)")
separate_arguments(given_cppflags UNIX_COMMAND "${VHCAT_CPPFLAGS}")
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
separate_arguments(given_flags UNIX_COMMAND
    "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}}")
foreach(flag IN LISTS given_cppflags)
    if(NOT flag IN_LIST given_flags)
        target_compile_options(project_options INTERFACE ${flag})
        list(APPEND given_flags ${flag})
    endif()
endforeach()
# The warnings, those of them that the given flags lack (Fedora's give -Wall).
foreach(flag IN ITEMS -Wall -Wextra -Wpedantic -Wshadow -Wconversion)
    if(NOT flag IN_LIST given_flags)
        target_compile_options(project_options INTERFACE ${flag})
    endif()
endforeach()
list(JOIN given_flags " " given_flags)
set(given_ldflags " ${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${build_type}} ")

# Large files: where off_t is 32 bits wide by default, as in glibc on 32-bit
# systems, every object uses the 64-bit file interfaces instead, so that an
# input over 2 GiB opens there as on a 64-bit system. Windows has its own
# 64-bit calls, which the loader names.
if(NOT WIN32 AND NOT given_flags MATCHES "_FILE_OFFSET_BITS")
    include(CheckCXXSourceCompiles)
    check_cxx_source_compiles([[
        #include <sys/types.h>
        static_assert(sizeof(off_t) >= 8, "32-bit file offsets");
        int main() {}]] VHCAT_HAS_64BIT_OFF_T)
    if(NOT VHCAT_HAS_64BIT_OFF_T)
        target_compile_definitions(project_options INTERFACE _FILE_OFFSET_BITS=64)
    endif()
endif()

# The stack protector goes everywhere; MinGW links its library only when
# told at link time too. The C library's checked functions (_FORTIFY_SOURCE)
# need optimisation, so only optimised builds get them, and not the
# sanitizers, which check more themselves; the level is set afresh, since
# some compilers define one of their own.
if(NOT given_flags MATCHES "-f(no-)?stack-protector")
    target_compile_options(project_options INTERFACE -fstack-protector-strong)
    target_link_options(project_options INTERFACE -fstack-protector-strong)
endif()
if(NOT given_flags MATCHES "_FORTIFY_SOURCE")
    set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
    if(given_flags MATCHES "(^| )-O([1-3sgz]|fast)?( |$)")
        set(optimised 1)
    endif()
    target_compile_options(project_options INTERFACE
        "$<$<AND:${optimised},$<NOT:$<OR:$<BOOL:${VHCAT_SANITIZE}>,$<BOOL:${VHCAT_FUZZ}>>>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
endif()
# On ELF systems every object is compiled position-independent, so that the
# programs are loaded at a random address, linked dynamically or as static
# PIE: one non-PIE object in a static PIE link makes a program that crashes
# at start. Most compilers are PIE by default and get nothing; the others
# get CMake's -fPIE and, where the linker takes it, -pie on the link line
# too. The relocations are read-only after start (full RELRO).
if(NOT WIN32 AND NOT APPLE)
    if(NOT given_flags MATCHES "-f(no-)?(pie|PIE|pic|PIC)( |$)")
        include(CheckCXXSourceCompiles)
        check_cxx_source_compiles([[
            #ifndef __PIE__
            #error not position-independent by default
            #endif
            int main() {}]] VHCAT_COMPILER_IS_PIE)
        if(NOT VHCAT_COMPILER_IS_PIE)
            include(CheckPIESupported)
            check_pie_supported()
            set_property(TARGET project_options PROPERTY INTERFACE_POSITION_INDEPENDENT_CODE ON)
        endif()
    endif()
    if(NOT given_ldflags MATCHES "[ ,]-?z[ ,]?(no)?relro[ ,]")
        target_link_options(project_options INTERFACE -Wl,-z,relro)
    endif()
    if(NOT given_ldflags MATCHES "[ ,]-?z[ ,]?(now|lazy)[ ,]")
        target_link_options(project_options INTERFACE -Wl,-z,now)
    endif()
endif()
# Build paths stay out of the released objects, so that two checkouts build
# the same bytes; the builds with debug information keep them for the debugger.
target_compile_options(project_options INTERFACE
    $<$<CONFIG:Release,MinSizeRel>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>)

# The programs carry no exceptions or type information: every object of
# theirs, the libraries' included, is compiled without them. The libraries
# take these options privately, so that the tests that link them keep
# GoogleTest's exceptions.
add_library(program_code INTERFACE)
target_compile_options(program_code INTERFACE -fno-exceptions -fno-rtti)
add_library(program_options INTERFACE)
target_link_libraries(program_options INTERFACE project_options program_code)

# Linking. With VHCAT_STATIC (the upstream release presets) the programs are
# linked fully static, so that a short run does not spend most of its time
# in the dynamic loader; without it (a distribution's build) they use the
# system's shared libraries, so that a security update of the C library
# reaches them. The sanitizers need their shared runtimes, so those builds
# link only the C++ runtime statically. Each flag is used only where the
# toolchain links with it: Apple's systems have no static C library, and
# Apple's clang refuses -static-libgcc. A static PIE link takes no
# -static-libstdc++: the driver would link the C library dynamically after
# it, and the program would crash at start.
# VHCAT_SHARED_LIBC tells the packaging of a static build that links the
# shared C library all the same.
set(VHCAT_SHARED_LIBC OFF)
if(VHCAT_STATIC OR VHCAT_SANITIZE OR VHCAT_FUZZ)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -static-libstdc++ VHCAT_LINKS_STATIC_LIBSTDCXX)
    check_linker_flag(CXX -static-libgcc VHCAT_LINKS_STATIC_LIBGCC)
    set(static_link)
    if(VHCAT_LINKS_STATIC_LIBSTDCXX)
        list(APPEND static_link -static-libstdc++)
    endif()
    if(VHCAT_LINKS_STATIC_LIBGCC)
        list(APPEND static_link -static-libgcc)
    endif()
    if(VHCAT_STATIC AND NOT VHCAT_SANITIZE AND NOT VHCAT_FUZZ)
        check_linker_flag(CXX -static VHCAT_LINKS_STATIC)
        if(NOT WIN32 AND NOT APPLE)
            check_linker_flag(CXX -static-pie VHCAT_LINKS_STATIC_PIE)
            check_linker_flag(CXX -pie VHCAT_LINKS_PIE)
        endif()
        # Where the C library has no static PIE start-up, as Debian's for
        # most of its architectures, the programs stay position-independent
        # and link the shared C library alone: address randomisation of the
        # program, and of the C library in it, is worth more than the half
        # millisecond of start-up that the dynamic loader takes.
        if(VHCAT_LINKS_STATIC_PIE)
            set(static_link -static-pie)
        elseif(VHCAT_LINKS_PIE)
            list(APPEND static_link -pie)
            set(VHCAT_SHARED_LIBC ON)
            message(STATUS "No static PIE here: the programs are dynamic PIE, with the shared C library")
        elseif(VHCAT_LINKS_STATIC)
            list(APPEND static_link -static)
            if(NOT WIN32 AND NOT APPLE)
                message(WARNING "Neither static nor dynamic PIE links here: the programs are "
                    "static and not position-independent, so always loaded at the same address")
            endif()
        endif()
    endif()
    target_link_options(program_options INTERFACE ${static_link})
endif()

# The fuzz build: every target carries libFuzzer's coverage instrumentation
# and the sanitizers, so that the fuzzer sees into the library it drives;
# only the fuzz targets link libFuzzer's main through fuzz_options.
if(VHCAT_FUZZ)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        set(fuzz_flags -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
            -fno-omit-frame-pointer)
        target_compile_options(project_options INTERFACE ${fuzz_flags})
        target_link_options(project_options INTERFACE ${fuzz_flags})
        add_library(fuzz_options INTERFACE)
        target_link_libraries(fuzz_options INTERFACE project_options)
        target_link_options(fuzz_options INTERFACE -fsanitize=fuzzer)
    else()
        message(WARNING "VHCAT_FUZZ needs clang: the fuzz targets are not built")
    endif()
endif()
