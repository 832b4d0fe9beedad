// MS-DOS file services over the Linux file system. A name is taken as it stands first;
// when no such file exists each part of the path is matched without regard to case.
// Backslashes separate folders; a drive letter stands for the folder VORN_DRIVE_<letter>
// names (A: defaults to the home folder). Failures go to the error trap with DOS numbers.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/backend.h"
#include "platform/pc/cp437.h"
#include "platform/pc/pc.h"

namespace {

enum DosError {
    kBadFileNameOrNumber = 52,
    kFileNotFound = 53,
    kInputPastEnd = 62,
    kDiskFull = 61,
    kDeviceUnavailable = 68,
    kPermissionDenied = 70,
    kPathFileAccess = 75,
    kPathNotFound = 76,
};

struct Channel {
    FILE* file = nullptr;
    bool text = false; // opened for input: content held converted, read from memory
    std::string content;
    size_t position = 0;
    int32_t rawLength = 0;
    bool converted = false;
};

Channel channels[3];

int dosErrorOf(int err) {
    switch (err) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kPermissionDenied;
    case ENOSPC:
    case EDQUOT: return kDiskFull;
    case EISDIR: return kPathFileAccess;
    case ENAMETOOLONG: return kBadFileNameOrNumber;
    default: return kPathFileAccess;
    }
}

bool validChannel(int ch) {
    return ch >= 1 && ch <= 2;
}

bool equalNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool exists(const std::string& path) {
    struct stat sb;
    return ::stat(path.c_str(), &sb) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat sb;
    return ::stat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

// The folder a name starts from and the rest of it, with drive letters resolved.
bool splitDrive(const std::string& dosName, std::string& root, std::string& rest, int& err) {
    std::string name = dosName;
    std::replace(name.begin(), name.end(), '\\', '/');
    root.clear();
    rest = name;
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        std::string var = std::string("VORN_DRIVE_") + letter;
        root = backend::environment(var.c_str());
        if (root.empty() && letter == 'A') root = backend::environment("HOME");
        if (root.empty() || !isDirectory(root)) {
            err = kDeviceUnavailable;
            return false;
        }
        rest = name.substr(2);
        while (!rest.empty() && rest.front() == '/')
            rest.erase(0, 1);
        if (root.back() != '/') root += '/';
    }
    return true;
}

bool badName(const std::string& name) {
    if (name.empty()) return true;
    for (unsigned char c : name)
        if (c < 32 || c == '*' || c == '?' || c == '<' || c == '>' || c == '|' || c == '"')
            return true;
    return false;
}

// Resolves a DOS name to a path. With forCreate the last part may be missing.
bool resolve(const std::string& dosName, bool forCreate, std::string& path, int& err) {
    if (badName(dosName)) {
        err = kBadFileNameOrNumber;
        return false;
    }
    std::string root, rest;
    if (!splitDrive(dosName, root, rest, err)) return false;
    if (rest.empty()) {
        err = kBadFileNameOrNumber;
        return false;
    }
    path = root + rest;
    if (exists(path)) return true;
    std::vector<std::string> parts;
    size_t start = 0;
    std::string base = root;
    if (root.empty() && rest.front() == '/') {
        base.assign(1, '/');
        start = 1;
    }
    while (start <= rest.size()) {
        size_t slash = rest.find('/', start);
        if (slash == std::string::npos) slash = rest.size();
        if (slash > start) parts.push_back(rest.substr(start, slash - start));
        start = slash + 1;
    }
    std::string current = base;
    for (size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        std::string candidate = current + parts[i];
        std::string dir = current.empty() ? "." : current;
        if (!exists(candidate)) {
            std::string found;
            if (DIR* d = ::opendir(dir.c_str())) {
                while (dirent* e = ::readdir(d)) {
                    if (equalNoCase(e->d_name, parts[i])) {
                        found = e->d_name;
                        break;
                    }
                }
                ::closedir(d);
            }
            if (!found.empty()) {
                candidate = current + found;
            } else if (last && forCreate && (current.empty() || isDirectory(dir))) {
                candidate = current + parts[i];
            } else {
                err = last ? kFileNotFound : kPathNotFound;
                return false;
            }
        }
        if (!last && !isDirectory(candidate)) {
            err = kPathNotFound; // a file named as a folder of the path
            return false;
        }
        current = last ? candidate : candidate + "/";
        if (last) path = candidate;
    }
    return true;
}

