# SPDX-License-Identifier: MIT
# Compile and link options shared by every target, on interface targets so
# that no target repeats them.
option(VHCAT_WERROR "Treat compiler warnings as errors" OFF)
option(VHCAT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VHCAT_BENCH "Build the benchmark programs (needs Google Benchmark)" OFF)
option(VHCAT_FUZZ "Build the libFuzzer targets under tests/fuzz (clang only)" OFF)

set(CMAKE_CXX_EXTENSIONS OFF)

add_library(project_options INTERFACE)
target_compile_features(project_options INTERFACE cxx_std_20)
target_compile_options(project_options INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion
    $<$<BOOL:${VHCAT_WERROR}>:-Werror>)
if(VHCAT_SANITIZE)
    set(sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all
        -fno-omit-frame-pointer)
    target_compile_options(project_options INTERFACE ${sanitize_flags})
    target_link_options(project_options INTERFACE ${sanitize_flags})
endif()

# Hardening. The stack protector goes everywhere. The C library's checked
# functions (_FORTIFY_SOURCE) need optimisation, so a Debug build and the
# sanitizers, which check more themselves, go without them. On ELF systems the
# relocations are read-only after start (full RELRO), and every object is
# compiled position-independent so that the static programs can be linked as
# static PIE and still be loaded at a random address: one non-PIE object
# in such a link makes a program that crashes at start. A static PIE link
# takes no -static-libstdc++: the driver would link the C library
# dynamically after it, and the program would crash at start too.
target_compile_options(project_options INTERFACE -fstack-protector-strong
    "$<$<NOT:$<OR:$<CONFIG:Debug>,$<BOOL:${VHCAT_SANITIZE}>,$<BOOL:${VHCAT_FUZZ}>>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
# MinGW links the stack protector's library only when told at link time.
target_link_options(project_options INTERFACE -fstack-protector-strong)
if(NOT WIN32 AND NOT APPLE)
    target_compile_options(project_options INTERFACE -fPIE)
    target_link_options(project_options INTERFACE -Wl,-z,relro,-z,now)
endif()
# Build paths stay out of the released objects, so that two checkouts build
# the same bytes; the builds with debug information keep them for the debugger.
target_compile_options(project_options INTERFACE
    $<$<CONFIG:Release,MinSizeRel>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>)

# The programs themselves: no exceptions or type information to carry, and
# linked fully static, so that a short run does not spend most of its time
# in the dynamic loader. The sanitizers need their shared runtimes, so those
# builds link only the C++ runtime statically. Each flag is used only where
# the toolchain links with it: Apple's systems have no static C library,
# and Apple's clang refuses -static-libgcc.
include(CheckLinkerFlag)
check_linker_flag(CXX -static-libstdc++ VHCAT_LINKS_STATIC_LIBSTDCXX)
check_linker_flag(CXX -static-libgcc VHCAT_LINKS_STATIC_LIBGCC)
check_linker_flag(CXX -static VHCAT_LINKS_STATIC)
if(NOT WIN32 AND NOT APPLE)
    check_linker_flag(CXX -static-pie VHCAT_LINKS_STATIC_PIE)
endif()
set(runtime_link)
if(VHCAT_LINKS_STATIC_LIBSTDCXX)
    list(APPEND runtime_link -static-libstdc++)
endif()
if(VHCAT_LINKS_STATIC_LIBGCC)
    list(APPEND runtime_link -static-libgcc)
endif()
set(static_link ${runtime_link})
if(VHCAT_LINKS_STATIC_PIE)
    set(static_link -static-pie)
elseif(VHCAT_LINKS_STATIC)
    list(APPEND static_link -static)
endif()
add_library(program_options INTERFACE)
target_link_libraries(program_options INTERFACE project_options)
target_compile_options(program_options INTERFACE -fno-exceptions -fno-rtti)
target_link_options(program_options INTERFACE
    "$<IF:$<OR:$<BOOL:${VHCAT_SANITIZE}>,$<BOOL:${VHCAT_FUZZ}>>,${runtime_link},${static_link}>")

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
