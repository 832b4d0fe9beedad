// The seam below the shared platform code: what differs between the real machine and the
// simulated one. Exactly one backend is linked into a program (linux/ or sim/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

struct TextScreen;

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
void sidetone(bool on, double hz);
// The PTT line: a control line of the keying port that is not the keying line.
void serialPttLine(int com, SerialLine line, bool on);
void portWritten(int port, int value);  // every portOut, for the record
// A reply to a logger, to the peer a request came from (the bytes networkReceive gave).
void networkSend(const std::string& peer, const std::string& datagram);
void announce();  // show, in plain words, what of the machine cannot work (start-up)

bool shutdownRequested();
[[noreturn]] void exitProgram(int code);

}  // namespace backend

// Shared platform code that the backends call.
void keyboardDeliver(const std::string& pcKey);  // a decoded key into the queue
void keyboardErase();                            // the erase-TX-buffer key
// A datagram from the listening socket (`size` its length before any cut) and its sender.
void networkReceive(const std::string& datagram, size_t size, const std::string& peer);
void networkLost(uint32_t datagrams);  // datagrams the system dropped before they were read
const TextScreen& textScreen();
