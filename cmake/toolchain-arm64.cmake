# Debian's arm64 (a Raspberry Pi 3, 4 or 5 under a 64-bit Raspberry Pi OS).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VORN_CROSS_TRIPLET aarch64-linux-gnu)
set(VORN_CROSS_EMULATOR qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
