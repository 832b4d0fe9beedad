// The simulated PC's disk: folders and files in memory, walked the way the Linux kernel
// walks a path (ENOENT, ENOTDIR, ENAMETOOLONG where it gives them), with the faults a real
// disk has on request: a protected file or folder, a read-only mount, a full disk, a file
// size limit, and any chosen call failing with any errno value. What a file call wrote is
// kept apart until its file is synced: a simulated crash drops it, as a machine that loses
// its power drops what the kernel had not yet written out.
#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <set>

#include "platform/disk_calls.h"
#include "platform/sim/sim.h"

namespace {

constexpr size_t kNameMax = 255;
constexpr size_t kPathMax = 4096;
constexpr uint64_t kUnlimited = UINT64_MAX;

// size is at least bytes.size(), so a huge file can be simulated without holding its zeros in
// memory.
struct Contents {
    std::string bytes;
    uint64_t size = 0; // bytes past bytes.size() are a hole of zeros
};

// Assigning a Data to `synced` copies just the Contents part, bytes and size, which is how a sync
// takes its snapshot.
struct Data : Contents {
    Contents synced;      // what a crash leaves of the file
    uint64_t charged = 0; // bytes of it taken from the free space (the program's appends)
};

// Folders carry no data. A file's data is shared with its open handles, so removing or replacing
// the file leaves those handles on the old contents.
struct Node {
    bool folder = false;
    bool device = false;
    bool protectedFromWrites = false;
    bool nameSynced = true; // false for a file the program made, until it syncs it
    std::shared_ptr<Data> data;
};

// The path serves the touch log and the name check in fileSync; reads and writes go through
// `data`. The position matters to reads alone, since appends go to the end.
struct Handle {
    std::string path;
    std::shared_ptr<Data> data;
    backend::OpenFor how;
    uint64_t position = 0;
};

// `remaining` counts down on calls of the same kind, and the entry comes due at zero. `partBytes`
// has a meaning for appends only.
struct Fault {
    sim::FileOp op;
    int err;
    int remaining;
    size_t partBytes;
};

// The whole state of the simulated disk. Nodes are keyed by absolute path with no ".", ".." or
// doubled separators, and childrenOf relies on the map's sorted order.
struct Disk {
    std::string current = "/";
    std::map<std::string, Node> nodes;
    std::set<std::string> readOnlyMounts;
    std::map<int, Handle> handles;
    int nextHandle = 3;
    uint64_t freeBytes = 512ull * 1024 * 1024;
    uint64_t fileSizeLimit = kUnlimited;
    double callMs = 0;
    std::vector<Fault> faults;
    std::vector<Fault> crashes; // err unused: the machine stops at the call
    std::vector<sim::FileTouch> touches;
} d;

// "/a/b" gives "/a", and both "/a" and "/" give "/", so ".." at the root stays there.
std::string parentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The path as the kernel walks it: every folder on the way must be there and be a folder.
// The last part need not exist. `wantsFolder`: the path ended in a separator.
int walk(const std::string& path, std::string& out, bool* wantsFolder = nullptr) {
    if (path.empty()) return ENOENT;
    // The limit leaves room for the closing NUL, so the longest path accepted has 4095 characters.
    if (path.size() >= kPathMax) return ENAMETOOLONG;
    std::string full = path[0] == '/' ? path : d.current + "/" + path;
    std::string cur = "/";
    size_t start = 0;
    bool endsInFolder = false;
    while (start <= full.size()) {
        size_t slash = full.find('/', start);
        if (slash == std::string::npos) slash = full.size();
        std::string part = full.substr(start, slash - start);
        start = slash + 1;
        // An empty part comes from a doubled or trailing separator and leaves the place unchanged,
        // but it does demand that the path so far not be a file.
        if (part.empty() || part == ".") {
            endsInFolder = true;
            continue;
        }
        endsInFolder = part == "..";
        if (part.size() > kNameMax) return ENAMETOOLONG;
        // The folder is checked before stepping out of it, not after stepping in. For "/log/x"
        // that tests "/" and "/log" but not "/log/x", and "/a.txt/.." fails with ENOTDIR instead
        // of quietly yielding "/".
        auto it = d.nodes.find(cur);
        if (it == d.nodes.end()) return ENOENT;
        if (!it->second.folder) return ENOTDIR;
        cur = part == ".." ? parentOf(cur) : join(cur, part);
    }
    // An existing file written as "/a.txt/" or "/a.txt/." is refused. A missing last part passes,
    // and the caller decides what its absence means.
    if (endsInFolder || full.back() == '/') {
        auto it = d.nodes.find(cur);
        if (it != d.nodes.end() && !it->second.folder) return ENOTDIR;
    }
    if (wantsFolder) *wantsFolder = full.back() == '/';
    out = cur;
    return 0;
}

// The separator added to the mount's name keeps a mount at "/mnt/a" from covering "/mnt/ab" as
// well.
bool readOnly(const std::string& path) {
    for (const std::string& mount : d.readOnlyMounts)
        if (path == mount || path.rfind(mount == "/" ? "/" : mount + "/", 0) == 0) return true;
    return false;
}

// The parent's protection governs making and removing a file, as on Linux; the file's own flag is
// tested when it is opened for appending.
bool folderProtected(const std::string& path) {
    auto it = d.nodes.find(parentOf(path));
    return it != d.nodes.end() && it->second.protectedFromWrites;
}

// Every outcome passes through here, failures included, so each call is logged and takes its
// simulated time. Returning err lets the callers log and leave in one statement.
int record(sim::FileOp op, const std::string& path, int err, size_t bytes = 0) {
    d.touches.push_back({op, path, bytes, err});
    if (d.callMs > 0) sim::advanceMs(d.callMs);
    return err;
}

// An injected failure due at this call: its errno value and what of an append goes in.
// Every fault waiting for this kind of call counts it.
const Fault* faultDue(sim::FileOp op) {
    // A copy is returned because the entry itself is erased. It holds until another due fault
    // overwrites it, so callers use it at once.
    static Fault due;
    bool found = false;
    for (auto it = d.faults.begin(); it != d.faults.end();) {
        // The countdown stands before the `!found` test, so a fault counts this call even when
        // another one fires. Of two faults due together, the first fires now and the second at the
        // next call of that kind.
        if (it->op == op && --it->remaining <= 0 && !found) {
            due = *it;
            found = true;
            it = d.faults.erase(it);
        } else {
            ++it;
        }
    }
    return found ? &due : nullptr;
}

Handle* handleOf(int handle) {
    auto it = d.handles.find(handle);
    return it == d.handles.end() ? nullptr : &it->second;
}

// Free space comes back only for bytes the program's appends took from it; what a test
// placed on the disk lies outside the budget that setFreeBytes sets.
void credit(Data& data, uint64_t removed) {
    // For a placed file of 100 bytes with 20 appended, cutting it to 50 removes 70 bytes but gives
    // back 20, the part that was charged.
    uint64_t back = std::min(removed, data.charged);
    data.charged -= back;
    d.freeBytes += back;
}

std::shared_ptr<Data> placed(const std::string& bytes) {
    auto data = std::make_shared<Data>();
    data->bytes = bytes;
    data->size = bytes.size();
    // Placed contents count as synced from the start, so a crash leaves them as the test wrote
    // them.
    data->synced = *data;
    return data;
}

// Returns the disk to what was synced: files whose names were not synced vanish, and the others
// get their snapshot back, which also undoes an unsynced truncation. Removals stand. Faults,
// mounts and protection stay in force.
void crashNow() {
    for (auto it = d.nodes.begin(); it != d.nodes.end();) {
        Node& n = it->second;
        if (!n.folder && !n.nameSynced) {
            credit(*n.data, n.data->size);
            it = d.nodes.erase(it);
            continue;
        }
        if (n.data) {
            Data& data = *n.data;
            // The credit must come before the restore, which overwrites the size it is worked out
            // from.
            if (data.size > data.synced.size) credit(data, data.size - data.synced.size);
            // Only the Contents part is assigned, so the snapshot and the charge stay in place.
            static_cast<Contents&>(data) = data.synced;
        }
        ++it;
    }
    // The old numbers give EBADF from now on, and they are not handed out again because nextHandle
    // keeps counting.
    d.handles.clear();
}

// A crash due at this call: the machine stops as the call begins.
void crashIfDue(sim::FileOp op) {
    // fileAppend and fileSync call this before they change anything, so the interrupted call
    // leaves no trace, not even in the touch log. The entry is erased before the throw, so it
    // fires once.
    for (auto it = d.crashes.begin(); it != d.crashes.end(); ++it) {
        if (it->op == op && --it->remaining <= 0) {
            d.crashes.erase(it);
            crashNow();
            throw sim::PowerLost{};
        }
    }
}

// The path must be absolute and already resolved, since the recursion ends at "/". Folders that
// exist keep their flags.
void makeFolders(const std::string& canonicalPath) {
    if (canonicalPath == "/") return;
    makeFolders(parentOf(canonicalPath));
    Node& n = d.nodes[canonicalPath];
    n.folder = true;
    n.data.reset();
}

std::vector<std::string> childrenOf(const std::string& folder) {
    std::vector<std::string> names;
    std::string prefix = folder == "/" ? "/" : folder + "/";
    // In sorted order all paths below a folder stand together right after its prefix, so the walk
    // can stop at the first that differs. The search for a further separator drops deeper levels:
    // for "/a", "/a/b" is listed and "/a/b/c" is not.
    for (auto c = d.nodes.upper_bound(prefix);
         c != d.nodes.end() && c->first.compare(0, prefix.size(), prefix) == 0; ++c)
        if (c->first.find('/', prefix.size()) == std::string::npos)
            names.push_back(c->first.substr(prefix.size()));
    return names;
}

// Test-side paths are taken as given; missing folders on the way are made.
std::string testPath(const std::string& path) {
    // This works on the text alone, with no lookups and no errors: with "/ham" current,
    // "logs/../a" gives "/ham/a" even if there is no "logs".
    std::string full = path.empty() || path[0] != '/' ? d.current + "/" + path : path;
    std::string cur = "/";
    size_t start = 0;
    while (start <= full.size()) {
        size_t slash = full.find('/', start);
        if (slash == std::string::npos) slash = full.size();
        std::string part = full.substr(start, slash - start);
        start = slash + 1;
        if (part.empty() || part == ".") continue;
        cur = part == ".." ? parentOf(cur) : join(cur, part);
    }
    return cur;
}

} // namespace

