// The PC's clock rate and I/O addresses, one name each: the 8253 timer that drives the
// fine clock and the sidetone, the speaker gate, and the UART registers of COM1..COM4.
#pragma once

#include <cstdint>

namespace pc {

// The timer's input clock: the fine clock counts at this rate and the sidetone's divisor
// divides it.
constexpr uint32_t kFineClockHz = 1193182;
// Whole counts in a millisecond, as the element waits count them.
constexpr int32_t kFineCountsPerMs = 1193;

// Timer channel 2 (the speaker's tone) and its mode register.
constexpr int kTimerChannel2 = 0x42;
constexpr int kTimerMode = 0x43;
constexpr int kTimerChannel2SquareWave = 0xB6;  // channel 2, low then high byte, mode 3
constexpr int kTimerChannelSelect = 0xC0;       // the mode byte's top two bits
constexpr int kTimerSelectChannel2 = 0x80;
// The speaker gate: bit 0 lets the timer through, bit 1 drives the speaker.
constexpr int kSpeakerGate = 0x61;
constexpr int kSpeakerGateBits = 0x03;

// UART base addresses of COM1..COM4 and the registers the keying line uses.
constexpr int kUartBase[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr int kUartLineControl = 3;   // offset from the base
constexpr int kUartModemControl = 4;  // offset from the base
constexpr int kUartRegisterCount = 8;
constexpr int kLineControlBreak = 0x40;
constexpr int kModemControlDtr = 0x01;
constexpr int kModemControlRts = 0x02;
// A PC's idle port: 8 data bits, no break; DTR and RTS low.
constexpr int kLineControlIdle = 0x03;
constexpr int kModemControlIdle = 0x00;

}  // namespace pc
