// MS-DOS names on the host's folders: drive letters, names matched without regard to case,
// file masks, and the DOS error numbers of host failures. The host is reached only through
// the backend's file calls, so the same rules hold on the real disk and the simulated one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dos {

enum Error {
    kOutOfMemory = 7,
    kBadFileNameOrNumber = 52,
    kFileNotFound = 53,
    kDiskFull = 61,
    kInputPastEnd = 62,
    kDeviceUnavailable = 68,
    kPermissionDenied = 70,
    kDiskNotReady = 71,
    kPathFileAccess = 75,
    kPathNotFound = 76,
};

int errorOf(int hostErrno); // the DOS number of a failed host call

// `*` any run of characters, `?` one character, letters without regard to case; "*.*"
// also takes names without a dot, as DOS does. Time linear in the lengths for one star,
// at most their product for many.
bool matchesMask(std::string_view mask, std::string_view name);

// The entry of `listing` that is `part` without regard to case, or "" when none is.
std::string findNoCase(const std::vector<std::string>& listing, const std::string& part);

bool badName(const std::string& dosName); // empty, control characters, wildcards, <>|"

// The host folder a DOS name starts from (drive letter resolved, "" for the current
// folder) and the rest of the name with '/' between its parts.
bool splitDrive(const std::string& dosName, std::string& root, std::string& rest, int& err);

// A DOS name as a host path. With forCreate the last part may be missing.
bool resolve(const std::string& dosName, bool forCreate, std::string& path, int& err);

// A file mask as the folder part (ending in a separator or a drive colon, "" for the
// current folder) and the name pattern ("*.*" when the mask names only a folder).
void splitMask(const std::string& mask, std::string& folder, std::string& pattern);

} // namespace dos
