// The file calls on the Linux file system. Descriptors are the handles; nothing is
// buffered here, so what a call reports is what the kernel did.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <map>

#include "platform/disk_calls.h"

namespace {

using backend::FileStatus;
using backend::OpenFor;

// The folders of files that an open made, by handle: a new file's name is only on the disk
// once its folder is synced, and a crash before that loses the file with all that was
// synced into it (a whole day's log, the first time it is saved).
std::map<int, std::string> madeIn;

std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int openRetrying(const std::string& path, int flags) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? -errno : fd;
}

int syncFolder(const std::string& folder) {
    int fd = openRetrying(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return -fd;
    int err = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return err;
}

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

// A missing file is made with O_EXCL, so that this open knows that it made it. Found there
// then after all (another program made it in between, or it is a link to a missing file),
// it is opened or made as any open would. A handle is a file's: a folder, which the kernel
// opens for reading, is refused as it is for writing.
int fileOpen(const std::string& path, OpenFor how, int& handle) {
    int flags = how == OpenFor::Appending ? O_WRONLY | O_APPEND : O_RDONLY;
    int fd = openRetrying(path, flags);
    if (fd == -ENOENT && how != OpenFor::Reading) {
        fd = openRetrying(path, flags | O_CREAT | O_EXCL);
        if (fd >= 0)
            madeIn[fd] = folderOf(path);
        else if (fd == -EEXIST)
            fd = openRetrying(path, flags | O_CREAT);
    }
    if (fd < 0) return -fd;
    struct stat sb;
    if (how != OpenFor::Appending && ::fstat(fd, &sb) == 0 && S_ISDIR(sb.st_mode)) {
        ::close(fd);
        return EISDIR;
    }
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
    if (::fsync(handle) != 0) return errno;
    auto made = madeIn.find(handle);
    if (made == madeIn.end()) return 0;
    int err = syncFolder(made->second);
    if (err == 0) madeIn.erase(made);
    return err;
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
    madeIn.erase(handle);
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

constexpr DiskCalls kCalls = {fileStatus, listFolder,   fileOpen,  fileRead,
                              fileAppend, fileSync,     fileSize,  fileTruncate,
                              fileClose,  fileRemove,   freeSpace};

} // namespace

const DiskCalls& linuxdisk::calls() {
    return kCalls;
}
