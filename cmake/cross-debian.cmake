# Cross-build for a Debian architecture with the cross compilers of crossbuild-essential-<arch>
# and the :<arch> libraries installed through multiarch (no separate sysroot). The toolchain
# file of each architecture names its processor, triplet and qemu-user emulator, then includes
# this. Programs built here run under that emulator, which the test runner and gtest's test
# discovery call explicitly, since binfmt_misc may not be registered on the build machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VORN_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VORN_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VORN_CROSS_TRIPLET})

# Only the target's own libraries and packages, never the build machine's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${VORN_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig")

# The target's loader and C library from the cross toolchain's folder; the other libraries
# through the loader's multiarch search in /usr/lib/<triplet>. LeakSanitizer stops the
# threads of the program it checks as a debugger would, which qemu-user cannot do: leaks are
# checked on the build machine's own run of the tests, address and undefined-behaviour
# faults here as there.
set(CMAKE_CROSSCOMPILING_EMULATOR env ASAN_OPTIONS=detect_leaks=0 ${VORN_CROSS_EMULATOR}
    -L /usr/${VORN_CROSS_TRIPLET})
