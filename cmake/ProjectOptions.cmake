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
add_library(program_options INTERFACE)
target_link_libraries(program_options INTERFACE project_options)
target_compile_options(program_options INTERFACE -fno-exceptions -fno-rtti)
target_link_options(program_options INTERFACE
    $<$<BOOL:${VHCAT_LINKS_STATIC_LIBSTDCXX}>:-static-libstdc++>
    $<$<BOOL:${VHCAT_LINKS_STATIC_LIBGCC}>:-static-libgcc>
    $<$<AND:$<BOOL:${VHCAT_LINKS_STATIC}>,$<NOT:$<OR:$<BOOL:${VHCAT_SANITIZE}>,$<BOOL:${VHCAT_FUZZ}>>>>:-static>)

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
