// How promptly and how exactly the sidetone sounds, through a private sound server with a
// null sink: PulseAudio, then PipeWire (VORN through PipeWire's own interface, VORN-pw, and
// through its PulseAudio service, VORN-pa). VORN keys a text through the
// recording serial stand-in; libcw's own sidetone (its PulseAudio generator, keyed as a
// straight key at the same times) sounds through the same server in the same run. The
// sink's monitor is recorded here with each sample's time on the monotonic clock; a tone's
// start and end are where its level crosses half the peak.
//   onset         tone start minus key-down (VORN: the edge on the serial trace; libcw: the
//                 moment the key event was given)
//   length error  tone length minus mark length
//   after a rest  the onset of an E keyed after 8 s of silence
//   CPU           of the keyer's process while sending and at rest, and what the server
//                 uses beyond its idle use, in per cent of one core; and how often each
//                 woke (its threads' runs) a second
//   recovery      the server killed mid-tone and started again: from the server answering
//                 to VORN's notice that the tone is back, and the onset of the next tone
#include <pulse/pulseaudio.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cw_trace.h"
#include "helpers.h"
#include "sidetone_text.h"
#include "station.h"
#include "terminal.h"

namespace {

constexpr double kRate = 48000;
constexpr int kRests = 3;

int64_t nowNs() {
    return cwtrace::monotonicNs();
}

// The sink's monitor, each sample with its time. A sample cannot arrive here before the
// sink has made it, so each read that follows a sample bounds that sample's time from
// above: the read's time less the samples between. The tightest bound of the reads in the
// half second after a sample is its time. (A read's own latency figure was tried too, but
// it drifted by tens of milliseconds under load; and samples the server drops when this
// thread falls behind only loosen the bound, never move a time earlier.)
class Monitor {
  public:
    explicit Monitor(const std::map<std::string, std::string>& env) {
        for (const auto& [k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        loop_ = pa_threaded_mainloop_new();
        api_ = pa_threaded_mainloop_get_api(loop_);
        pa_threaded_mainloop_lock(loop_);
        pa_threaded_mainloop_start(loop_);
        context_ = pa_context_new(api_, "sidetone bench");
        pa_context_set_state_callback(context_, [](pa_context*, void* m) {
            pa_threaded_mainloop_signal(static_cast<Monitor*>(m)->loop_, 0);
        }, this);
        pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        while (pa_context_get_state(context_) != PA_CONTEXT_READY &&
               PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
            pa_threaded_mainloop_wait(loop_);
        if (pa_context_get_state(context_) == PA_CONTEXT_READY) {
            pa_sample_spec format{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(kRate), 1};
            stream_ = pa_stream_new(context_, "monitor", &format, nullptr);
            pa_stream_set_read_callback(stream_, [](pa_stream* s, size_t, void* m) {
                static_cast<Monitor*>(m)->read(s);
            }, this);
            pa_buffer_attr attr{static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                                static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                                static_cast<uint32_t>(pa_usec_to_bytes(2000, &format))};
            pa_stream_connect_record(
                stream_, "vorn_sink.monitor", &attr,
                static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                               PA_STREAM_AUTO_TIMING_UPDATE));
        }
        pa_threaded_mainloop_unlock(loop_);
    }
    ~Monitor() {
        pa_threaded_mainloop_lock(loop_);
        if (stream_) {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }
    std::vector<float> samples() {
        std::lock_guard<std::mutex> hold(lock_);
        return samples_;
    }

  private:
    void read(pa_stream* s) {
        const void* data;
        size_t bytes;
        while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &data, &bytes) == 0 && bytes) {
            int64_t at = nowNs();
            std::lock_guard<std::mutex> hold(lock_);
            size_t frames = bytes / sizeof(float);
            if (data)
                samples_.insert(samples_.end(), static_cast<const float*>(data),
                                static_cast<const float*>(data) + frames);
            else
                samples_.insert(samples_.end(), frames, 0.0f);
            pa_stream_drop(s);
            reads_.push_back({samples_.size(), at});
        }
    }
    pa_threaded_mainloop* loop_;
    pa_mainloop_api* api_;
    pa_context* context_;
    pa_stream* stream_ = nullptr;
    std::mutex lock_;
    std::vector<float> samples_;
    struct Read {
        size_t total;  // samples once it was taken
        int64_t at;
    };
    std::vector<Read> reads_;

  public:
    // The time of sample `i` (ns, monotonic), 0 when no read followed it.
    int64_t timeOf(size_t i) {
        std::lock_guard<std::mutex> hold(lock_);
        auto r = std::lower_bound(reads_.begin(), reads_.end(), i + 1,
                                  [](const Read& x, size_t v) { return x.total < v; });
        double best = 0;
        for (; r != reads_.end() && r->total < i + static_cast<size_t>(kRate / 2); ++r) {
            double t = static_cast<double>(r->at) - static_cast<double>(r->total - 1 - i) * 1e9 / kRate;
            if (best == 0 || t < best) best = t;
        }
        return static_cast<int64_t>(best);
    }
};

struct Tone {
    int64_t from, to;  // ns
};

// Where the tone stands above half its peak, by its level over one period of the pitch
// centred on each sample, so that both edges of a raised-cosine ramp are found alike.
std::vector<Tone> tonesOf(Monitor& monitor, double hz) {
    const std::vector<float> s = monitor.samples();
    const size_t w = static_cast<size_t>(kRate / hz);
    std::vector<double> sum(s.size() + 1, 0.0);
    for (size_t i = 0; i < s.size(); ++i)
        sum[i + 1] = sum[i] + double(s[i]) * double(s[i]);
    std::vector<double> level(s.size(), 0.0);
    double peak = 0;
    for (size_t i = w / 2; i + w - w / 2 < s.size(); ++i) {
        level[i] = std::sqrt((sum[i + w - w / 2] - sum[i - w / 2]) / double(w));
        peak = std::max(peak, level[i]);
    }
    std::vector<Tone> tones;
    bool on = false;
    auto at = [&](size_t i) { return monitor.timeOf(i); };
    for (size_t i = 0; i < s.size(); ++i) {
        bool loud = level[i] > peak / 2;
        if (loud && !on) tones.push_back({at(i), at(i)});
        if (!loud && on) tones.back().to = at(i);
        on = loud;
    }
    if (on) tones.pop_back();
    return tones;
}

struct Measured {
    std::vector<double> onsetMs, lengthErrorMs;
    size_t unheard = 0;
};

// Each mark with the first tone that starts within 100 ms after its key-down.
Measured match(const std::vector<cwtrace::Mark>& marks, const std::vector<Tone>& tones) {
    Measured m;
    for (const cwtrace::Mark& k : marks) {
        auto t = std::find_if(tones.begin(), tones.end(), [&](const Tone& x) {
            return x.from > k.down - 5000000 && x.from < k.down + 100000000;
        });
        if (t == tones.end()) {
            ++m.unheard;
            continue;
        }
        m.onsetMs.push_back((t->from - k.down) / 1e6);
        m.lengthErrorMs.push_back(((t->to - t->from) - (k.up - k.down)) / 1e6);
    }
    return m;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(std::ceil(p / 100.0 * double(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

double absPercentile(std::vector<double> v, double p) {
    for (double& x : v)
        x = std::fabs(x);
    return percentile(v, p);
}

// CPU time (ns) and times run of a process's threads, from each thread's schedstat. A
// thread that sleeps between cycles runs once per wake-up, and on this machine a wake-up
// costs more than most work done in it: the count says where the CPU goes.
struct Use {
    int64_t ns = 0, runs = 0;
};

// Each thread's own use, by thread id, named as the thread names itself.
struct ThreadUse {
    std::string name;
    Use use;
    e2e::Scheduling scheduling;
};

std::map<pid_t, ThreadUse> threadsOf(pid_t pid) {
    std::map<pid_t, ThreadUse> threads;
    std::error_code ec;
    for (const auto& t : std::filesystem::directory_iterator(
             "/proc/" + std::to_string(pid) + "/task", ec)) {
        const pid_t tid = std::atoi(t.path().filename().c_str());
        ThreadUse& u = threads[tid];
        std::ifstream comm(t.path() / "comm");
        std::getline(comm, u.name);
        std::ifstream in(t.path() / "schedstat");
        long long ns = 0, waited = 0, runs = 0;
        in >> ns >> waited >> runs;
        u.use = {ns, runs};
        u.scheduling = e2e::schedulingOf(pid, tid);
    }
    return threads;
}

Use useOf(const std::vector<pid_t>& pids) {
    Use u;
    for (pid_t pid : pids)
        for (const auto& [tid, t] : threadsOf(pid)) {
            u.ns += t.use.ns;
            u.runs += t.use.runs;
        }
    return u;
}

struct CpuWatch {
    explicit CpuWatch(std::vector<pid_t> of) : pids(std::move(of)) {}
    std::vector<pid_t> pids;
    Use use0;
    int64_t at0 = 0;
    std::map<pid_t, ThreadUse> threads0;
    void start() {
        use0 = useOf(pids);
        threads0 = threadsOf(pids.front());
        at0 = nowNs();
    }
    // Where the first process's CPU went since start(): each thread that ran, its share of
    // a core and its wake-ups a second.
    void printThreads(const char* who) const {
        const double seconds = double(nowNs() - at0) / 1e9;
        std::printf("  %-8s threads:", who);
        for (const auto& [tid, now] : threadsOf(pids.front())) {
            const auto was = threads0.find(tid);
            const Use from = was == threads0.end() ? Use{} : was->second.use;
            if (now.use.runs == from.runs) continue;
            std::printf(" %s (%s %d) %.2f %% %.0f/s;", now.name.c_str(), e2e::policyName(now.scheduling.policy),
                        now.scheduling.priority,
                        100.0 * double(now.use.ns - from.ns) / 1e9 / seconds,
                        double(now.use.runs - from.runs) / seconds);
        }
        std::printf("\n");
    }
    double percent() const {
        return 100.0 * double(useOf(pids).ns - use0.ns) / double(nowNs() - at0);
    }
    double wakesPerSecond() const {
        return 1e9 * double(useOf(pids).runs - use0.runs) / double(nowNs() - at0);
    }
};

std::vector<cwtrace::Mark> readMarks(const std::string& path) {
    std::vector<cwtrace::Mark> marks;
    std::ifstream in(path);
    cwtrace::Mark m;
    while (in >> m.down >> m.up)
        marks.push_back(m);
    return marks;
}

// A tone more than 5 ms off its mark's length was cut or joined by a dropout of the server
// (the placement alone cannot be that far off): such tones are counted apart, and the
// length error's p99 is given with them and without them.
void report(const char* who, const Measured& m, const std::vector<double>& afterRest) {
    std::vector<double> whole;
    for (double e : m.lengthErrorMs)
        if (std::fabs(e) <= 5) whole.push_back(e);
    std::printf("  %-8s marks %zu (unheard %zu)  onset p50 %.1f p99 %.1f ms  "
                "length error p50 %+.2f p99 |%.2f| ms (%zu cut or joined; without them p99 "
                "|%.2f| ms)  after a rest",
                who, m.onsetMs.size(), m.unheard, percentile(m.onsetMs, 50),
                percentile(m.onsetMs, 99), percentile(m.lengthErrorMs, 50),
                absPercentile(m.lengthErrorMs, 99), m.lengthErrorMs.size() - whole.size(),
                absPercentile(whole, 99));
    for (double a : afterRest)
        std::printf(" %.1f", a);
    std::printf(" ms\n");
}

size_t marksOf(const char* text) {
    size_t n = 0;
    for (const char* c = text; *c; ++c)
        n += cwtrace::signOf(*c).size();
    return n;
}

// VORN on this server's sidetone, through the interface `choice` names (VORN_SIDETONE).
bool startOn(e2e::Station& r, const e2e::SoundServer& server, const char* choice) {
    for (const auto& [k, v] : server.env())
        r.env[k] = v;
    r.env["VORN_SIDETONE"] = choice;
    return r.start("vorn40e", "Print your CW", 0, 500);
}

struct Options : e2e::BenchPaths {
    std::string keyer;  // libcw_keyer, beside the benchmark
};

// What VORN and libcw add to the server's use, in windows that take turns on one server:
// an idle window, VORN sending, an idle window, libcw sending, and again. Each keyer's
// window is set against the mean of the idle windows on either side of it, so that a
// server whose idle use wanders over a minute (3 to 10 % here) is compared with itself a
// few seconds apart, not once before everything.
void serverAlternately(const Options& o, e2e::SoundServer& server, const std::string& folder,
                       const char* choice) {
    constexpr int kRounds = 4;
    constexpr auto kWindow = std::chrono::seconds(6);
    constexpr auto kIdleWindow = std::chrono::seconds(4);
    constexpr auto kSettle = std::chrono::milliseconds(1500);
    constexpr auto kRested = std::chrono::milliseconds(6500);  // VORN's stream rests after 5 s
    constexpr const char* kWindowText = "PARIS PARIS PARIS";  // 9 s at 20 wpm
    e2e::Station r(cwtrace::configText(kWpm, "COM2", "TXD", 800));
    if (!startOn(r, server, choice)) {
        std::printf("  alternating windows: VORN did not start\n");
        return;
    }
    std::this_thread::sleep_for(kRested);
    CpuWatch serverCpu{server.pids()};
    auto window = [&](auto length) {
        serverCpu.start();
        std::this_thread::sleep_for(length);
        return serverCpu.percent();
    };
    const size_t marks = marksOf(kWindowText);
    std::vector<double> idle, vorn, libcw;
    for (int round = 0; round < kRounds; ++round) {
        idle.push_back(window(kIdleWindow));
        const size_t before = r.markCount();
        r.t->text(kWindowText);
        std::this_thread::sleep_for(kSettle);
        vorn.push_back(window(kWindow));
        r.waitForMarks(before + marks, 20000, "BREAK", 100);
        std::this_thread::sleep_for(kRested);
        idle.push_back(window(kIdleWindow));
        const int64_t start = nowNs() + 1000000000LL;
        pid_t child = fork();
        if (child == 0)
            e2e::execWith({o.keyer, folder + "/libcw-alternate.marks", std::to_string(start), "0"},
                          server.env(), false);
        std::this_thread::sleep_for(std::chrono::nanoseconds(start - nowNs()) + kSettle);
        libcw.push_back(window(kWindow));
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        std::this_thread::sleep_for(kSettle);
    }
    idle.push_back(window(kIdleWindow));
    // Window i of a keyer sits between idle windows 2i and 2i+1 (VORN, first = 0) or 2i+1
    // and 2i+2 (libcw, first = 1). Prints each round's figure; returns their mean.
    auto added = [&](const char* who, const std::vector<double>& keyer, int first) {
        double mean = 0;
        std::printf("; %s", who);
        for (int i = 0; i < kRounds; ++i) {
            const double a = keyer[i] - (idle[2 * i + first] + idle[2 * i + first + 1]) / 2;
            mean += a / kRounds;
            std::printf(" %+.2f", a);
        }
        return mean;
    };
    std::printf("  alternating windows (server CPU, %%): idle");
    for (double v : idle)
        std::printf(" %.2f", v);
    const double vornAdded = added("VORN", vorn, 0);
    const double libcwAdded = added("libcw", libcw, 1);
    std::printf("\n  server's added CPU, alternating: VORN %+.2f %%, libcw %+.2f %%\n", vornAdded,
                libcwAdded);
    r.t->signal(SIGTERM);
    r.t->waitExit(3000);
}

void runServer(const Options& o, e2e::SoundKind kind) {
    std::string folder = e2e::scratchFolder();
    e2e::SoundServer server(folder, kind);
    if (!server.up()) {
        std::printf("%s: skipped, the private server could not be started\n",
                    kind == e2e::SoundKind::PipeWire ? "PipeWire" : "PulseAudio");
        return;
    }
    std::printf("%s\n", server.name());
    auto awake = server.keepAwake();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    CpuWatch serverCpu{server.pids()};
    serverCpu.start();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    double serverIdle = serverCpu.percent(), serverIdleWakes = serverCpu.wakesPerSecond();

    // VORN, through the interface `choice` names (VORN_SIDETONE).
    auto vornThrough = [&](const char* who, const char* choice) {
        e2e::Station r(cwtrace::configText(kWpm, "COM2", "TXD", 800));
        Monitor monitor(server.env());
        if (!startOn(r, server, choice)) {
            std::printf("  VORN did not start\n");
            return;
        }
        e2e::Terminal& t = *r.t;
        pid_t vorn = t.pid();
        CpuWatch vornCpu{{vorn}};
        vornCpu.start();
        serverCpu.start();
        t.text(kText);
        const size_t count = marksOf(kText);
        std::vector<cwtrace::Mark> marks = r.waitForMarks(count, 60000, "BREAK", 100);
        const double sending = vornCpu.percent(), serverSending = serverCpu.percent();
        const double wakes = vornCpu.wakesPerSecond(), serverWakes = serverCpu.wakesPerSecond();
        vornCpu.printThreads(who);
        std::vector<double> afterRest;
        std::this_thread::sleep_for(std::chrono::milliseconds(6000));
        vornCpu.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(kRestMs - 6000));
        const double resting = vornCpu.percent();
        for (int i = 0; i < kRests; ++i) {
            size_t before = r.markCount();
            t.text("E");
            r.waitForMarks(before + 1, 5000, "BREAK", 100);
            if (i + 1 < kRests) std::this_thread::sleep_for(std::chrono::milliseconds(kRestMs));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::vector<cwtrace::Mark> all = r.marks();
        std::vector<Tone> tones = tonesOf(monitor, 1193182.0 / 1487);
        Measured m = match(marks, tones);
        std::vector<cwtrace::Mark> rested(all.end() - kRests, all.end());
        Measured mr = match(rested, tones);
        report(who, m, mr.onsetMs);
        std::printf("  %-8s CPU sending %.2f %%, at rest %.3f %%; server +%.2f %% (idle %.2f %%); "
                    "wake-ups a second sending %.0f, server +%.0f\n",
                    who, sending, resting, serverSending - serverIdle, serverIdle, wakes,
                    serverWakes - serverIdleWakes);

        // The server killed while a tone sounds, and started again.
        t.key("M-l");
        t.waitUntil([&] { return r.keyDown(); }, 2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        t.key("M-l");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        awake.reset();
        server.kill();
        const bool told = t.waitFor("Sidetone stopped", 3000);
        if (!server.restart()) {
            std::printf("  the server did not start again\n");
            return;
        }
        const int64_t serverBack = nowNs();
        const bool back = t.waitFor("Sidetone back", 5000);
        const double recoveryMs = (nowNs() - serverBack) / 1e6;
        awake = server.keepAwake();
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        Monitor after(server.env());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        size_t before = r.markCount();
        t.text("E");
        r.waitForMarks(before + 1, 5000, "BREAK", 100);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        all = r.marks();
        Measured ma = match({all.back()}, tonesOf(after, 1193182.0 / 1487));
        std::printf("  %-8s server killed: notice %s; back %s %.0f ms after the server answered; "
                    "next tone %s\n",
                    who, told ? "shown" : "NOT shown", back ? "told" : "NOT told", recoveryMs,
                    ma.onsetMs.empty() ? "not heard"
                                       : (std::to_string(ma.onsetMs[0]).substr(0, 4) + " ms after its key-down").c_str());
        serverCpu.pids = server.pids();
        t.signal(SIGTERM);
        t.waitExit(3000);
    };
    // Where PipeWire runs, VORN takes its own interface; its PulseAudio service beside it.
    if (kind == e2e::SoundKind::PipeWire) {
        vornThrough("VORN-pw", "pipewire");
        // The server was started again: its idle use is taken again.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        serverCpu.start();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        serverIdle = serverCpu.percent();
        serverIdleWakes = serverCpu.wakesPerSecond();
        vornThrough("VORN-pa", "pulse");
    } else {
        vornThrough("VORN", "sound");
    }

    // libcw, through the same (restarted) server.
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        serverCpu.start();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const double serverIdleAgain = serverCpu.percent();
        const double serverIdleWakesAgain = serverCpu.wakesPerSecond();
        Monitor monitor(server.env());
        std::string log = folder + "/libcw.marks";
        const int64_t start = nowNs() + 1500000000LL;
        // A program of its own: libpulse refuses to serve a child forked from a process
        // that uses it (this one records the monitor).
        pid_t child = fork();
        if (child == 0)
            e2e::execWith({o.keyer, log, std::to_string(start), std::to_string(kRests)},
                          server.env(), false);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        CpuWatch cwCpu{{child}};
        cwCpu.start();
        serverCpu.start();
        const int64_t textNs = 25LL * 1000000000;  // seven PARIS take 21 s
        std::this_thread::sleep_for(std::chrono::nanoseconds(start + textNs - nowNs()));
        const double sending = cwCpu.percent(), serverSending = serverCpu.percent();
        const double wakes = cwCpu.wakesPerSecond(), serverWakes = serverCpu.wakesPerSecond();
        waitpid(child, nullptr, 0);
        std::vector<cwtrace::Mark> marks = readMarks(log);
        if (marks.size() <= static_cast<size_t>(kRests)) {
            std::printf("  libcw    keyed nothing (its generator did not start)\n");
            return;
        }
        std::vector<Tone> tones = tonesOf(monitor, 800);
        std::vector<cwtrace::Mark> text(marks.begin(), marks.end() - kRests);
        std::vector<cwtrace::Mark> rested(marks.end() - kRests, marks.end());
        report("libcw", match(text, tones), match(rested, tones).onsetMs);
        std::printf("  %-8s CPU sending %.2f %%; server +%.2f %% (idle %.2f %%); wake-ups a "
                    "second sending %.0f, server +%.0f\n",
                    "libcw", sending, serverSending - serverIdleAgain, serverIdleAgain, wakes,
                    serverWakes - serverIdleWakesAgain);
    }
    serverAlternately(o, server, folder, kind == e2e::SoundKind::PipeWire ? "pipewire" : "sound");
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    e2e::takeBenchOptions(argc, argv, o, [](const std::string& name, const char*) {
        std::fprintf(stderr, "unknown option %s\n", name.c_str());
        std::exit(2);
    });
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    o.keyer = (std::filesystem::path(argv[0]).parent_path() / "libcw_keyer").string();
    const char* only = std::getenv("SIDETONE_BENCH_ONLY");  // PulseAudio or PipeWire
    for (e2e::SoundKind kind : {e2e::SoundKind::PulseAudio, e2e::SoundKind::PipeWire})
        if (!only || (kind == e2e::SoundKind::PipeWire) == (std::string(only) == "PipeWire"))
            runServer(o, kind);
    return 0;
}
