// The simulated PC for behaviour tests: a virtual clock that waits advance at once,
// keys that arrive at chosen times, every port write with its clock reading, the screen
// read cell by cell, files in a fresh temporary folder, a fixed date and time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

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
};

// Thrown when the script has no more keys and nothing else can happen, or the clock
// passes the stop time: the test regains control.
struct ScriptEnded {};
// Thrown where the real program would return to the operating system.
struct ProgramEnded {
    int code;
};

void reset();  // fresh platform, clock 0, no keys, new temporary folder as the current one
std::string folder();

// Keys: a one-character string, or NUL + scan code (see keys.h in the tests).
void keyAt(double ms, const std::string& key);
void typeAt(double ms, const std::string& text, double spacingMs = 0);
void setStopMs(double ms);  // no wait goes past this time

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
// the call, and the platform's estimate of the line's delay is exactly that.
void setLineCallMs(double ms);
// The n-th line change from now on (0: the next) takes `ms` instead: a stalled call.
void slowLineCall(size_t n, double ms);
void requestShutdown();
void requestShutdownAt(double ms);  // as a signal arriving then: it cuts short any wait
void continueAfterStop();  // as a job-control stop and continue, seen at the next poll
// Called whenever the program waits for a key and none is scripted: a test may check the
// state there and script the next keys; returning false ends the run (ScriptEnded).
void setIdleHook(std::function<bool()> hook);
int bells();

const TextScreen& screen();
Cell cell(int row, int col, int page = -1);  // -1: the visible page
std::string rowText(int row, int page = -1);  // the 80 characters of a row, code page 437

}  // namespace sim
