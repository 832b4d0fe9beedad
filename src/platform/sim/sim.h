// The simulated PC for behaviour tests: a virtual clock that waits advance at once,
// keys that arrive at chosen times, every port write with its clock reading, the screen
// read cell by cell, files kept in memory (every call logged, any call can be made to
// fail), a fixed date and time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/disk_calls.h"
#include "platform/pc/io.h"
#include "platform/pc/video.h"

namespace sim {

constexpr double kCountsPerMs = pc::kFineClockHz / 1000.0;

struct PortWrite {
    uint64_t at;  // fine-clock counts
    int port;
    int value;
};

struct ToneChange {
    uint64_t at;
    bool on;
    double hz;
};

struct LineChange {
    uint64_t at;
    int com;
    int line;  // 0 break, 1 DTR, 2 RTS
    bool on;
    bool ptt = false;  // driven as the PTT line
};

struct Datagram {
    uint64_t at;
    std::string peer;
    std::string bytes;
};

// Thrown when the script has no more keys and nothing else can happen, or the clock
// passes the stop time: the test regains control.
struct ScriptEnded {};
// Thrown where the real program would return to the operating system.
struct ProgramEnded {
    int code;
};

void reset();  // fresh platform, clock 0, no keys, an empty disk
void restart();  // the same, but the disk stays as it is: the next run of a program
std::string folder();  // the current folder; HOME is its subfolder "home"

// Keys: a one-character string, or NUL + scan code (see keys.h in the tests).
void keyAt(double ms, const std::string& key);
void typeAt(double ms, const std::string& text, double spacingMs = 0);
void setStopMs(double ms);  // no wait goes past this time
// A logger's request arriving at the listening socket; its length may be given longer than
// the bytes, as for a datagram the socket cut.
void datagramAt(double ms, const std::string& bytes, const std::string& peer = "logger",
                size_t size = 0);
const std::vector<Datagram>& replies();  // what was sent back, with its peer and time

uint64_t now();
double nowMs();
void advanceMs(double ms);

const std::vector<PortWrite>& portWrites();
const std::vector<ToneChange>& toneChanges();
const std::vector<LineChange>& lineChanges();
void clearRecords();

void setDateTime(int year, int month, int day, int hour, int minute, int second);
void setEnv(const std::string& name, const std::string& value);
void failSerial(bool fail);
// Every serial line change from now on takes `ms` (0: none), the line moving at the end of
// the call, and the platform's estimate of the line's delay is exactly that, its 99th
// percentile `spreadMs` longer: a port whose calls vary.
void setLineCallMs(double ms, double spreadMs = 0);
// Every line change from now on takes `counts` before its call begins: the path from a
// wait's end to the call, which no estimate of the port sees.
void setUnseenLinePath(uint64_t counts);
// The n-th line change from now on (0: the next) takes `ms` instead: a stalled call.
void slowLineCall(size_t n, double ms);
// The n-th line change from now on holds the program `ms` once its call has ended: a
// preemption on the way back, after the line moved.
void holdAfterLineCall(size_t n, double ms);
void requestShutdown();
void requestShutdownAt(double ms);  // as a signal arriving then: it cuts short any wait
void continueAfterStop();  // as a job-control stop and continue, seen at the next poll
// Called whenever the program waits for a key and none is scripted: a test may check the
// state there and script the next keys; returning false ends the run (ScriptEnded).
void setIdleHook(std::function<bool()> hook);
int bells();

// Files. The disk is case-sensitive like Linux's; paths are absolute or taken from the
// current folder, '/' between folders. Writing a file makes the folders above it.
void writeFile(const std::string& path, const std::string& bytes);
void writeSparseFile(const std::string& path, uint64_t size);  // reads as zero bytes
std::string readFile(const std::string& path);  // "" when there is none
uint64_t fileSize(const std::string& path);     // 0 when there is none; reads nothing
bool fileThere(const std::string& path);
void makeFolder(const std::string& path);
void makeDevice(const std::string& path);  // neither a file nor a folder, like /dev/null
void removeFile(const std::string& path);
std::vector<std::string> folderListing(const std::string& path);  // names, sorted
// Nothing may be written to the file, or created or removed in the folder: EACCES.
void protect(const std::string& path);
void mountReadOnly(const std::string& folder);  // anything written under it: EROFS
// A write that would go past these writes what fits and fails, as the kernel does:
// ENOSPC for the free space of the whole disk, EFBIG for the size of one file. The free
// space is what the program's own writes may take: files a test places lie outside it, and
// removing one gives nothing back.
void setFreeBytes(uint64_t bytes);
void setFileSizeLimit(uint64_t bytes);
void setFileCallMs(double ms);  // virtual time each file call takes (0: none)

enum class FileOp {
    Status,
    List,
    Open,
    Read,
    Append,
    Sync,
    Size,
    Truncate,
    Close,
    Remove,
    FreeSpace
};
// The nth call of `op` from now fails with `err`; an append first writes `partBytes` of
// its bytes (at most all but one).
void failFileOp(FileOp op, int err, int nth = 1, size_t partBytes = 0);
struct FileTouch {
    FileOp op;
    std::string path;
    size_t bytes;  // read or written
    int err;       // 0, or the errno value returned
};
const std::vector<FileTouch>& fileTouches();  // every file call since reset or clearRecords
// The machine loses its power: every file is as it was at its last fileSync, a file the
// program made and never synced is gone, and no handle is open. What a test placed counts
// as synced.
void crash();
// The crash comes as the nth call of `op` from now begins (an append: none of its bytes
// go in; a sync: the bytes before it are lost); PowerLost is thrown from the call.
void crashAt(FileOp op, int nth = 1);
struct PowerLost {};
// The disk the program's file calls reach until the next reset: the real one for the
// cases that run on both, nullptr for the in-memory disk.
void useDisk(const DiskCalls* calls);
const char* fileOpName(FileOp op);

const TextScreen& screen();
Cell cell(int row, int col, int page = -1);  // -1: the visible page
std::string rowText(int row, int page = -1);  // the 80 characters of a row, code page 437

// Between the simulated PC's own files.
namespace internal {
void resetDisk(const std::string& currentFolder);
void clearFileTouches();
}  // namespace internal

}  // namespace sim
