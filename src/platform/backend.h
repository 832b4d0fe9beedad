// The seam below the shared platform code: what differs between the real machine and the
// simulated one. Exactly one backend is linked into a program (linux/ or sim/).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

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

void showScreen(const TextScreen& screen);  // bring the visible page to the display
void bell();

bool serialConnect(int com);  // open the device of COMn; false (and reported) when it cannot
void serialLine(int com, SerialLine line, bool on);
// The running estimate of how long serialLine takes for this line and direction.
LineDelay serialDelay(int com, SerialLine line, bool on);
void sidetone(bool on, double hz);
void portWritten(int port, int value);  // every portOut, for the record
void announce();  // show, in plain words, what of the machine cannot work (start-up)

bool shutdownRequested();
bool continuedAfterStop();  // stopped (job control) and continued since the last call
[[noreturn]] void exitProgram(int code);

}  // namespace backend

// Shared platform code that the backends call.
void keyboardDeliver(const std::string& pcKey);  // a decoded key into the queue
void keyboardErase();                            // the erase-TX-buffer key
const TextScreen& textScreen();
