// Reading what the recording serial stand-in wrote: the edges of each line with their
// times, the marks of the keyed line, and the text an independent decoder (libcw's
// receiver) reads from them, and libcw's signs for what a text should key. Shared by the
// end-to-end tests and the benchmarks.
#pragma once

#include <libcw.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cwtrace {

// CLOCK_MONOTONIC in nanoseconds: the clock the stand-in stamps its trace with.
inline int64_t monotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Edge {
    int64_t ns;       // CLOCK_MONOTONIC
    std::string what; // OPEN, CLOSE, BREAK, DTR, RTS, FAIL
    int value;
};

struct Mark {
    int64_t down, up;
};

inline std::vector<Edge> readTrace(const std::string& path) {
    std::vector<Edge> edges;
    std::ifstream in(path);
    Edge e;
    while (in >> e.ns >> e.what >> e.value)
        edges.push_back(e);
    return edges;
}

inline std::vector<Mark> marksOf(const std::vector<Edge>& edges, const std::string& line) {
    std::vector<Mark> marks;
    int64_t down = -1;
    for (const Edge& e : edges) {
        if (e.what != line) continue;
        if (e.value && down < 0) down = e.ns;
        if (!e.value && down >= 0) {
            marks.push_back({down, e.ns});
            down = -1;
        }
    }
    return marks;
}

inline timeval timevalOf(int64_t ns) {
    timeval tv;
    tv.tv_sec = static_cast<time_t>(ns / 1000000000);
    tv.tv_usec = static_cast<suseconds_t>(ns % 1000000000 / 1000);
    return tv;
}

// libcw's sign for a character in dots and dashes, "" where it has none.
inline std::string signOf(char c) {
    char* dots = cw_character_to_representation(static_cast<unsigned char>(c));
    std::string sign = dots ? dots : "";
    std::free(dots);
    return sign;
}

// libcw's receiver at a fixed speed reads the marks back as text; words end in a blank.
inline std::string decode(const std::vector<Mark>& marks, int wpm) {
    cw_disable_adaptive_receive();
    cw_set_receive_speed(wpm);
    cw_reset_receive();
    std::string text;
    auto take = [&text](int64_t at) {
        timeval tv = timevalOf(at);
        char c = 0;
        bool endOfWord = false, error = false;
        errno = 0;
        if (cw_receive_character(&tv, &c, &endOfWord, &error) == CW_SUCCESS) {
            text += c;
            if (endOfWord) text += ' ';
            cw_clear_receive_buffer();
        } else if (errno == ENOENT) {
            text += '?';
            cw_clear_receive_buffer();
        }
    };
    for (const Mark& m : marks) {
        take(m.down);
        timeval down = timevalOf(m.down), up = timevalOf(m.up);
        cw_start_receive_tone(&down);
        cw_end_receive_tone(&up);
    }
    if (!marks.empty()) take(marks.back().up + 5000000000LL);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// A configuration file with every item sensible: weights 1 3 1 3 7, the given pitch and
// speed, log off, table patterns, twelve standard texts, and the port and keying line.
inline std::string configText(int wpm, const std::string& port, const std::string& line,
                              int hz = 800) {
    std::ostringstream c;
    c << "# weights of dit, dah, element gap, character gap, word space\n1\n3\n1\n3\n7\n";
    c << hz << "   # pitch\n" << wpm << "   # speed\n" << wpm << "   # beacon speed\n";
    c << "14\n7\n0   # log off\n0\n0\n";
    for (const char* p : {"LSLSLL", "SLSSLS", "SSSSSS", "SSSLSSL", "SSSSSSS", "SLSSS", "SLLLLS",
                          "LSLLS", "LSLLSL", "SLLSSLSSLS"})
        c << p << "\n";
    for (const char* p : {"LLLSSS", "LSLSLS", "SSSSSL", "LSSSL", "LLLLLS", "SSLLSS", "SSSLSL"})
        c << p << "\n";
    for (const char* p : {"SSLL", "SLSL", "SLLSL", "SLSLL", "LLLS"})
        c << p << "\n";
    for (int f = 1; f <= 12; ++f)
        c << "CQ DE TEST " << f << "\n";
    c << "*.TXT\n./\n" << port << "\n" << line << "\n_\n";
    return c.str();
}

// The middle of a set of timing errors: a single edge that the machine, not the program,
// made late moves it hardly at all, while a wrong speed or rounding moves all of them.
inline double medianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace cwtrace
