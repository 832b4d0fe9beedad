// The terminal side of the Linux backend, in three pieces: the display (the only user of
// curses), the keyboard input and the signals. terminal.cpp joins them to the backend.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

struct TextScreen;

// Display
bool displayStart(); // false when the terminal cannot be used (reason on stderr)
void displayDraw(const TextScreen& screen, bool resized); // only what changed
void displayBell();
void displayStop(); // the terminal's own modes and screen back
// The screen as plain UTF-8 lines, printed after the end so that it stays readable.
std::string displayFinalText(const TextScreen& screen);

// Keyboard input
bool inputStart();  // the reader of the terminal's bytes
void inputStop();
void inputPump();                 // decode what the terminal has sent, into the key queue
void inputWait(uint64_t eventAt); // block until input, the event or a decision is due
bool inputClosed();               // end of file or EIO: the terminal went away

// Signals
void signalsInstall();
// What a fatal signal restores before the program dies: the terminal's original modes
// and the bytes that leave the full-screen mode. Kept in static storage for the handler.
void signalsRememberTerminal(const termios& original, const std::string& leaveSequence);
bool signalsShutdown();   // SIGTERM, SIGHUP or SIGINT arrived
bool signalsTakeResize(); // SIGWINCH arrived since the last call
int signalsWakeFd();      // readable when a signal arrived; drained by signalsDrainWake
void signalsDrainWake();