bool openChannel(int ch, const std::string& name, const char* mode, bool create, bool text) {
    if (!validChannel(ch) || channels[ch].file) {
        raiseError(kBadFileNameOrNumber);
        return false;
    }
    std::string path;
    int err = 0;
    if (!resolve(name, create, path, err)) {
        raiseError(err);
        return false;
    }
    // Only plain files are DOS files: a folder cannot be read, and a device or a pipe could
    // block or never reach its end (all of it is read at the opening).
    struct stat pathStat;
    if (::stat(path.c_str(), &pathStat) == 0 && !S_ISREG(pathStat.st_mode)) {
        raiseError(kPathFileAccess);
        return false;
    }
    FILE* f = std::fopen(path.c_str(), mode);
    if (!f && std::string(mode) == "r+b" && errno == EACCES) f = std::fopen(path.c_str(), "rb");
    if (!f && std::string(mode) == "r+b" && errno == ENOENT) f = std::fopen(path.c_str(), "w+b");
    if (!f) {
        raiseError(dosErrorOf(errno));
        return false;
    }
    Channel& c = channels[ch];
    c = Channel{};
    c.file = f;
    c.text = text;
    struct stat sb;
    if (::fstat(::fileno(f), &sb) == 0)
        c.rawLength = static_cast<int32_t>(std::min<off_t>(sb.st_size, INT32_MAX));
    if (text || std::string(mode) == "r+b") {
        std::string raw;
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            raw.append(buf, n);
        c.content = cp437FromText(raw);
        c.converted = c.content != raw;
        // The byte-order mark that some editors put before UTF-8 text is no character of it.
        if (c.converted && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) c.content.erase(0, 1);
    }
    return true;
}

Channel* channelFor(int ch) {
    if (!validChannel(ch) || !channels[ch].file) {
        raiseError(kBadFileNameOrNumber);
        return nullptr;
    }
    return &channels[ch];
}

bool matchesWildcard(const char* pattern, const char* name) {
    for (; *pattern; ++pattern, ++name) {
        if (*pattern == '*') {
            for (const char* p = name;; ++p) {
                if (matchesWildcard(pattern + 1, p)) return true;
                if (!*p) return false;
            }
        }
        if (!*name) return false;
        if (*pattern != '?' && std::tolower(static_cast<unsigned char>(*pattern)) !=
                                   std::tolower(static_cast<unsigned char>(*name)))
            return false;
    }
    return *name == 0;
}

// DOS "*.*" also matches names without a dot.
bool matchesDos(const std::string& pattern, const std::string& name) {
    if (pattern == "*.*" || pattern == "*") return true;
    if (matchesWildcard(pattern.c_str(), name.c_str())) return true;
    return name.find('.') == std::string::npos && pattern.size() > 1 &&
           pattern.substr(pattern.size() - 2) == ".*" &&
           matchesWildcard(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
}

} // namespace

void resetFiles() {
    closeAll();
}

void openInput(int channel, const std::string& name) {
    openChannel(channel, name, "rb", false, true);
}

void openAppend(int channel, const std::string& name) {
    openChannel(channel, name, "ab", true, false);
}

void openBinary(int channel, const std::string& name) {
    openChannel(channel, name, "r+b", true, false);
}

std::string readLine(int channel) {
    Channel* c = channelFor(channel);
    if (!c) return "";
    if (c->position >= c->content.size()) {
        raiseError(kInputPastEnd);
        return "";
    }
    std::string line;
    while (c->position < c->content.size()) {
        char ch = c->content[c->position++];
        if (ch == '\n') break;
        if (ch == '\r') {
            if (c->position < c->content.size() && c->content[c->position] == '\n') ++c->position;
            break;
        }
        line += ch;
    }
    return line;
}

bool atEnd(int channel) {
    Channel* c = channelFor(channel);
    return !c || c->position >= c->content.size();
}

