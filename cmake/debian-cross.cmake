# SPDX-License-Identifier: MIT
# Cross build for Linux with one of Debian's GNU cross compilers, named by
# its target triplet in VHCAT_TARGET_TRIPLET: aarch64-linux-gnu for
# g++-aarch64-linux-gnu, arm-linux-gnueabihf for g++-arm-linux-gnueabihf,
# and so on. The programs run on the build machine under qemu-user.
if(NOT VHCAT_TARGET_TRIPLET)
    message(FATAL_ERROR "Set VHCAT_TARGET_TRIPLET to the cross compiler's target, "
        "such as aarch64-linux-gnu")
endif()
# The test builds of the configure checks read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VHCAT_TARGET_TRIPLET)

set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR ${VHCAT_TARGET_TRIPLET})

set(CMAKE_CXX_COMPILER ${VHCAT_TARGET_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${VHCAT_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