namespace sim {

namespace internal {

// Also drops any disk set with useDisk. The folder must be given as a resolved absolute path,
// because it is stored as it stands.
void resetDisk(const std::string& currentFolder) {
    sim::useDisk(nullptr);
    d = Disk{};
    // makeFolders stops at the root without making it, and walk fails every path with ENOENT if
    // "/" is missing.
    d.nodes["/"].folder = true;
    makeFolders(currentFolder);
    d.current = currentFolder;
}

void clearFileTouches() {
    d.touches.clear();
}

} // namespace internal

void writeFile(const std::string& path, const std::string& bytes) {
    std::string p = testPath(path);
    makeFolders(parentOf(p));
    Node& n = d.nodes[p];
    // What the program had appended to the old file is given back. The new bytes are not charged,
    // and handles already open keep the old contents.
    if (n.data) credit(*n.data, n.data->size);
    n.folder = false;
    n.nameSynced = true;
    n.data = placed(bytes);
}

void writeSparseFile(const std::string& path, uint64_t size) {
    writeFile(path, "");
    Data& data = *d.nodes[testPath(path)].data;
    data.size = size;
    // The snapshot is taken again, since the one from writeFile has size 0 and a crash would empty
    // the file.
    data.synced = data;
}

// A missing file and a folder both read as "", the same as an empty file. A hole is written out in
// full, so a large sparse file takes its whole size in memory here.
std::string readFile(const std::string& path) {
    auto it = d.nodes.find(testPath(path));
    if (it == d.nodes.end() || it->second.folder) return "";
    const Data& data = *it->second.data;
    std::string out = data.bytes;
    out.resize(data.size, '\0');
    return out;
}

uint64_t fileSize(const std::string& path) {
    auto it = d.nodes.find(testPath(path));
    if (it == d.nodes.end() || it->second.folder) return 0;
    return it->second.data->size;
}

// True for folders and devices as well as plain files.
bool fileThere(const std::string& path) {
    return d.nodes.count(testPath(path)) > 0;
}

void makeFolder(const std::string& path) {
    makeFolders(testPath(path));
}

// It has data like any file, so it opens and reads normally; the difference shows in fileStatus,
// where `plain` is false.
void makeDevice(const std::string& path) {
    writeFile(path, "");
    d.nodes[testPath(path)].device = true;
}

// The test's own removal: protection and read-only mounts do not apply, and nothing is logged.
void removeFile(const std::string& path) {
    auto it = d.nodes.find(testPath(path));
    if (it == d.nodes.end()) return;
    if (it->second.data) credit(*it->second.data, it->second.data->size);
    d.nodes.erase(it);
}

std::vector<std::string> folderListing(const std::string& path) {
    return childrenOf(testPath(path));
}

// On a file this stops opening for appending; on a folder, making and removing files directly in
// it. Handles already open are not affected.
void protect(const std::string& path) {
    d.nodes[testPath(path)].protectedFromWrites = true;
}

void mountReadOnly(const std::string& folder) {
    d.readOnlyMounts.insert(testPath(folder));
}

void setFreeBytes(uint64_t bytes) {
    d.freeBytes = bytes;
}

void setFileSizeLimit(uint64_t bytes) {
    d.fileSizeLimit = bytes;
}

void setFileCallMs(double ms) {
    d.callMs = ms;
}

// The count starts from now: nth 1, or anything lower, means the next call of that kind. For an
// append, partBytes is how much still goes in before the error.
void failFileOp(FileOp op, int err, int nth, size_t partBytes) {
    d.faults.push_back({op, err, std::max(nth, 1), partBytes});
}

// Stops the machine between calls and returns normally, while a crash set by crashAt throws
// PowerLost out of the file call.
void crash() {
    crashNow();
}

void crashAt(FileOp op, int nth) {
    d.crashes.push_back({op, 0, std::max(nth, 1), 0});
}

const std::vector<FileTouch>& fileTouches() {
    return d.touches;
}

const char* fileOpName(FileOp op) {
    switch (op) {
    case FileOp::Status: return "status";
    case FileOp::List: return "list";
    case FileOp::Open: return "open";
    case FileOp::Read: return "read";
    case FileOp::Append: return "append";
    case FileOp::Sync: return "sync";
    case FileOp::Size: return "size";
    case FileOp::Truncate: return "truncate";
    case FileOp::Close: return "close";
    case FileOp::Remove: return "remove";
    case FileOp::FreeSpace: return "free space";
    }
    return "?";
}

} // namespace sim

