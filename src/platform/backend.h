// The seam below the shared platform code: what differs between the real machine and the
// simulated one. Exactly one backend is linked into a program (linux/ or sim/).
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
// Let time pass until the clock reaches `counts` or shortly before, or until the timer
// event falls due at `eventAt` (0: none), whichever comes first. May return early.
void waitUntil(uint64_t counts, uint64_t eventAt);
// Block until a key may be waiting, or the clock reaches eventAt (0: none). Shows the screen first.
void waitForKey(uint64_t eventAt);
// Move every key the keyboard has delivered into the platform's key queue (non-blocking).
void pumpKeys();
void localTime(std::tm& out);
std::string environment(const char* name);  // "" when unset

void bell();

bool serialConnect(int com);  // open the device of COMn; false (and reported) when it cannot
void serialLine(int com, SerialLine line, bool on);
// The running estimate of how long serialLine takes for this line and direction.
LineDelay serialDelay(int com, SerialLine line, bool on);
void sidetone(bool on, double hz);
// The PTT line: a control line of the keying port that is not the keying line.
void serialPttLine(int com, SerialLine line, bool on);
void portWritten(int port, int value);  // every portOut, for the record
// A reply to a logger, to the peer a request came from (the bytes networkReceive gave).
void networkSend(const std::string& peer, const std::string& datagram);
void announce();  // show, in plain words, what of the machine cannot work (start-up)

bool shutdownRequested();
bool continuedAfterStop();  // stopped (job control) and continued since the last call
[[noreturn]] void exitProgram(int code);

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

// Shared platform code that the backends call.
void keyboardDeliver(const std::string& pcKey);  // a decoded key into the queue
void keyboardErase();                            // the erase-TX-buffer key
// A datagram from the listening socket (`size` its length before any cut) and its sender.
void networkReceive(const std::string& datagram, size_t size, const std::string& peer);
void networkLost(uint32_t datagrams);  // datagrams the system dropped before they were read
const TextScreen& textScreen();
