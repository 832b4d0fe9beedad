// The sidetone through PipeWire's own interface: one playback stream that asks the graph
// for a small quantum (node.latency), its buffers filled from the graph's own thread, each
// buffer's samples placed by the stream's account of when its first sample reaches the
// device. Through pipewire-pulse a PulseAudio client's samples are taken a 256-frame
// quantum at a time, and some 7 ms go unreported in its latency; here the tone is a
// quantum behind the key. A rested stream is made inactive, so that neither side runs and
// the graph's quantum goes back to what the others ask; the next key edge wakes it through
// the loop's event, which takes no lock. A server that goes away is looked for again every
// half second. No server is ever started for the sidetone.
//
// Each cycle the server's graph thread wakes the stream's data thread here and waits for
// it: two wake-ups a cycle, each of a core that sleeps between them when the two threads
// sit on different cores, which on a virtual machine costs more than the cycle's work.
// The data thread is therefore kept on the core where the graph thread runs (found by the
// pid at the far end of our connection), looked at again every second.
#include <dirent.h>
#include <pipewire/pipewire.h>
#include <sched.h>
#include <spa/param/audio/format-utils.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/backend.h"
#include "platform/linux/linux.h"
#include "platform/pc/io.h"

namespace {

constexpr double kCountsPerSecond = pc::kFineClockHz;
// The quantum asked of the graph: 256 frames at 48 kHz, 5.3 ms a cycle. Every cycle wakes
// this program and the server, so the quantum is what the sidetone costs while it may
// sound: 128 frames cost both several times as much, for a tone 2 ms earlier. 256 is also
// the least quantum pipewire-pulse lets its clients ask, so where they play the graph
// keeps its pace. The graph runs at the smallest quantum any of its streams asks (rounded
// down to a power of two); at rest the stream is inactive and asks nothing.
constexpr uint32_t kAskedFrames = 256;
constexpr uint32_t kAskedRate = 48000;
constexpr uint32_t kMaxFrames = 1024;  // a buffer never holds more than this
// An edge one cycle's fill missed came after that cycle began, so it waits less than a
// quantum however late the fill ran; the margin is for a device whose cycle began late
// when its delay was read, which reads it short.
constexpr double kDelayMarginS = 0.0005;
constexpr uint64_t kRetryNs = 500000000;          // a lost server is looked for this often
constexpr uint64_t kStartTimeoutNs = 3000000000;  // start-up waits this long for the stream
constexpr uint64_t kFollowNs = 1000000000;        // the graph thread's core is looked at this often

enum class Phase { Connecting, Playing, Failed };

struct PipeWire {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreListener{};
    spa_hook streamListener{};
    spa_source* wakeEvent = nullptr;
    spa_source* restEvent = nullptr;
    spa_source* retry = nullptr;
    spa_source* startTimeout = nullptr;
    spa_source* follow = nullptr;
    Phase phase = Phase::Connecting;
    std::string failure;
    bool stopping = false;
    bool active = true;           // the loop's: the stream runs
    std::atomic<bool> begun{false};  // card::begin given, by the graph thread, for this format
    std::atomic<bool> resting{false};
    double rate = 48000;
    std::atomic<uint32_t> channels{1};  // of the format taken: planar, each channel its own data
    pid_t server = 0;                   // the far end of the connection, where it could be told
    std::atomic<pid_t> dataThread{0};   // the thread that fills the buffers, once it has
    int dataCore = -1;                  // the one core it is kept on, or none
} pw;

void connectCore();

std::string errorText(int res) {
    return std::strerror(res < 0 ? -res : res);
}

timespec spanOf(uint64_t ns) {
    return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// The graph thread's core is followed while the stream runs; at rest, or with no stream,
// nothing wakes.
void followGraphThread(bool on) {
    if (!pw.follow) return;
    timespec every = spanOf(kFollowNs);
    pw_loop_update_timer(pw_thread_loop_get_loop(pw.loop), pw.follow, on ? &every : nullptr,
                         on ? &every : nullptr, false);
}

void dropStream() {
    if (!pw.stream) return;
    spa_hook_remove(&pw.streamListener);
    pw_stream_destroy(pw.stream);
    pw.stream = nullptr;
    followGraphThread(false);
    pw.resting.store(false);
    pw.active = true;
    pw.begun.store(false);
}

void dropCore() {
    dropStream();
    if (!pw.core) return;
    spa_hook_remove(&pw.coreListener);
    pw_core_disconnect(pw.core);
    pw.core = nullptr;
}

void retryLater() {
    timespec first = spanOf(kRetryNs);
    pw_loop_update_timer(pw_thread_loop_get_loop(pw.loop), pw.retry, &first, nullptr, false);
}

// Start-up is told once, by the first outcome; later failures are a running output lost.
void failed(const std::string& why) {
    if (pw.phase == Phase::Connecting) {
        pw.phase = Phase::Failed;
        pw.failure = why;
        pw_thread_loop_signal(pw.loop, false);
        return;
    }
    card::lost(why);
    retryLater();
}

void onProcess(void*) {
    if (pw.dataThread.load(std::memory_order_relaxed) == 0)
        pw.dataThread.store(gettid(), std::memory_order_relaxed);
    pw_buffer* b = pw_stream_dequeue_buffer(pw.stream);
    if (!b) return;
    spa_buffer* buf = b->buffer;
    const uint32_t channels = std::min(pw.channels.load(std::memory_order_relaxed), buf->n_datas);
    bool mapped = channels > 0;
    uint32_t frames = kMaxFrames;
    for (uint32_t c = 0; c < channels; ++c) {
        mapped = mapped && buf->datas[c].data;
        frames = std::min<uint32_t>(frames, buf->datas[c].maxsize / sizeof(float));
    }
    if (!mapped) {
        pw_stream_queue_buffer(pw.stream, b);
        return;
    }
    spa_data& d = buf->datas[0];
    if (b->requested) frames = std::min<uint32_t>(frames, static_cast<uint32_t>(b->requested));
    pw_time t{};
    pw_stream_get_time_n(pw.stream, &t, sizeof t);
    StreamTime figures{t.now, t.rate.num, t.rate.denom, t.delay, t.queued / sizeof(float),
                       t.buffered};
    uint64_t playsAt = t.rate.denom ? streamSoundsAt(figures, pw.rate, kCountsPerSecond)
                                    : backend::clockCounts();
    if (!pw.begun.load()) {
        double aheadS = std::max(0.0, static_cast<double>(playsAt) / kCountsPerSecond -
                                          static_cast<double>(t.now) / 1e9);
        card::begin(pw.rate, pipewireEdgeDelay(frames, pw.rate, aheadS));
        pw.begun.store(true);
    }
    card::fill(static_cast<float*>(d.data), frames, playsAt);
    for (uint32_t c = 0; c < channels; ++c) {
        spa_data& out = buf->datas[c];
        if (c > 0) std::memcpy(out.data, d.data, frames * sizeof(float));
        out.chunk->offset = 0;
        out.chunk->stride = sizeof(float);
        out.chunk->size = frames * sizeof(float);
    }
    pw_stream_queue_buffer(pw.stream, b);
    // Resting is announced before the last look: an edge from here on wakes the stream.
    if (pw.resting.load() || !card::mayRest()) return;
    pw.resting.store(true);
    if (card::mayRest())
        pw_loop_signal_event(pw_thread_loop_get_loop(pw.loop), pw.restEvent);
    else
        pw.resting.store(false);
}

void onRest(void*, uint64_t) {
    if (!pw.resting.load() || !pw.stream || !pw.active) return;
    pw.active = false;
    pw_stream_set_active(pw.stream, false);
    followGraphThread(false);
}

void onWake(void*, uint64_t) {
    if (!pw.resting.exchange(false) || !pw.stream || pw.active) return;
    pw.active = true;
    pw_stream_set_active(pw.stream, true);
    followGraphThread(true);
}

void onParamChanged(void*, uint32_t id, const spa_pod* param) {
    if (id != SPA_PARAM_Format || !param) return;
    spa_audio_info_raw info{};
    if (spa_format_audio_raw_parse(param, &info) >= 0 && info.rate >= 8000 && info.rate <= 384000)
        pw.rate = info.rate;
    pw.channels.store(info.format == SPA_AUDIO_FORMAT_F32P ? std::max<uint32_t>(1, info.channels) : 1);
    pw.begun.store(false);
}

void onStreamState(void*, pw_stream_state, pw_stream_state state, const char* error) {
    switch (state) {
    case PW_STREAM_STATE_PAUSED:
        if (pw.phase == Phase::Connecting) {
            pw.phase = Phase::Playing;
            pw_thread_loop_signal(pw.loop, false);
        }
        break;
    case PW_STREAM_STATE_STREAMING: card::back(); break;
    case PW_STREAM_STATE_ERROR:
        if (pw.stopping) break;
        failed(std::string("the PipeWire server dropped the stream (") +
               (error ? error : "no reason given") + ")");
        break;
    case PW_STREAM_STATE_UNCONNECTED:
    case PW_STREAM_STATE_CONNECTING: break;
    }
}

const pw_stream_events kStreamEvents = [] {
    pw_stream_events e{};
    e.version = PW_VERSION_STREAM_EVENTS;
    e.state_changed = onStreamState;
    e.param_changed = onParamChanged;
    e.process = onProcess;
    return e;
}();

void onCoreError(void*, uint32_t id, int, int res, const char* message) {
    if (id != PW_ID_CORE || pw.stopping) return;
    failed(std::string(pw.phase == Phase::Connecting ? "the PipeWire server refused us ("
                                                     : "the PipeWire server went away (") +
           (message && *message ? message : errorText(res).c_str()) + ")");
}

const pw_core_events kCoreEvents = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.error = onCoreError;
    return e;
}();

void openStream() {
    pw_properties* props = pw_properties_new(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE,
        "Communication", PW_KEY_APP_NAME, "VORN", PW_KEY_NODE_NAME, "vorn-sidetone",
        PW_KEY_NODE_LATENCY,
        (std::to_string(kAskedFrames) + "/" + std::to_string(kAskedRate)).c_str(), nullptr);
    pw.stream = pw_stream_new(pw.core, "Sidetone", props);
    if (!pw.stream) {
        failed("the PipeWire server refused a stream (" + errorText(errno) + ")");
        return;
    }
    pw_stream_add_listener(pw.stream, &pw.streamListener, &kStreamEvents, nullptr);
    // At the graph's own rate (none is named, so none is converted), first as the graph
    // carries a stereo sink's samples (a plane of floats a channel), so that the stream's
    // converter has nothing to do each cycle; mono for a converter that takes nothing else.
    uint8_t storage[512];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    spa_audio_info_raw stereo{};
    stereo.format = SPA_AUDIO_FORMAT_F32P;
    stereo.channels = 2;
    stereo.position[0] = SPA_AUDIO_CHANNEL_FL;
    stereo.position[1] = SPA_AUDIO_CHANNEL_FR;
    spa_audio_info_raw mono{};
    mono.format = SPA_AUDIO_FORMAT_F32;
    mono.channels = 1;
    mono.position[0] = SPA_AUDIO_CHANNEL_MONO;
    const spa_pod* params[2] = {
        spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &stereo),
        spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &mono)};
    auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT |
                                              PW_STREAM_FLAG_MAP_BUFFERS |
                                              PW_STREAM_FLAG_RT_PROCESS);
    int res = pw_stream_connect(pw.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 2);
    if (res < 0) failed("the PipeWire server refused a stream (" + errorText(res) + ")");
    else followGraphThread(true);
}

