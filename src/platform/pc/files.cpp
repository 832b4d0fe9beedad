// The MS-DOS file services on the backend's file calls. Channels 1 and 2; a text channel
// holds its whole file, in code page 437, from the opening on; a binary channel reads only
// when its bytes are asked for, and never more than the length it last reported; a line is
// appended whole or not at all. Failures go to the error trap with DOS numbers.
#include <algorithm>
#include <cerrno>
#include <new>
#include <vector>

#include "platform/backend.h"
#include "platform/pc/cp437.h"
#include "platform/pc/dos_names.h"
#include "platform/pc/pc.h"

namespace {

enum class Kind { Text, Append, Binary };

struct Channel {
    bool open = false;
    int handle = -1;
    Kind kind = Kind::Text;
    std::string path;
    bool created = false; // this opening made the file
    bool loaded = false;
    int64_t readLimit = INT64_MAX;
    std::string content;
    size_t position = 0;
    bool converted = false;
};

Channel channels[3];

constexpr size_t kReadPiece = 65536;

void fail(int hostErrno) {
    raiseError(dos::errorOf(hostErrno));
}

bool validChannel(int ch) {
    return ch >= 1 && ch <= 2;
}

Channel* channelFor(int ch) {
    if (!validChannel(ch) || !channels[ch].open) {
        raiseError(dos::kBadFileNameOrNumber);
        return nullptr;
    }
    return &channels[ch];
}

// Reads in pieces, so that a request to end the program is not kept waiting by a large
// file; it is served at the next poll, after this reading has failed.
int readContent(Channel& c) {
    std::string raw;
    while (static_cast<int64_t>(raw.size()) < c.readLimit) {
        if (!raw.empty() && shutdownRequested()) return EINTR;
        size_t want = static_cast<size_t>(std::min<int64_t>(
            static_cast<int64_t>(kReadPiece), c.readLimit - static_cast<int64_t>(raw.size())));
        size_t at = raw.size();
        raw.resize(at + want);
        size_t got = 0;
        int err = backend::fileRead(c.handle, raw.data() + at, want, got);
        raw.resize(at + got);
        if (err) return err;
        if (got == 0) break;
    }
    c.content = cp437FromText(raw);
    c.converted = c.content != raw;
    // The byte-order mark that some editors put before UTF-8 text is no character of it.
    if (c.converted && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) c.content.erase(0, 1);
    c.loaded = true;
    return 0;
}

// A channel whose bytes cannot be had (the disk, or memory for them, failed) is closed
// with the others and its failure reported.
bool ensureLoaded(Channel& c) {
    if (c.loaded) return true;
    int err;
    try {
        err = readContent(c);
    } catch (const std::bad_alloc&) {
        err = ENOMEM;
    }
    if (err == 0) return true;
    c.content = std::string();
    closeAll();
    fail(err);
    return false;
}

void openChannel(int ch, const std::string& name, Kind kind) {
    if (!validChannel(ch) || channels[ch].open) {
        raiseError(dos::kBadFileNameOrNumber);
        return;
    }
    std::string path;
    int err = 0;
    if (!dos::resolve(name, kind != Kind::Text, path, err)) {
        raiseError(err);
        return;
    }
    // Only plain files are DOS files: a folder cannot be read, and a device or a pipe could
    // block or never reach its end.
    backend::FileStatus status;
    bool existed = backend::fileStatus(path, status) == 0;
    if (existed && !status.plain) {
        raiseError(dos::kPathFileAccess);
        return;
    }
    // A file to send is only read: it may lie where nothing can be written.
    int handle = -1;
    err = backend::fileOpen(
        path, kind == Kind::Append ? backend::OpenFor::Appending : backend::OpenFor::Reading,
        handle);
    bool kept = true;
    if (err == ENOENT && kind == Kind::Binary) {
        err = backend::fileOpen(path, backend::OpenFor::Creating, handle);
        // Where no file can be made the empty file is one that is not kept: the channel
        // reads as empty, and the caller sees a missing file as on a writable disk.
        if (err == EROFS || err == EACCES || err == EPERM) {
            err = 0;
            kept = false;
        }
    }
    if (err) {
        fail(err);
        return;
    }
    Channel& c = channels[ch];
    c = Channel{};
    c.open = true;
    c.handle = kept ? handle : -1;
    c.kind = kind;
    c.path = path;
    c.created = !existed;
    c.loaded = !kept;
    if (kind == Kind::Binary && kept) {
        int64_t size = 0;
        c.readLimit = backend::fileSize(handle, size) == 0 ? size : 0;
    }
    if (kind == Kind::Text) ensureLoaded(c);
}

// The plain files of a folder that a pattern takes, as code page 437 text; false when a
// request to end the program has cut the listing short.
bool namesMatching(const std::string& folder, const std::string& pattern,
                   std::vector<std::string>& names) {
    std::vector<std::string> entries;
    backend::listFolder(folder, entries);
    for (const std::string& n : entries) {
        if (shutdownRequested()) return false;
        if (!dos::matchesMask(pattern, n)) continue;
        backend::FileStatus status;
        if (backend::fileStatus(folder + "/" + n, status) == 0 && status.folder) continue;
        names.push_back(cp437FromText(n));
    }
    return true;
}

} // namespace

