// libcw's own sidetone, keyed as a straight key: the marks of the benchmark's text at its
// speed from the monotonic time given, then single dits each after a rest. Each mark's
// key-down and key-up times go to the file given, one mark a line.
//   libcw_keyer FILE START_NS RESTS
#include <libcw.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>
#include <vector>

#include "cw_trace.h"
#include "sidetone_text.h"

namespace {

void sleepTo(int64_t ns) {
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: libcw_keyer FILE START_NS RESTS\n");
        return 2;
    }
    const int64_t start = std::atoll(argv[2]);
    const int rests = std::atoi(argv[3]);
    if (cw_generator_new(CW_AUDIO_PA, nullptr) != CW_SUCCESS) return 1;
    cw_set_frequency(800);
    cw_set_volume(70);
    if (cw_generator_start() != CW_SUCCESS) return 1;
    const int64_t dit = 1200000000LL / kWpm;
    std::vector<std::pair<int64_t, int64_t>> marks;
    int64_t t = start;
    for (const char* c = kText; *c; ++c) {
        if (*c == ' ') {
            t += 4 * dit;  // a word gap less the character gap already given
            continue;
        }
        for (char e : cwtrace::signOf(*c)) {
            int64_t len = e == '-' ? 3 * dit : dit;
            marks.push_back({t, t + len});
            t += len + dit;
        }
        t += 2 * dit;
    }
    for (int i = 0; i < rests; ++i) {
        t += kRestMs * 1000000LL;
        marks.push_back({t, t + dit});
    }
    std::ofstream log(argv[1]);
    for (const auto& [down, up] : marks) {
        sleepTo(down);
        int64_t d = cwtrace::monotonicNs();
        cw_notify_straight_key_event(CW_KEY_STATE_CLOSED);
        sleepTo(up);
        int64_t u = cwtrace::monotonicNs();
        cw_notify_straight_key_event(CW_KEY_STATE_OPEN);
        log << d << " " << u << "\n";
    }
    log.flush();
    sleepTo(t + 500000000);
    cw_generator_stop();
    return 0;
}
