// A name is taken as it stands first; when no such file exists each part of the path is
// matched without regard to case (the line editor upper-cases names, and a DOS
// configuration names files in capitals). A drive letter stands for the folder
// VORN_DRIVE_<letter> names; A: is the home folder without one.
#include "platform/pc/dos_names.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "platform/backend.h"

namespace dos {

namespace {

// Code page 437 letters beyond ASCII are no letters to the host's file names: only ASCII
// folds, whatever the locale.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

bool exists(const std::string& path) {
    backend::FileStatus s;
    return backend::fileStatus(path, s) == 0;
}

bool isFolder(const std::string& path) {
    backend::FileStatus s;
    return backend::fileStatus(path, s) == 0 && s.folder;
}

// The classic match: on a mismatch go back to the last star and let it take one more
// character. Earlier stars never need to take back what they took, so the time is bounded
// by the product of the lengths, whatever the number of stars.
bool matchesWildcard(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0;
    size_t star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || asciiLower(pattern[p]) == asciiLower(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace

int errorOf(int hostErrno) {
    switch (hostErrno) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case EISDIR: return kPathFileAccess;
    case ENAMETOOLONG: return kBadFileNameOrNumber;
    case ENOMEM: return kOutOfMemory;
    default: return kPathFileAccess;
    }
}

bool matchesMask(std::string_view mask, std::string_view name) {
    if (mask == "*.*" || mask == "*") return true;
    if (matchesWildcard(mask, name)) return true;
    return name.find('.') == std::string_view::npos && mask.size() > 1 &&
           mask.substr(mask.size() - 2) == ".*" &&
           matchesWildcard(mask.substr(0, mask.size() - 2), name);
}

std::string findNoCase(const std::vector<std::string>& listing, const std::string& part) {
    for (const std::string& entry : listing)
        if (equalNoCase(entry, part)) return entry;
    return "";
}

bool badName(const std::string& dosName) {
    if (dosName.empty()) return true;
    for (unsigned char c : dosName)
        if (c < 32 || c == '*' || c == '?' || c == '<' || c == '>' || c == '|' || c == '"')
            return true;
    return false;
}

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
        if (root.empty()) {
            err = kDeviceUnavailable; // no such drive on this PC
            return false;
        }
        if (!isFolder(root)) {
            err = kDiskNotReady; // a drive without its disk
            return false;
        }
        rest = name.substr(2);
        while (!rest.empty() && rest.front() == '/')
            rest.erase(0, 1);
        if (root.back() != '/') root += '/';
    }
    return true;
}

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
    std::string current = root;
    if (root.empty() && rest.front() == '/') {
        current.assign(1, '/');
        start = 1;
    }
    while (start <= rest.size()) {
        size_t slash = rest.find('/', start);
        if (slash == std::string::npos) slash = rest.size();
        if (slash > start) parts.push_back(rest.substr(start, slash - start));
        start = slash + 1;
    }
    std::vector<std::string> listing;
    for (size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        std::string candidate = current + parts[i];
        std::string folder = current.empty() ? "." : current;
        if (!exists(candidate)) {
            std::string found;
            if (backend::listFolder(folder, listing) == 0) found = findNoCase(listing, parts[i]);
            if (!found.empty()) {
                candidate = current + found;
            } else if (last && forCreate && (current.empty() || isFolder(folder))) {
                candidate = current + parts[i];
            } else {
                err = last ? kFileNotFound : kPathNotFound;
                return false;
            }
        }
        if (!last && !isFolder(candidate)) {
            err = kPathNotFound; // a file named as a folder of the path
            return false;
        }
        current = last ? candidate : candidate + "/";
        if (last) path = candidate;
    }
    return true;
}

void splitMask(const std::string& mask, std::string& folder, std::string& pattern) {
    std::string dosMask = mask.empty() ? std::string("*.*") : mask;
    std::replace(dosMask.begin(), dosMask.end(), '\\', '/');
    size_t slash = dosMask.rfind('/');
    size_t colon = dosMask.size() >= 2 && dosMask[1] == ':' ? 1 : std::string::npos;
    size_t cut = slash != std::string::npos ? slash : colon;
    folder = cut == std::string::npos ? "" : dosMask.substr(0, cut + 1);
    pattern = cut == std::string::npos ? dosMask : dosMask.substr(cut + 1);
    if (pattern.empty()) pattern = "*.*";
}

} // namespace dos