namespace {

using sim::FileOp;
using backend::FileStatus;
using backend::OpenFor;


// The log holds the path as given until walk has resolved it, and the resolved one after that.
// `out` is untouched on failure.
int fileStatus(const std::string& path, FileStatus& out) {
    if (const Fault* f = faultDue(FileOp::Status)) return record(FileOp::Status, path, f->err);
    std::string p;
    int err = walk(path, p);
    if (err) return record(FileOp::Status, path, err);
    auto it = d.nodes.find(p);
    if (it == d.nodes.end()) return record(FileOp::Status, p, ENOENT);
    out.folder = it->second.folder;
    out.plain = !it->second.folder && !it->second.device;
    out.size = it->second.folder ? 4096 : static_cast<int64_t>(it->second.data->size);
    return record(FileOp::Status, p, 0);
}

int listFolder(const std::string& path, std::vector<std::string>& names) {
    // Cleared first, so that a failed call cannot leave the names of an earlier listing.
    names.clear();
    if (const Fault* f = faultDue(FileOp::List)) return record(FileOp::List, path, f->err);
    std::string p;
    int err = walk(path, p);
    if (err) return record(FileOp::List, path, err);
    auto it = d.nodes.find(p);
    if (it == d.nodes.end()) return record(FileOp::List, p, ENOENT);
    if (!it->second.folder) return record(FileOp::List, p, ENOTDIR);
    names = childrenOf(p);
    return record(FileOp::List, p, 0);
}

int fileOpen(const std::string& path, OpenFor how, int& handle) {
    if (const Fault* f = faultDue(FileOp::Open)) return record(FileOp::Open, path, f->err);
    std::string p;
    bool wantsFolder = false;
    int err = walk(path, p, &wantsFolder);
    if (err) return record(FileOp::Open, path, err);
    auto it = d.nodes.find(p);
    // Folders are refused for reading too, here at the open and not at the first read.
    if (it != d.nodes.end() && it->second.folder) return record(FileOp::Open, p, EISDIR);
    if (it == d.nodes.end()) {
        if (how == OpenFor::Reading) return record(FileOp::Open, p, ENOENT);
        // A name ending in a separator asks for a folder, which an open cannot make: "new/" gives
        // EISDIR, where "new" would be created.
        if (wantsFolder) return record(FileOp::Open, p, EISDIR);
        if (readOnly(p)) return record(FileOp::Open, p, EROFS);
        if (folderProtected(p)) return record(FileOp::Open, p, EACCES);
        Node& n = d.nodes[p];
        // Until a sync through a handle, a crash removes the file altogether, not just its
        // contents.
        n.nameSynced = false;
        n.data = std::make_shared<Data>();
        it = d.nodes.find(p);
    } else if (how == OpenFor::Appending) {
        if (readOnly(p)) return record(FileOp::Open, p, EROFS);
        if (it->second.protectedFromWrites) return record(FileOp::Open, p, EACCES);
    }
    handle = d.nextHandle++;
    d.handles[handle] = Handle{p, it->second.data, how, 0};
    return record(FileOp::Open, p, 0);
}

int fileRead(int handle, char* into, size_t most, size_t& got) {
    got = 0;
    Handle* h = handleOf(handle);
    // A bad handle is turned away before faultDue, so it does not use up a count of a waiting
    // fault.
    if (!h || h->how == OpenFor::Appending) return record(FileOp::Read, "", EBADF);
    if (const Fault* f = faultDue(FileOp::Read)) return record(FileOp::Read, h->path, f->err);
    const Data& data = *h->data;
    // At or past the end, which a truncation can bring about, the read succeeds with got 0: that
    // is the end of file.
    if (h->position < data.size) {
        got = static_cast<size_t>(std::min<uint64_t>(most, data.size - h->position));
        for (size_t i = 0; i < got; ++i) {
            uint64_t at = h->position + i;
            into[i] = at < data.bytes.size() ? data.bytes[at] : '\0';
        }
        h->position += got;
    }
    return record(FileOp::Read, h->path, 0, got);
}

int fileAppend(int handle, const char* bytes, size_t count) {
    Handle* h = handleOf(handle);
    if (!h || h->how != OpenFor::Appending) return record(FileOp::Append, "", EBADF);
    crashIfDue(FileOp::Append);
    Data& data = *h->data;
    // A hole must become real zeros first, or the new bytes would land at its start instead of at
    // the end of the file.
    data.bytes.resize(data.size, '\0');
    size_t fits = count;
    int err = 0;
    if (const Fault* f = faultDue(FileOp::Append)) {
        // At least one byte is held back, so an injected failure is never a complete write: for a
        // count of 10, a partBytes of 10 puts in 9.
        fits = std::min(f->partBytes, count > 0 ? count - 1 : 0);
        err = f->err;
    }
    // Each limit can shorten the write further, and the last one to do so sets the error. With 90
    // bytes in the file, a limit of 100 and 20 to add, 10 fit with EFBIG; with 4 bytes free, 4 fit
    // with ENOSPC.
    if (data.size + fits > d.fileSizeLimit) {
        fits = data.size >= d.fileSizeLimit ? 0 : static_cast<size_t>(d.fileSizeLimit - data.size);
        err = EFBIG;
    }
    if (fits > d.freeBytes) {
        fits = static_cast<size_t>(d.freeBytes);
        err = ENOSPC;
    }
    // The part that fits stays in the file even when an error is returned, so a caller that wants
    // all or nothing must truncate back.
    data.bytes.append(bytes, fits);
    data.size = data.bytes.size();
    d.freeBytes -= fits;
    data.charged += fits;
    return record(FileOp::Append, h->path, err, fits);
}

int fileSync(int handle) {
    Handle* h = handleOf(handle);
    if (!h) return record(FileOp::Sync, "", EBADF);
    crashIfDue(FileOp::Sync);
    // An injected failure leaves the old snapshot, so the unsynced bytes remain readable but would
    // be lost in a crash.
    if (const Fault* f = faultDue(FileOp::Sync)) return record(FileOp::Sync, h->path, f->err);
    Data& data = *h->data;
    data.synced = data;
    auto it = d.nodes.find(h->path);
    // The path may have been removed and made anew since the open; the name counts as synced only
    // if it still leads to this handle's data.
    if (it != d.nodes.end() && it->second.data == h->data) it->second.nameSynced = true;
    return record(FileOp::Sync, h->path, 0);
}

int fileSize(int handle, int64_t& size) {
    Handle* h = handleOf(handle);
    if (!h) return record(FileOp::Size, "", EBADF);
    if (const Fault* f = faultDue(FileOp::Size)) return record(FileOp::Size, h->path, f->err);
    size = static_cast<int64_t>(h->data->size);
    return record(FileOp::Size, h->path, 0);
}

// A larger size is allowed and makes a hole that costs no free space. The snapshot is not changed,
// so a crash before the next sync brings cut bytes back.
int fileTruncate(int handle, int64_t size) {
    Handle* h = handleOf(handle);
    if (!h || h->how != OpenFor::Appending) return record(FileOp::Truncate, "", EBADF);
    if (const Fault* f = faultDue(FileOp::Truncate))
        return record(FileOp::Truncate, h->path, f->err);
    if (size < 0) return record(FileOp::Truncate, h->path, EINVAL);
    Data& data = *h->data;
    uint64_t to = static_cast<uint64_t>(size);
    if (to < data.size) credit(data, data.size - to);
    // The smaller of the two sizes keeps growth from allocating zeros for the hole.
    data.bytes.resize(std::min<uint64_t>(to, data.bytes.size()));
    data.size = to;
    return record(FileOp::Truncate, h->path, 0);
}

int fileClose(int handle) {
    Handle* h = handleOf(handle);
    if (!h) return record(FileOp::Close, "", EBADF);
    // Copied because erasing the handle destroys its path, which the log still needs.
    std::string path = h->path;
    d.handles.erase(handle);
    // The handle is gone even when the close reports an error, so it must not be closed again.
    // Closing does not sync.
    if (const Fault* f = faultDue(FileOp::Close)) return record(FileOp::Close, path, f->err);
    return record(FileOp::Close, path, 0);
}

int fileRemove(const std::string& path) {
    if (const Fault* f = faultDue(FileOp::Remove)) return record(FileOp::Remove, path, f->err);
    std::string p;
    int err = walk(path, p);
    if (err) return record(FileOp::Remove, path, err);
    auto it = d.nodes.find(p);
    if (it == d.nodes.end()) return record(FileOp::Remove, p, ENOENT);
    if (it->second.folder) return record(FileOp::Remove, p, EISDIR);
    if (readOnly(p)) return record(FileOp::Remove, p, EROFS);
    if (folderProtected(p)) return record(FileOp::Remove, p, EACCES);
    // Space comes back at once, even if a handle still holds the data.
    credit(*it->second.data, it->second.data->size);
    d.nodes.erase(it);
    return record(FileOp::Remove, p, 0);
}

int freeSpace(const std::string& path, uint64_t& bytes) {
    if (const Fault* f = faultDue(FileOp::FreeSpace))
        return record(FileOp::FreeSpace, path, f->err);
    std::string p;
    int err = walk(path, p);
    if (err) return record(FileOp::FreeSpace, path, err);
    if (!d.nodes.count(p)) return record(FileOp::FreeSpace, p, ENOENT);
    bytes = d.freeBytes;
    return record(FileOp::FreeSpace, p, 0);
}

// The entries are matched by position, so their order must follow the members of DiskCalls.
constexpr DiskCalls kMemoryDisk = {fileStatus, listFolder, fileOpen,     fileRead,
                                   fileAppend, fileSync,   fileSize,     fileTruncate,
                                   fileClose,  fileRemove, freeSpace};

const DiskCalls* active = &kMemoryDisk;

} // namespace