// The socket the library would connect to (the remote PIPEWIRE_REMOTE names, or
// pipewire-0, in PipeWire's runtime folder), opened here so that the far end's pid is
// known; -1 where it cannot be, and the library then connects as it would.
int openServerSocket(pid_t& server) {
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    std::string path = remote && *remote ? remote : "pipewire-0";
    if (path[0] != '/') {
        const char* dir = std::getenv("PIPEWIRE_RUNTIME_DIR");
        if (!dir || !*dir) dir = std::getenv("XDG_RUNTIME_DIR");
        if (!dir || !*dir) return -1;
        path = std::string(dir) + "/" + path;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        close(fd);
        return -1;
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    server = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 ? peer.pid : 0;
    return fd;
}

// The core the server's graph thread last ran on: the server's one thread at real-time
// priority; -1 where it has none or several, or cannot be seen from here.
int graphThreadCore(pid_t server) {
    const std::string tasks = "/proc/" + std::to_string(server) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return -1;
    int core = -1;
    int found = 0;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream stat(tasks + "/" + e->d_name + "/stat");
        std::string line;
        std::getline(stat, line);
        const TaskPlace t = taskPlace(line);
        if (t.policy == SCHED_FIFO || t.policy == SCHED_RR) {
            core = t.core;
            ++found;
        }
    }
    closedir(dir);
    return found == 1 && core < CPU_SETSIZE ? core : -1;
}