int32_t length(int channel) {
    Channel* c = channelFor(channel);
    if (!c) return 0;
    std::fflush(c->file);
    struct stat sb;
    if (::fstat(::fileno(c->file), &sb) != 0) return c->rawLength;
    return static_cast<int32_t>(std::min<off_t>(sb.st_size, INT32_MAX));
}

bool convertedFromUtf8(int channel) {
    return validChannel(channel) && channels[channel].file && channels[channel].converted;
}

int readByte(int channel) {
    Channel* c = channelFor(channel);
    if (!c) return 0;
    if (c->position >= c->content.size()) {
        raiseError(kInputPastEnd);
        return 0;
    }
    return static_cast<unsigned char>(c->content[c->position++]);
}

void writeLine(int channel, const std::string& text) {
    Channel* c = channelFor(channel);
    if (!c) return;
    std::string bytes = text + "\r\n";
    struct stat before;
    bool sized = ::fstat(::fileno(c->file), &before) == 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), c->file) != bytes.size() ||
        std::fflush(c->file) != 0 || ::fsync(::fileno(c->file)) != 0) {
        int err = errno;
        // What part of the text did go in is taken out again, after the close has tried to
        // write the rest: the file stays as it was, and no torn copy of the text remains
        // beside the one written elsewhere afterwards.
        int fd = sized ? ::dup(::fileno(c->file)) : -1;
        closeAll();
        if (fd >= 0) {
            int ignored = ::ftruncate(fd, before.st_size);
            (void)ignored;
            ::close(fd);
        }
        raiseError(dosErrorOf(err));
    }
}

void closeFile(int channel) {
    if (!validChannel(channel) || !channels[channel].file) return;
    int rc = std::fclose(channels[channel].file);
    int err = errno;
    channels[channel] = Channel{};
    if (rc != 0) raiseError(dosErrorOf(err));
}

void closeAll() {
    for (int ch = 1; ch <= 2; ++ch) {
        if (channels[ch].file) std::fclose(channels[ch].file);
        channels[ch] = Channel{};
    }
}

bool fileExists(const std::string& name) {
    std::string path;
    int err = 0;
    return resolve(name, false, path, err) && exists(path);
}

void deleteFile(const std::string& name) {
    std::string path;
    int err = 0;
    if (!resolve(name, false, path, err)) {
        raiseError(err);
        return;
    }
    if (::unlink(path.c_str()) != 0) raiseError(dosErrorOf(errno));
}

void listFiles(const std::string& mask) {
    std::string dosMask = mask.empty() ? std::string("*.*") : mask;
    std::replace(dosMask.begin(), dosMask.end(), '\\', '/');
    size_t slash = dosMask.rfind('/');
    size_t colon = dosMask.size() >= 2 && dosMask[1] == ':' ? 1 : std::string::npos;
    size_t cut = slash != std::string::npos ? slash : colon;
    std::string dirPart = cut == std::string::npos ? "" : dosMask.substr(0, cut + 1);
    std::string pattern = cut == std::string::npos ? dosMask : dosMask.substr(cut + 1);
    if (pattern.empty()) pattern = "*.*";
    std::string dir = ".";
    if (!dirPart.empty()) {
        int err = 0;
        std::string root, rest;
        if (!splitDrive(dirPart, root, rest, err)) {
            raiseError(err);
            return;
        }
        if (rest.empty() || rest == "/") {
            dir = root.empty() ? "/" : root;
        } else if (!resolve(dirPart.substr(0, dirPart.size() - (dirPart.back() == '/' ? 1 : 0)),
                            false, dir, err)) {
            raiseError(kPathNotFound);
            return;
        }
    }
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            if (isDirectory(dir + "/" + n)) continue;
            if (matchesDos(pattern, n)) names.push_back(cp437FromText(n));
        }
        ::closedir(d);
    }
    if (names.empty()) {
        raiseError(kFileNotFound);
        return;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        std::string cell = n;
        cell.resize(std::max<size_t>(16, (n.size() / 16 + 1) * 16), ' ');
        print(cell);
    }
    if (cursorCol() != 1) print("", true);
    struct statvfs fs;
    unsigned long long freeBytes = 0;
    if (::statvfs(dir.c_str(), &fs) == 0)
        freeBytes = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    print(std::to_string(freeBytes) + " Bytes free", true);
}
