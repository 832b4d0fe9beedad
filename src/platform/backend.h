// The seam below the shared platform code: what differs between the real machine and the
// simulated one. Exactly one backend is linked into a program (linux/ or sim/). Calls go
// one way, down: what the machine delivers (keys, datagrams, signals) comes back as the
// value of a call, and the shared layer decides what it means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct TextScreen;
struct LineDelay;

namespace backend {

enum class SerialLine { Break, Dtr, Rts };

uint64_t clockCounts();  // monotonic, 1,193,182 counts a second
// The same clock in sixteenths of a count: a line change is placed to a fraction of a count.
uint64_t clockSixteenths();
// Let time pass until the clock reaches `counts` or shortly before, or until the timer
// event falls due at `eventAt` (0: none), whichever comes first. May return early. A wait
// with room to spare may show `screen` first.
void waitUntil(uint64_t counts, uint64_t eventAt, const TextScreen& screen);
// Block until input may be waiting, or the clock reaches eventAt (0: none). Shows the screen first.
void waitForKey(uint64_t eventAt, const TextScreen& screen);

// What came in since the last call, in the order it came.
struct Arrival {
    enum class Kind {
        Key,       // `bytes` is a decoded key: one code page 437 character, or NUL + scan code
        Erase,     // the erase-TX-buffer key
        Datagram,  // `bytes` from `peer`, `size` its length before any cut
        Lost,      // `lost` datagrams the system dropped before they were read
    } kind;
    std::string bytes;
    size_t size = 0;
    std::string peer;
    uint32_t lost = 0;
};
// Everything the keyboard and the logger's socket have delivered since the last call
// (non-blocking; a bounded number of datagrams each time), appended to `into`.
void takeInput(std::vector<Arrival>& into);
void localTime(std::tm& out);
std::string environment(const char* name);  // "" when unset

void bell();

bool serialConnect(int com);  // open the device of COMn; false (and a notice queued) when it cannot
// False when the device failed: it is closed, and a notice says so.
bool serialLine(int com, SerialLine line, bool on);
// The running estimate of how long serialLine takes for this line and direction.
LineDelay serialDelay(int com, SerialLine line, bool on);
// When the last serialLine that reached the device began and ended its call, on the
// clock's sixteenths: what came before it is the program's path to the line, what came
// after it the program's way back; serialDelay estimates the call.
struct LineCallSpan {
    uint64_t began = 0;
    uint64_t ended = 0;
};
LineCallSpan serialLastCall();
void sidetone(bool on, double hz);
// The PTT line: a control line of the keying port that is not the keying line.
bool serialPttLine(int com, SerialLine line, bool on);  // false as serialLine
void portWritten(int port, int value);  // every portOut, for the record
// A reply to a logger, to the peer a request came from (an Arrival's `peer`).
void networkSend(const std::string& peer, const std::string& datagram);
// What of the machine cannot work, in plain words, one notice each; taken once.
std::vector<std::string> takeNotices();

bool endRequested();  // a request to end came (a signal, or the terminal went away)
// A stop (job control) that came since the last call is served: the process stops until it
// is continued, showing `screen` again then. True when it has been stopped and continued
// since the last call. Called once per poll.
bool serveStop(const TextScreen& screen);
[[noreturn]] void exitProgram(int code, const TextScreen& screen);

// Files: the host's calls under the DOS file services. Paths are the host's ('/' between
// folders, relative to the current folder). Each call returns 0, or the errno value of its
// failure, which the shared layer turns into a DOS error number.
enum class OpenFor {
    Reading,
    Appending,  // writing at the end; a missing file is created
    Creating,   // a missing file is created empty, then read
};
struct FileStatus {
    bool folder = false;
    bool plain = false;  // a regular file: neither folder, device nor pipe
    int64_t size = 0;
};
int fileStatus(const std::string& path, FileStatus& out);  // links followed
int listFolder(const std::string& path, std::vector<std::string>& names);  // no "." nor ".."
int fileOpen(const std::string& path, OpenFor how, int& handle);
int fileRead(int handle, char* into, size_t most, size_t& got);  // got 0 at the end
// All of `bytes`, or an error after which part of them may be there.
int fileAppend(int handle, const char* bytes, size_t count);
int fileSync(int handle);  // what was written is on the disk
int fileSize(int handle, int64_t& size);
int fileTruncate(int handle, int64_t size);
int fileClose(int handle);
int fileRemove(const std::string& path);
int freeSpace(const std::string& path, uint64_t& bytes);

}  // namespace backend