void resetFiles() {
    closeAll();
}

void openInput(int channel, const std::string& name) {
    openChannel(channel, name, Kind::Text);
}

void openAppend(int channel, const std::string& name) {
    openChannel(channel, name, Kind::Append);
}

void openBinary(int channel, const std::string& name) {
    openChannel(channel, name, Kind::Binary);
}

std::string readLine(int channel) {
    Channel* c = channelFor(channel);
    if (!c || !ensureLoaded(*c)) return "";
    if (c->position >= c->content.size()) {
        raiseError(dos::kInputPastEnd);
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
    return !c || !ensureLoaded(*c) || c->position >= c->content.size();
}

int32_t length(int channel) {
    Channel* c = channelFor(channel);
    if (!c) return 0;
    int64_t size = 0;
    if (c->handle < 0 || backend::fileSize(c->handle, size) != 0)
        size = c->loaded ? static_cast<int64_t>(c->content.size()) : 0;
    if (c->kind == Kind::Binary && !c->loaded) c->readLimit = size;
    return static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
}

bool convertedFromUtf8(int channel) {
    if (!validChannel(channel) || !channels[channel].open) return false;
    Channel& c = channels[channel];
    return ensureLoaded(c) && c.converted;
}

int readByte(int channel) {
    Channel* c = channelFor(channel);
    if (!c || !ensureLoaded(*c)) return 0;
    if (c->position >= c->content.size()) {
        raiseError(dos::kInputPastEnd);
        return 0;
    }
    return static_cast<unsigned char>(c->content[c->position++]);
}

void writeLine(int channel, const std::string& text) {
    Channel* c = channelFor(channel);
    if (!c) return;
    std::string bytes = text + "\r\n";
    // A text that could not be taken out again is not written: without the length before
    // it, a part that went in would stay.
    int64_t before = 0;
    int err = backend::fileSize(c->handle, before);
    const bool sized = err == 0;
    if (!err) err = backend::fileAppend(c->handle, bytes.data(), bytes.size());
    if (!err) err = backend::fileSync(c->handle);
    if (!err) return;
    // What part of the text did go in is taken out again: the file stays as it was, and no
    // torn copy of the text remains beside the one written elsewhere afterwards. A file that
    // this opening made for the text is taken away again.
    bool appending = c->kind == Kind::Append && sized;
    if (appending) backend::fileTruncate(c->handle, before);
    bool remove = appending && c->created && before == 0;
    std::string path = c->path;
    closeAll();
    if (remove) backend::fileRemove(path);
    fail(err);
}

void closeFile(int channel) {
    if (!validChannel(channel) || !channels[channel].open) return;
    int err = channels[channel].handle < 0 ? 0 : backend::fileClose(channels[channel].handle);
    channels[channel] = Channel{};
    if (err) fail(err);
}

void closeAll() {
    for (int ch = 1; ch <= 2; ++ch) {
        if (channels[ch].open && channels[ch].handle >= 0) backend::fileClose(channels[ch].handle);
        channels[ch] = Channel{};
    }
}

bool fileExists(const std::string& name) {
    std::string path;
    int err = 0;
    backend::FileStatus status;
    return dos::resolve(name, false, path, err) && backend::fileStatus(path, status) == 0;
}

void deleteFile(const std::string& name) {
    std::string path;
    int err = 0;
    if (!dos::resolve(name, false, path, err)) {
        raiseError(err);
        return;
    }
    err = backend::fileRemove(path);
    if (err) fail(err);
}

// A request to end the program cuts a listing short (a folder may hold many thousand
// names); the next poll serves it.
void listFiles(const std::string& mask) {
    std::string folderPart, pattern;
    dos::splitMask(mask, folderPart, pattern);
    std::string folder = ".";
    if (!folderPart.empty()) {
        int err = 0;
        std::string root, rest;
        if (!dos::splitDrive(folderPart, root, rest, err)) {
            raiseError(err);
            return;
        }
        if (rest.empty() || rest == "/") {
            folder = root.empty() ? "/" : root;
        } else if (!dos::resolve(
                       folderPart.substr(0, folderPart.size() - (folderPart.back() == '/' ? 1 : 0)),
                       false, folder, err)) {
            raiseError(dos::kPathNotFound);
            return;
        }
    }
    std::vector<std::string> names;
    try {
        if (!namesMatching(folder, pattern, names)) return;
    } catch (const std::bad_alloc&) {
        raiseError(dos::kOutOfMemory);
        return;
    }
    if (names.empty()) {
        raiseError(dos::kFileNotFound);
        return;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        if (shutdownRequested()) return;
        std::string cell = n;
        cell.resize(std::max<size_t>(16, (n.size() / 16 + 1) * 16), ' ');
        print(cell);
    }
    if (cursorCol() != 1) print("", true);
    uint64_t freeBytes = 0;
    backend::freeSpace(folder, freeBytes);
    print(std::to_string(freeBytes) + " Bytes free", true);
}