// Only the pointer is kept, so the table must outlive its use; null returns to the memory disk.
// Handles are not carried over: a number opened before the switch goes to the new table.
void sim::useDisk(const DiskCalls* calls) {
    active = calls ? calls : &kMemoryDisk;
}

namespace backend {

// The backend's file calls all go through `active`, so the log, faults and limits above apply only
// while the memory disk is the one in use or the other table calls on it.
int fileStatus(const std::string& path, FileStatus& out) {
    return active->status(path, out);
}
int listFolder(const std::string& path, std::vector<std::string>& names) {
    return active->list(path, names);
}
int fileOpen(const std::string& path, OpenFor how, int& handle) {
    return active->open(path, how, handle);
}
int fileRead(int handle, char* into, size_t most, size_t& got) {
    return active->read(handle, into, most, got);
}
int fileAppend(int handle, const char* bytes, size_t count) {
    return active->append(handle, bytes, count);
}
int fileSync(int handle) {
    return active->sync(handle);
}
int fileSize(int handle, int64_t& size) {
    return active->size(handle, size);
}
int fileTruncate(int handle, int64_t size) {
    return active->truncate(handle, size);
}
int fileClose(int handle) {
    return active->close(handle);
}
int fileRemove(const std::string& path) {
    return active->remove(path);
}
int freeSpace(const std::string& path, uint64_t& bytes) {
    return active->freeSpace(path, bytes);
}

} // namespace backend
