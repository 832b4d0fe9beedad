// The places a sidetone can sound: the sound card (through PortAudio) and the PC speaker
// (through the kernel's speaker device or the console's tone ioctl). Each start returns
// false with the reason in `why` when it cannot sound.
#pragma once

#include <cstdint>
#include <string>

bool soundCardStart(std::string& why);
void soundCardGate(uint64_t atCounts, bool on, double hz); // must not block
void soundCardStop();
void soundCardSilence(); // async-signal-safe

bool speakerStart(std::string& why);
void speakerGate(bool on, double hz);
void speakerStop();
void speakerSilence(); // async-signal-safe
