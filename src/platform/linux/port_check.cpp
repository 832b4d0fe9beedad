// --check-port [COMn]: how long the keying port takes to switch a line, and what that means
// for the signal. The device is opened as the program opens it (the configured port, or
// the one named), a control line that is not the keying line is switched a few hundred
// times once the operator has said yes, and the verdict is printed. Nothing else is keyed.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/linux/linux.h"
#include "platform/pc/pc.h"
#include "vorn.h"

namespace {

// Changes in each direction. With 300 sorted samples the 1st percentile is index 3, the median 150
// and the 99th 296.
constexpr int kToggles = 300;
constexpr double kCountsPerUs = pc::kFineClockHz / 1e6;

// One direction's times: low and high are the 1st and 99th percentiles, worst is the largest
// sample.
struct Spread {
    double median, low, high, worst;  // microseconds
};

// Takes its own copy to sort. The list must not be empty, or size() - 1 would wrap; checkPort
// calls it only after a complete run.
Spread spreadOf(std::vector<uint64_t> counts) {
    std::sort(counts.begin(), counts.end());
    auto at = [&counts](double q) {
        return double(counts[static_cast<size_t>(q * double(counts.size() - 1) + 0.5)]) / kCountsPerUs;
    };
    return {at(0.5), at(0.01), at(0.99), double(counts.back()) / kCountsPerUs};
}

const char* lineName(backend::SerialLine line) {
    switch (line) {
    case backend::SerialLine::Break: return "TXD (break)";
    case backend::SerialLine::Dtr: return "DTR";
    case backend::SerialLine::Rts: return "RTS";
    }
    return "?";
}

// The COM port and keying line the configuration file chooses, as start-up would read it.
void configuredPort(int& com, backend::SerialLine& line) {
    // The built-in port and mask go in before the file is read, so whatever the configuration
    // leaves alone keeps them.
    st.keyingPort = static_cast<int16_t>(builtIn::kKeyingPortBase + builtIn::kKeyingRegister);
    st.keyingMask = builtIn::kKeyingMask;
    installErrorTrap(errorTrap);
    loadMorseTable();
    readConfiguration();
    // Stays COM2 when the port address lies in none of the four UARTs' register ranges.
    com = 2;
    for (int i = 0; i < 4; ++i)
        if (st.keyingPort >= pc::kUartBase[i] && st.keyingPort < pc::kUartBase[i] + pc::kUartRegisterCount)
            com = i + 1;
    // DTR wins when the mask has both bits; a mask with neither means break.
    line = st.keyingMask & pc::kModemControlDtr   ? backend::SerialLine::Dtr
           : st.keyingMask & pc::kModemControlRts ? backend::SerialLine::Rts
                                                  : backend::SerialLine::Break;
    // In the line control register the mask's bits do not stand for DTR or RTS, so this overrides
    // the choice above. The remainder is the register's offset as long as the UART bases are
    // multiples of the register count.
    if (st.keyingPort % pc::kUartRegisterCount == pc::kUartLineControl) line = backend::SerialLine::Break;
}

// Only the first character counts, in either case: "yes" agrees, while an empty line, a leading
// space or the end of input means no.
bool askYes() {
    std::printf("Go ahead? [y/N] ");
    // The prompt has no newline, so it could otherwise stay in the buffer while the program waits.
    std::fflush(stdout);
    char answer[64] = {};
    if (!std::fgets(answer, sizeof answer, stdin)) return false;
    return std::tolower(static_cast<unsigned char>(answer[0])) == 'y';
}

// Microseconds as text in milliseconds, with a third decimal for short times: 4 becomes "0.004",
// 2100 becomes "2.10".
std::string ms(double us) {
    char b[32];
    std::snprintf(b, sizeof b, us < 100 ? "%.3f" : "%.2f", us / 1000.0);
    return b;
}

// With medians of 2000 and 2100 us a change takes 2050 us. With on between 1900 and 2300 and off
// between 2000 and 2200, the spread is 2300 - 1900 = 400 us. The worst samples do not enter the
// verdict.
void printVerdict(const Spread& on, const Spread& off) {
    const double call = (on.median + off.median) / 2;
    // With every edge on its own deadline a steady delay cancels out: what is left is how
    // much two edges' delays can differ.
    const double spread = std::max(on.high, off.high) - std::min(on.low, off.low);
    std::printf("\nOne line change takes %s ms; from one change to another it varies by %s ms.\n\n",
                ms(call).c_str(), ms(spread).c_str());
    std::printf("  speed   dit     a keyer that waits after the call   VORN (each edge on its deadline)\n");
    for (int wpm : {20, 40, 60}) {
        // Rounded to whole milliseconds first, then turned into microseconds.
        const double ditUs = std::nearbyint(double(kUnitAtOneWpm) / wpm) * 1000.0;
        // The %*s prints only padding: from 10000 us the time has one more digit before the point,
        // so one space fewer keeps the last column in place.
        std::printf("  %2d wpm  %2.0f ms   every element +%s ms (+%.1f %%)%*swithin %s ms (%.2f %%)\n", wpm,
                    ditUs / 1000, ms(call).c_str(), 100 * call / ditUs, call >= 10000 ? 3 : 4, "",
                    ms(spread).c_str(), 100 * spread / ditUs);
    }
    const double dit60 = std::nearbyint(double(kUnitAtOneWpm) / 60) * 1000.0;
    std::printf("\nVerdict: ");
    // Judged at 60 wpm, the shortest dit in the table and so the strictest case. For a dit of 20
    // ms the limits are 200 us for good and 1000 us for usable.
    if (spread <= 0.01 * dit60)
        std::printf("good. Elements keep their length to within 1 %% up to 60 wpm.\n");
    else if (spread <= 0.05 * dit60)
        std::printf("usable. At 60 wpm an element may be off by up to %.0f %%; see the README\n"
                    "(Keying: a slow adapter) for a faster setting or a real serial port.\n",
                    100 * spread / dit60);
    else
        std::printf("poor. The switching time varies too much for clean keying at speed (up to\n"
                    "%.0f %% of a dit at 60 wpm). See the README (Keying: a slow adapter).\n",
                    100 * spread / dit60);
    // Separate from the verdict, since a slow adapter with steady delays can still be rated good.
    if (call >= 500)
        std::printf("The adapter is slow (a USB control transfer per change). VORN takes the steady\n"
                    "part out; a real serial port switches in microseconds. On an FTDI adapter try a\n"
                    "latency_timer of 1 ms and check again (README, Keying: a slow adapter).\n");
}

}  // namespace