void onFollow(void*, uint64_t) {
    const pid_t data = pw.dataThread.load(std::memory_order_relaxed);
    if (!data || !pw.stream || !pw.active) return;
    const int core = pw.server ? graphThreadCore(pw.server) : -1;
    if (core == pw.dataCore) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (core >= 0)
        CPU_SET(core, &set);
    else if (sched_getaffinity(getpid(), sizeof set, &set) != 0)
        return;
    // A core this process may not use is refused, and the thread stays where it is.
    if (sched_setaffinity(data, sizeof set, &set) == 0) pw.dataCore = core;
}

void connectCore() {
    // Only a server already running on its own socket: the library never starts one.
    pid_t server = 0;
    const int fd = openServerSocket(server);
    pw.core = fd >= 0 ? pw_context_connect_fd(pw.context, fd, nullptr, 0)
                      : pw_context_connect(pw.context, nullptr, 0);
    pw.server = pw.core ? server : 0;
    if (!pw.core) {
        failed("no PipeWire server answers (" + errorText(errno) + ")");
        return;
    }
    pw_core_add_listener(pw.core, &pw.coreListener, &kCoreEvents, nullptr);
    openStream();
}

void onRetry(void*, uint64_t) {
    if (pw.stopping) return;
    dropCore();
    connectCore();
}

