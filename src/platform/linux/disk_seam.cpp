// The backend's file calls in the program: the Linux file system's.
#include "platform/disk_calls.h"

namespace backend {

// The names match the disk's own functions without clashing, as those sit in an unnamed namespace
// of their own file and are reached just through the table. Results pass back unchanged: 0 or the
// errno value.
int fileStatus(const std::string& path, FileStatus& out) {
    return linuxdisk::calls().status(path, out);
}
int listFolder(const std::string& path, std::vector<std::string>& names) {
    return linuxdisk::calls().list(path, names);
}
int fileOpen(const std::string& path, OpenFor how, int& handle) {
    return linuxdisk::calls().open(path, how, handle);
}
int fileRead(int handle, char* into, size_t most, size_t& got) {
    return linuxdisk::calls().read(handle, into, most, got);
}
int fileAppend(int handle, const char* bytes, size_t count) {
    return linuxdisk::calls().append(handle, bytes, count);
}
// For a file that its open created, this syncs the containing folder too, since the new name must
// reach the disk as well.
int fileSync(int handle) {
    return linuxdisk::calls().sync(handle);
}
int fileSize(int handle, int64_t& size) {
    return linuxdisk::calls().size(handle, size);
}
int fileTruncate(int handle, int64_t size) {
    return linuxdisk::calls().truncate(handle, size);
}
// A close that a signal interrupts comes back as 0, so there is nothing to repeat.
int fileClose(int handle) {
    return linuxdisk::calls().close(handle);
}
int fileRemove(const std::string& path) {
    return linuxdisk::calls().remove(path);
}
int freeSpace(const std::string& path, uint64_t& bytes) {
    return linuxdisk::calls().freeSpace(path, bytes);
}

} // namespace backend
