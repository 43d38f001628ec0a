# Compile and link options shared by every target, on interface targets so
# that no target repeats them.
option(VHCAT_WERROR "Treat compiler warnings as errors" OFF)
option(VHCAT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(VHCAT_BENCH "Build the benchmark programs (needs Google Benchmark)" OFF)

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
# no C++ runtime to load at start-up, so that they need only the C library.
# Linked fully static they skip the dynamic loader, most of a short run's
# time; the sanitizers need their shared runtime, so those builds stay dynamic.
add_library(program_options INTERFACE)
target_link_libraries(program_options INTERFACE project_options)
target_compile_options(program_options INTERFACE -fno-exceptions -fno-rtti)
target_link_options(program_options INTERFACE -static-libstdc++ -static-libgcc
    $<$<NOT:$<BOOL:${VHCAT_SANITIZE}>>:-static>)