void onStartTimeout(void*, uint64_t) {
    if (pw.phase == Phase::Connecting) failed("the PipeWire server did not answer");
}

void freeLoop() {
    if (pw.context) pw_context_destroy(pw.context);
    pw.context = nullptr;
    if (pw.loop) pw_thread_loop_destroy(pw.loop);
    pw.loop = nullptr;
    pw.wakeEvent = pw.restEvent = pw.retry = pw.startTimeout = pw.follow = nullptr;
}

void removeSources() {
    pw_loop* l = pw_thread_loop_get_loop(pw.loop);
    for (spa_source** s : {&pw.wakeEvent, &pw.restEvent, &pw.retry, &pw.startTimeout, &pw.follow}) {
        if (*s) pw_loop_destroy_source(l, *s);
        *s = nullptr;
    }
}

} // namespace

TaskPlace taskPlace(const std::string& statLine) {
    // The name in parentheses may hold spaces and parentheses of its own: the fields are
    // counted from after its last one, the state being the third.
    const size_t name = statLine.rfind(')');
    if (name == std::string::npos) return {};
    std::istringstream fields(statLine.substr(name + 1));
    std::string field;
    TaskPlace place;
    for (int n = 3; fields >> field; ++n) {
        if (n == kStatCore) place.core = std::atoi(field.c_str());
        if (n == kStatPolicy) {
            place.policy = std::atoi(field.c_str());
            return place;
        }
    }
    return {};
}

