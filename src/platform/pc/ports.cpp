// The I/O ports the system writes: the UART registers of COM1..COM4, the speaker gate at
// 61h and timer channel 2. Registers are held here and read back as last written; a
// change of a keying bit reaches the serial device only on the port start-up connected.
#include "platform/backend.h"
#include "platform/pc/pc.h"

namespace {

using namespace pc;

struct Uart {
    int lineControl = kLineControlIdle;
    int modemControl = kModemControlIdle;
};

// One record for every port the system writes. connectedCom counts from 0 while the backend and
// connectedSerialPort count from 1, hence the + 1 wherever it leaves here.
struct Ports {
    Uart uart[4];
    int connectedCom = -1;  // index 0..3 of the port whose device is open
    int speakerGate = 0x00;
    int channel2Divisor = 0;  // 0 stands for 65536
    int channel2Low = 0;
    bool channel2ExpectLow = true;
    bool toneOn = false;
    double toneHz = 0;
    // While it is 0, ~pttBit masks nothing out and the program's writes drive both modem-control
    // lines.
    int pttBit = 0;  // a modem-control bit the PTT line drives, not the program's writes
} ports;

// Port 0x2FC gives index 1 (COM2) and offset 4, the modem control register. With no match the
// result is -1 and offset is left untouched.
int comOfRegister(int port, int& offset) {
    for (int i = 0; i < 4; ++i) {
        if (port >= kUartBase[i] && port < kUartBase[i] + kUartRegisterCount) {
            offset = port - kUartBase[i];
            return i;
        }
    }
    return -1;
}

// The tone sounds only with both gate bits set. A write that changes neither state nor pitch stops
// here, so the backend hears of real changes only. Divisor 1193 gives about 1000.2 Hz; divisor 0
// counts as 65536, about 18.2 Hz.
void updateTone() {
    bool on = (ports.speakerGate & kSpeakerGateBits) == kSpeakerGateBits;
    double hz = double(kFineClockHz) / (ports.channel2Divisor ? ports.channel2Divisor : 65536);
    if (on == ports.toneOn && hz == ports.toneHz) return;
    ports.toneOn = on;
    ports.toneHz = hz;
    backend::sidetone(on, hz);
}

void switchLine(int com, backend::SerialLine line, bool on) {
    if (!backend::serialLine(com + 1, line, on)) showMachineNotices();
}

// Passes on only the bits that differ from the old values, or every line when `all` is set and the
// old values do not count.
void applyLines(int com, int oldLcr, int oldMcr, bool all) {
    const Uart& u = ports.uart[com];
    if (all || ((oldLcr ^ u.lineControl) & kLineControlBreak))
        switchLine(com, backend::SerialLine::Break, u.lineControl & kLineControlBreak);
    // The PTT bit is masked out in both cases, so a program's write cannot move that line. With
    // pttBit 0x02, a change from 0x00 to 0x03 switches DTR alone.
    int written = all ? ~ports.pttBit : (oldMcr ^ u.modemControl) & ~ports.pttBit;
    if (written & kModemControlDtr)
        switchLine(com, backend::SerialLine::Dtr, u.modemControl & kModemControlDtr);
    if (written & kModemControlRts)
        switchLine(com, backend::SerialLine::Rts, u.modemControl & kModemControlRts);
}

}  // namespace

// What of the machine cannot work, on the screen as it is found.
void showMachineNotices() {
    for (const std::string& notice : backend::takeNotices()) platformNotice(notice);
}

void resetPorts() { ports = Ports{}; }

int portIn(int port) {
    int offset = 0;
    int com = comOfRegister(port, offset);
    if (com >= 0) {
        if (offset == kUartLineControl) return ports.uart[com].lineControl;
        if (offset == kUartModemControl) return ports.uart[com].modemControl;
        return 0xFF;
    }
    if (port == kSpeakerGate) return ports.speakerGate;
    return 0xFF;
}

