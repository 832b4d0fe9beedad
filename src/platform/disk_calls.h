// The file calls of backend.h as a table that each disk provides, so that one test program
// can hold the in-memory disk and the real one and run the same cases on both. A program
// reaches its one disk through backend.h alone; each call keeps the contract written there.
#pragma once

#include "platform/backend.h"

struct DiskCalls {
    int (*status)(const std::string& path, backend::FileStatus& out);
    int (*list)(const std::string& path, std::vector<std::string>& names);
    int (*open)(const std::string& path, backend::OpenFor how, int& handle);
    int (*read)(int handle, char* into, size_t most, size_t& got);
    int (*append)(int handle, const char* bytes, size_t count);
    int (*sync)(int handle);
    int (*size)(int handle, int64_t& size);
    int (*truncate)(int handle, int64_t size);
    int (*close)(int handle);
    int (*remove)(const std::string& path);
    int (*freeSpace)(const std::string& path, uint64_t& bytes);
};

// The host's file system (src/platform/linux/disk.cpp).
namespace linuxdisk {
const DiskCalls& calls();
}