uint64_t streamSoundsAt(const StreamTime& t, double sampleRate, double countsPerSecond) {
    // The figures are of the cycle that began at `now`: the device plays the stream's next
    // sample `delay` later, behind what is queued and what the converter holds.
    double seconds = static_cast<double>(t.nowNs) / 1e9 +
                     static_cast<double>(t.delay) * t.rateNum / t.rateDenom +
                     static_cast<double>(t.queuedFrames + t.bufferedFrames) / sampleRate;
    return static_cast<uint64_t>(std::max(0.0, seconds) * countsPerSecond);
}

double pipewireEdgeDelay(uint32_t frames, double sampleRate, double aheadS) {
    // Another stream may hold the graph at a smaller quantum than ours when the stream
    // begins; when it goes, the graph comes back to ours, and the delay already covers it.
    const double cycleS = std::max(static_cast<double>(frames) / sampleRate,
                                   static_cast<double>(kAskedFrames) / kAskedRate);
    return cycleS + aheadS + kDelayMarginS;
}

bool pipewireStart(std::string& why) {
    QuietStderr quiet;
    pw_init(nullptr, nullptr);
    // The library's warnings (a server gone, a link refused) would land on the screen:
    // what matters reaches the operator as a notice.
    pw_log_set_level(SPA_LOG_LEVEL_NONE);
    pw.loop = pw_thread_loop_new("sidetone", nullptr);
    if (!pw.loop) {
        why = "PipeWire's library could not start";
        return false;
    }
    pw_loop* l = pw_thread_loop_get_loop(pw.loop);
    pw.context = pw_context_new(l, nullptr, 0);
    if (!pw.context) {
        freeLoop();
        why = "PipeWire's library could not start";
        return false;
    }
    pw.phase = Phase::Connecting;
    pw.stopping = false;
    pw_thread_loop_lock(pw.loop);
    pw.wakeEvent = pw_loop_add_event(l, onWake, nullptr);
    pw.restEvent = pw_loop_add_event(l, onRest, nullptr);
    pw.retry = pw_loop_add_timer(l, onRetry, nullptr);
    pw.startTimeout = pw_loop_add_timer(l, onStartTimeout, nullptr);
    pw.follow = pw_loop_add_timer(l, onFollow, nullptr);
    if (pw_thread_loop_start(pw.loop) < 0) {
        removeSources();
        pw_thread_loop_unlock(pw.loop);
        freeLoop();
        why = "PipeWire's library could not start";
        return false;
    }
    timespec limit = spanOf(kStartTimeoutNs);
    pw_loop_update_timer(l, pw.startTimeout, &limit, nullptr, false);
    connectCore();
    while (pw.phase == Phase::Connecting)
        pw_thread_loop_wait(pw.loop);
    bool playing = pw.phase == Phase::Playing;
    if (!playing) {
        pw.stopping = true;
        dropCore();
        removeSources();
        why = pw.failure;
    }
    pw_thread_loop_unlock(pw.loop);
    if (!playing) {
        pw_thread_loop_stop(pw.loop);
        freeLoop();
    }
    return playing;
}

void pipewireWake() {
    if (!pw.resting.load() || !pw.loop) return;
    pw_loop_signal_event(pw_thread_loop_get_loop(pw.loop), pw.wakeEvent);
}

void pipewireStop() {
    if (!pw.loop) return;
    QuietStderr quiet;
    pw_thread_loop_lock(pw.loop);
    pw.stopping = true;
    dropCore();
    removeSources();
    pw_thread_loop_unlock(pw.loop);
    pw_thread_loop_stop(pw.loop);
    freeLoop();
}
