// What both keyers of the sidetone benchmark send: seven PARIS (98 marks) at 20 wpm, then
// single dits each after a rest longer than the 5 s after which VORN's stream rests.
#pragma once

constexpr int kWpm = 20;
constexpr const char* kText = "PARIS PARIS PARIS PARIS PARIS PARIS PARIS";
constexpr int kRestMs = 8000;