// Returns 0 after a measurement, 1 when the port does not open, the operator declines or the line
// refuses, and 2 for a bad name. A named port replaces only the configured port; the keying line
// still comes from the configuration.
int checkPort(const char* named, const Edition&) {
    int com = 2;
    backend::SerialLine keying = backend::SerialLine::Break;
    configuredPort(com, keying);
    if (named) {
        std::string n = named;
        for (char& c : n)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The length is tested first, so n[3] exists when it is read. "com2" passes; "COM5" and
        // "COM12" do not.
        if (n.size() != 4 || n.compare(0, 3, "COM") != 0 || n[3] < '1' || n[3] > '4') {
            std::fprintf(stderr, "--check-port takes COM1, COM2, COM3 or COM4, not %s\n", named);
            return 2;
        }
        com = n[3] - '0';
    }
    // Asked for before anything is timed, so that waits for a busy core distort the figures as
    // little as the system permits.
    requestRealtimeScheduling();
    if (!backend::serialConnect(com)) {
        // serialConnect queues its reason as a notice, which has to be fetched and printed here.
        std::fprintf(stderr, "%s", takeHardwareNotices().c_str());
        return 1;
    }
    // A line that neither keys nor switches the transmitter (VORN_PTT); TXD when both
    // control lines are taken.
    const std::string ptt = backend::environment("VORN_PTT");
    auto isPtt = [&ptt](backend::SerialLine l) {
        return strcasecmp(ptt.c_str(), l == backend::SerialLine::Rts ? "RTS" : "DTR") == 0;
    };
    // Break also marks that nothing is chosen yet, so the first free line wins, RTS before DTR.
    // Keying on RTS gives DTR; keying on DTR with RTS as PTT leaves break.
    backend::SerialLine toggled = backend::SerialLine::Break;
    for (backend::SerialLine l : {backend::SerialLine::Rts, backend::SerialLine::Dtr})
        if (toggled == backend::SerialLine::Break && l != keying && !isPtt(l)) toggled = l;
    std::printf("Port check of COM%d: %s. VORN keys it on %s.\n", com, serialDevicePath().c_str(),
                lineName(keying));
    std::printf("The check switches %s (not the keying line) on and off %d times, within a few\n"
                "seconds at most. If anything is connected to %s (a PTT line, the interface's\n"
                "power), disconnect it first or answer n.\n",
                lineName(toggled), kToggles, lineName(toggled));
    if (!askYes()) {
        serialReleaseAndClose();
        std::printf("Nothing was switched.\n");
        return 1;
    }
    std::vector<uint64_t> on, off;
    const bool done = serialTimeLine(toggled, kToggles, on, off);
    // Saved before the close, whose own calls may overwrite errno.
    const int error = errno;
    serialReleaseAndClose();
    if (!done) {
        // The path outlives the close, so it can still be named here.
        std::fprintf(stderr, "%s refused to switch %s (%s).\n", serialDevicePath().c_str(), lineName(toggled),
                     std::strerror(error));
        return 1;
    }
    const Spread up = spreadOf(on), down = spreadOf(off);
    for (const auto& [name, s] : {std::pair{"on: ", up}, std::pair{"off:", down}})
        std::printf("%s %s median %.0f us, 1st..99th percentile %.0f..%.0f us, worst %.0f us\n",
                    lineName(toggled), name, s.median, s.low, s.high, s.worst);
    printVerdict(up, down);
    return 0;
}
