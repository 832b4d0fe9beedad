// Pieces of the Linux backend that meet each other: the program entry, the terminal and
// the hardware (clock, serial keying line, sidetone).
#pragma once

#include <cstdint>
#include <string>

struct Edition;

int linuxMain(int argc, char** argv, const Edition& edition);

// Terminal side: raw keyboard, the screen, the signals. terminalRefresh draws the visible
// page if it changed since the last drawing (cheap otherwise); waits call it in long gaps.
bool terminalStart(); // false (reason on stderr) when there is no usable terminal
void terminalRefresh();

// Hardware side: started before the program runs, stopped on every way out.
void hardwareStart();            // real-time scheduling where granted, the sidetone output
void hardwareStop();             // key released, lines cleared, device closed, sound stopped
void hardwareEmergencyRelease(); // async-signal-safe: key released from a fatal signal
std::string hardwareNotices();   // plain-words reports of devices that cannot work
