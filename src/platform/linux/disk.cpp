// The file calls of the backend on the Linux file system. Descriptors are the handles;
// nothing is buffered here, so what a call reports is what the kernel did.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/backend.h"

namespace backend {

int fileStatus(const std::string& path, FileStatus& out) {
    struct stat sb;
    if (::stat(path.c_str(), &sb) != 0) return errno;
    out.folder = S_ISDIR(sb.st_mode);
    out.plain = S_ISREG(sb.st_mode);
    out.size = sb.st_size;
    return 0;
}

int listFolder(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    DIR* d = ::opendir(path.c_str());
    if (!d) return errno;
    errno = 0;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
        errno = 0;
    }
    int err = errno;
    ::closedir(d);
    return err;
}

int fileOpen(const std::string& path, OpenFor how, int& handle) {
    int flags = O_RDONLY;
    if (how == OpenFor::Appending) flags = O_WRONLY | O_APPEND | O_CREAT;
    if (how == OpenFor::Creating) flags = O_RDONLY | O_CREAT;
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    handle = fd;
    return 0;
}

int fileRead(int handle, char* into, size_t most, size_t& got) {
    ssize_t n;
    do {
        n = ::read(handle, into, most);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno;
    got = static_cast<size_t>(n);
    return 0;
}

int fileAppend(int handle, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t n = ::write(handle, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return 0;
}

int fileSync(int handle) {
    return ::fsync(handle) == 0 ? 0 : errno;
}

int fileSize(int handle, int64_t& size) {
    struct stat sb;
    if (::fstat(handle, &sb) != 0) return errno;
    size = sb.st_size;
    return 0;
}

int fileTruncate(int handle, int64_t size) {
    return ::ftruncate(handle, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

// A close interrupted by a signal has closed the descriptor on Linux: it is not repeated.
int fileClose(int handle) {
    return ::close(handle) == 0 || errno == EINTR ? 0 : errno;
}

int fileRemove(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int freeSpace(const std::string& path, uint64_t& bytes) {
    struct statvfs fs;
    if (::statvfs(path.c_str(), &fs) != 0) return errno;
    bytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    return 0;
}

} // namespace backend
