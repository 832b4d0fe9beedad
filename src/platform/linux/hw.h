// What the hardware pieces of the Linux backend (clock, serial keying line, sidetone) tell
// each other. The start-up and the ways out are in hw_life.cpp.
#pragma once

#include <string>

// Notices in plain words, shown on the screen by backend::announce() at start-up.
void queueHardwareNotice(const std::string& text);
std::string takeHardwareNotices();

// True while the key is down or the tone sounds: waits then do nothing but keep time.
bool keyingActive();

// Serial keying line.
bool serialKeyDown();
void serialReleaseAndClose();
void serialEmergencyRelease(); // async-signal-safe

// Sidetone outputs. sidetoneStart reads VORN_SIDETONE and queues a notice when none sounds.
void sidetoneStart();
void sidetoneStop();
bool sidetoneSounding();
void sidetoneEmergencySilence(); // async-signal-safe

// Real-time scheduling for the thread that keys, where the system grants it.
bool requestRealtimeScheduling();