void portOut(int port, int value) {
    value &= 0xFF;
    backend::portWritten(port, value);
    int offset = 0;
    int com = comOfRegister(port, offset);
    if (com >= 0) {
        Uart& u = ports.uart[com];
        // Kept before the store, for applyLines to compare; a write to any other UART register
        // leaves both equal and switches nothing.
        int oldLcr = u.lineControl, oldMcr = u.modemControl;
        if (offset == kUartLineControl) u.lineControl = value;
        if (offset == kUartModemControl) u.modemControl = value;
        // For any other port the value is merely held, and connectSerialPort applies it if that
        // port is opened later.
        if (com == ports.connectedCom) applyLines(com, oldLcr, oldMcr, false);
        return;
    }
    switch (port) {
    case kSpeakerGate:
        ports.speakerGate = value;
        updateTone();
        break;
    case kTimerMode:
        // A mode byte for channel 2 makes the next data byte the low one again, even after half a
        // divisor: 0xB6 & 0xC0 is 0x80.
        if ((value & kTimerChannelSelect) == kTimerSelectChannel2) ports.channel2ExpectLow = true;
        break;
    case kTimerChannel2:
        if (ports.channel2ExpectLow) {
            ports.channel2Low = value;
            ports.channel2ExpectLow = false;
        } else {
            // Bytes 0xA9 then 0x04 make 0x04A9, 1193. The tone is updated only here, so a
            // half-written divisor is never sounded.
            ports.channel2Divisor = ports.channel2Low | (value << 8);
            ports.channel2ExpectLow = true;
            updateTone();
        }
        break;
    }
}

// Channel 0 runs the BIOS tick on a PC; here the fine clock has its own source.
void pitChannel0Mode2() {}
void pitChannel0Mode3() {}

// Any register address of the UART selects it; the port already connected is not opened twice.
void connectSerialPort(int registerPort) {
    int offset = 0;
    int com = comOfRegister(registerPort, offset);
    if (com < 0 || com == ports.connectedCom) return;
    bool connected = backend::serialConnect(com + 1);
    // Shown before the result is tested, so that a failed open is reported too. After a failure
    // connectedCom keeps its earlier value.
    showMachineNotices();
    if (!connected) return;
    ports.connectedCom = com;
    // Brings the newly opened lines to what the registers already hold, including writes made
    // before the connection.
    applyLines(com, 0, 0, true);
}

// The first matching line answers: a mask with both DTR and RTS gets the delay of DTR.
LineDelay keyingLineDelay(int registerPort, int mask, bool on) {
    int offset = 0;
    int com = comOfRegister(registerPort, offset);
    if (com < 0 || com != ports.connectedCom) return {};
    if (offset == pc::kUartLineControl && (mask & pc::kLineControlBreak))
        return backend::serialDelay(com + 1, backend::SerialLine::Break, on);
    if (offset == pc::kUartModemControl && (mask & pc::kModemControlDtr))
        return backend::serialDelay(com + 1, backend::SerialLine::Dtr, on);
    if (offset == pc::kUartModemControl && (mask & pc::kModemControlRts))
        return backend::serialDelay(com + 1, backend::SerialLine::Rts, on);
    return {};
}

KeyingCall lastKeyingCall() {
    const backend::LineCallSpan call = backend::serialLastCall();
    // Only the low 32 bits are kept, so differences must be taken in unsigned 32-bit arithmetic to
    // survive a wrap.
    return {static_cast<uint32_t>(call.began), static_cast<uint32_t>(call.ended)};
}

int connectedSerialPort() { return ports.connectedCom + 1; }

void drivePttLine(int bit, bool on) {
    if (ports.connectedCom < 0 || (bit != pc::kModemControlDtr && bit != pc::kModemControlRts)) return;
    // Set before the line is switched and kept after it is dropped, so the bit stays out of
    // applyLines from now on. The modem control register is not changed, and portIn does not show
    // the PTT state.
    ports.pttBit = bit;
    if (!backend::serialPttLine(ports.connectedCom + 1,
                                bit == pc::kModemControlDtr ? backend::SerialLine::Dtr
                                                            : backend::SerialLine::Rts,
                                on))
        showMachineNotices();
}
