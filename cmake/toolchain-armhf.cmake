# Debian's armhf: ARMv7 and later (a Raspberry Pi 2 or later under a 32-bit system; the
# ARMv6 of a Pi 1 or Zero needs a build on the Pi itself).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(VORN_CROSS_TRIPLET arm-linux-gnueabihf)
set(VORN_CROSS_EMULATOR qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
