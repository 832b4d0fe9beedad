// The sidetone through the sound server's own interface (libpulse's asynchronous API,
// which PulseAudio serves and PipeWire's pipewire-pulse too). One playback stream with a
// large buffer, written far ahead of what sounds and asked for a few times a second; at
// each key edge the part from the edge's sample on is written again (a write that seeks
// back), and the server rewinds its sink to play it: the tone follows the key a small,
// fixed delay behind, at a handful of wake-ups a second. Each sample is placed by the
// stream's own account of when it will sound. A rested stream is corked, and costs
// neither side anything. The keying thread hands each edge over through an eventfd, so
// it never takes the mainloop's lock. A server that goes away is looked for again every
// half second.
#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/backend.h"
#include "platform/linux/linux.h"
#include "platform/pc/io.h"

namespace {

constexpr double kCountsPerSecond = pc::kFineClockHz;
// The buffer asked of the server and how much it asks for at a time (each request wakes
// both sides; the key's edges are written in between by seeking back). With
// ADJUST_LATENCY the server gives some (200 - 2 * 50) / 2 = 50 ms of it to the sink.
// The delay from a key edge's stamp to its sound covers the audio thread's wake-up, the
// write reaching the server and the sink's rewind; the sink cannot take back what sounds
// within the guard from now. PipeWire's pipewire-pulse rewrites its ring as well, but
// hands the graph a quantum (256 frames, 5.3 ms, at the least) at a time and leaves some of
// that out of the latency it reports: there the tone comes some 7 ms later than the delay.
constexpr pa_usec_t kTargetUs = 200000;
constexpr pa_usec_t kRequestUs = 50000;
constexpr double kDelayS = 0.008;
constexpr double kGuardS = 0.002;
constexpr pa_usec_t kRetryUs = 500000;         // a lost server is looked for this often
constexpr pa_usec_t kTimingEveryUs = 100000;   // the play position asked of the server
constexpr pa_usec_t kStartTimeoutUs = 3000000; // start-up waits this long for an answer
// The server's play position against our clock moves by less than this between looks.
constexpr double kJumpCounts = 0.003 * kCountsPerSecond;

enum class Phase { Connecting, Playing, Failed };

struct Pulse {
    pa_threaded_mainloop* loop = nullptr;
    pa_mainloop_api* api = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    pa_time_event* retry = nullptr;
    pa_time_event* startTimeout = nullptr;
    pa_io_event* wakeEvent = nullptr;
    int wake = -1;
    pa_sample_spec format{PA_SAMPLE_FLOAT32NE, 48000, 1};
    Phase phase = Phase::Connecting;
    std::string failure;
    bool stopping = false;
    bool corked = false;
    SoundingClock clock{48000, kCountsPerSecond, kJumpCounts};
    pa_usec_t lastTimingAt = 0;
    // From an uncork until the server's first account after it: when it was, and the frames
    // written since. The account from before the cork still counts the flushed buffer.
    uint64_t uncorkedAt = 0;
    uint64_t framesSinceUncork = 0;
} pulse;

void connectContext();

std::string contextError() {
    return pulse.context ? pa_strerror(pa_context_errno(pulse.context)) : "no connection";
}

void dropStream() {
    if (!pulse.stream) return;
    pa_stream_set_state_callback(pulse.stream, nullptr, nullptr);
    pa_stream_set_write_callback(pulse.stream, nullptr, nullptr);
    pa_stream_disconnect(pulse.stream);
    pa_stream_unref(pulse.stream);
    pulse.stream = nullptr;
    pulse.corked = false;
    pulse.uncorkedAt = 0;
}

void dropContext() {
    dropStream();
    if (!pulse.context) return;
    pa_context_set_state_callback(pulse.context, nullptr, nullptr);
    pa_context_disconnect(pulse.context);
    pa_context_unref(pulse.context);
    pulse.context = nullptr;
}

timeval after(pa_usec_t us) {
    timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, us);
    return tv;
}

void retryLater() {
    if (pulse.retry) pulse.api->time_free(pulse.retry);
    timeval tv = after(kRetryUs);
    pulse.retry = pulse.api->time_new(
        pulse.api, &tv,
        [](pa_mainloop_api* api, pa_time_event* e, const timeval*, void*) {
            api->time_free(e);
            pulse.retry = nullptr;
            if (pulse.stopping) return;
            dropContext();
            connectContext();
        },
        nullptr);
}

// Start-up is told once, by the first outcome; later failures are a running output lost.
void failed(const std::string& why) {
    if (pulse.phase == Phase::Connecting) {
        pulse.phase = Phase::Failed;
        pulse.failure = why;
        pa_threaded_mainloop_signal(pulse.loop, 0);
        return;
    }
    card::lost(why);
    retryLater();
}

double soundsAhead(uint64_t now);

// Each account of the server's is a look for the stream's clock too: written far ahead,
// the stream is asked for data only a few times a second.
void onTiming(pa_stream* s, int success, void* firstAfterStart) {
    if (firstAfterStart) pulse.uncorkedAt = 0;
    if (!success || s != pulse.stream || pulse.corked) return;
    uint64_t now = backend::clockCounts();
    pulse.clock.next(now, soundsAhead(now));
}

// `firstAfterStart`: the account that ends the placing by what was written since a start.
void updateTiming(bool firstAfterStart = false) {
    pulse.lastTimingAt = pa_rtclock_now();
    if (pa_operation* o = pa_stream_update_timing_info(pulse.stream, onTiming,
                                                       firstAfterStart ? &pulse : nullptr))
        pa_operation_unref(o);
}

// How far ahead of `now` the stream's next sample sounds, by the server's account. Just
// after an uncork, before the server's next account, the stream plays from the uncork on
// what was written since, behind the sink's latency.
double soundsAhead(uint64_t now) {
    if (pulse.uncorkedAt) {
        const pa_timing_info* t = pa_stream_get_timing_info(pulse.stream);
        double sink = t ? static_cast<double>(t->sink_usec) * kCountsPerSecond / 1e6 : 0;
        double queued = static_cast<double>(pulse.framesSinceUncork) * kCountsPerSecond /
                            pulse.format.rate -
                        static_cast<double>(now - pulse.uncorkedAt);
        return std::max(0.0, queued) + sink;
    }
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(pulse.stream, &latency, &negative) != 0)
        return static_cast<double>(kTargetUs) * kCountsPerSecond / 1e6;
    return (negative ? -1.0 : 1.0) * static_cast<double>(latency) * kCountsPerSecond / 1e6;
}

// Every edge wakes the mainloop, so one that comes while the stream corks uncorks it.
void rest() {
    pulse.corked = true;
    if (pa_operation* o = pa_stream_cork(pulse.stream, 1, nullptr, nullptr)) pa_operation_unref(o);
    if (pa_operation* o = pa_stream_flush(pulse.stream, nullptr, nullptr)) pa_operation_unref(o);
    card::dropped();
}

// `frames` more frames from where the card renders next, which sounds at `playsAt`; the
// first `back` of them replace frames written already.
void writeFrames(size_t frames, size_t back, uint64_t playsAt) {
    const double countsPerFrame = kCountsPerSecond / pulse.format.rate;
    int64_t seek = -static_cast<int64_t>(back * sizeof(float));
    size_t done = 0;
    while (done < frames) {
        void* data = nullptr;
        size_t bytes = (frames - done) * sizeof(float);
        if (pa_stream_begin_write(pulse.stream, &data, &bytes) < 0 || !data) return;
        size_t n = std::min(frames - done, bytes / sizeof(float));
        card::fill(static_cast<float*>(data), n,
                   playsAt + static_cast<uint64_t>(static_cast<double>(done) * countsPerFrame));
        pa_stream_write(pulse.stream, data, n * sizeof(float), nullptr, seek, PA_SEEK_RELATIVE);
        seek = 0;
        done += n;
    }
}

// Writes again from a waiting edge's sample on, and fills the buffer to the server's
// target.
void serve() {
    if (pulse.corked || !pulse.stream || pa_stream_get_state(pulse.stream) != PA_STREAM_READY)
        return;
    size_t room = pa_stream_writable_size(pulse.stream);
    if (room == static_cast<size_t>(-1)) room = 0;
    const double countsPerFrame = kCountsPerSecond / pulse.format.rate;
    uint64_t now = backend::clockCounts();
    uint64_t endAt = pulse.clock.next(now, soundsAhead(now));
    size_t back = card::rewind(endAt, now + static_cast<uint64_t>(kGuardS * kCountsPerSecond));
    size_t more = room / sizeof(float);
    if (back + more == 0) return;
    writeFrames(back + more, back,
                endAt - static_cast<uint64_t>(static_cast<double>(back) * countsPerFrame));
    pulse.clock.wrote(more);
    pulse.framesSinceUncork += more;
    if (pa_rtclock_now() - pulse.lastTimingAt >= kTimingEveryUs) updateTiming();
    if (card::mayRest()) rest();
}

void onWrite(pa_stream*, size_t, void*) {
    serve();
}

void onWake(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void*) {
    uint64_t drained;
    ssize_t ignored = read(fd, &drained, sizeof drained);
    (void)ignored;
    if (!pulse.stream || pa_stream_get_state(pulse.stream) != PA_STREAM_READY) return;
    if (!pulse.corked) {
        serve();
        return;
    }
    pulse.corked = false;
    pulse.clock.restart();
    pulse.uncorkedAt = backend::clockCounts();
    pulse.framesSinceUncork = 0;
    if (pa_operation* o = pa_stream_cork(pulse.stream, 0, nullptr, nullptr)) pa_operation_unref(o);
    updateTiming(true);
    // The server asked for its buffer's worth while the stream was corked, and asks for
    // nothing more until that has come.
    serve();
}

void onStreamState(pa_stream* s, void*) {
    switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
        card::begin(pulse.format.rate, kDelayS);
        pulse.clock = SoundingClock(pulse.format.rate, kCountsPerSecond, kJumpCounts);
        // Until the server's first account the stream is placed as one just uncorked.
        pulse.uncorkedAt = backend::clockCounts();
        pulse.framesSinceUncork = 0;
        updateTiming(true);
        if (pulse.phase == Phase::Connecting) {
            pulse.phase = Phase::Playing;
            pa_threaded_mainloop_signal(pulse.loop, 0);
        }
        card::back();
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        if (pulse.stopping) break;
        failed(std::string("the sound server dropped the stream (") + contextError() + ")");
        break;
    default: break;
    }
}

void openStream() {
    pulse.stream = pa_stream_new(pulse.context, "Sidetone", &pulse.format, nullptr);
    if (!pulse.stream) {
        failed(std::string("the sound server refused a stream (") + contextError() + ")");
        return;
    }
    pa_stream_set_state_callback(pulse.stream, onStreamState, nullptr);
    pa_stream_set_write_callback(pulse.stream, onWrite, nullptr);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kTargetUs, &pulse.format));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(pa_usec_to_bytes(kRequestUs, &pulse.format));
    attr.fragsize = static_cast<uint32_t>(-1);
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
                                                PA_STREAM_INTERPOLATE_TIMING);
    if (pa_stream_connect_playback(pulse.stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
        failed(std::string("the sound server refused a stream (") + contextError() + ")");
}

void onServerInfo(pa_context*, const pa_server_info* info, void*) {
    // The sink's own rate spares the server a resampler and its delay.
    if (info && info->sample_spec.rate >= 8000 && info->sample_spec.rate <= 192000)
        pulse.format.rate = info->sample_spec.rate;
    openStream();
}

void onContextState(pa_context* c, void*) {
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        if (pa_operation* o = pa_context_get_server_info(c, onServerInfo, nullptr))
            pa_operation_unref(o);
        else
            openStream();
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        if (pulse.stopping) break;
        failed(std::string(pulse.phase == Phase::Connecting ? "no sound server answers ("
                                                            : "the sound server went away (") +
               contextError() + ")");
        break;
    default: break;
    }
}

void connectContext() {
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "VORN");
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "phone");
    pulse.context = pa_context_new_with_proplist(pulse.api, "VORN", props);
    pa_proplist_free(props);
    if (!pulse.context) {
        failed("the sound server's library could not start");
        return;
    }
    pa_context_set_state_callback(pulse.context, onContextState, nullptr);
    // A sidetone never starts a sound server of its own.
    if (pa_context_connect(pulse.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        failed(std::string("no sound server answers (") + contextError() + ")");
}

void freeLoop() {
    if (pulse.loop) pa_threaded_mainloop_free(pulse.loop);
    pulse.loop = nullptr;
    if (pulse.wake >= 0) close(pulse.wake);
    pulse.wake = -1;
}

} // namespace

bool pulseStart(std::string& why) {
    QuietStderr quiet;
    pulse.loop = pa_threaded_mainloop_new();
    pulse.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!pulse.loop || pulse.wake < 0) {
        freeLoop();
        why = "the sound server's library could not start";
        return false;
    }
    pulse.api = pa_threaded_mainloop_get_api(pulse.loop);
    pulse.phase = Phase::Connecting;
    pulse.stopping = false;
    // Named before it starts: once it runs, libpulse names whichever thread asks, here the
    // keying thread.
    pa_threaded_mainloop_set_name(pulse.loop, "sidetone");
    pa_threaded_mainloop_lock(pulse.loop);
    if (pa_threaded_mainloop_start(pulse.loop) < 0) {
        pa_threaded_mainloop_unlock(pulse.loop);
        freeLoop();
        why = "the sound server's library could not start";
        return false;
    }
    pulse.wakeEvent = pulse.api->io_new(pulse.api, pulse.wake, PA_IO_EVENT_INPUT, onWake, nullptr);
    timeval tv = after(kStartTimeoutUs);
    pulse.startTimeout = pulse.api->time_new(
        pulse.api, &tv,
        [](pa_mainloop_api* api, pa_time_event* e, const timeval*, void*) {
            api->time_free(e);
            pulse.startTimeout = nullptr;
            if (pulse.phase == Phase::Connecting) failed("the sound server did not answer");
        },
        nullptr);
    connectContext();
    while (pulse.phase == Phase::Connecting)
        pa_threaded_mainloop_wait(pulse.loop);
    if (pulse.startTimeout) {
        pulse.api->time_free(pulse.startTimeout);
        pulse.startTimeout = nullptr;
    }
    bool playing = pulse.phase == Phase::Playing;
    if (!playing) {
        pulse.stopping = true;
        dropContext();
        if (pulse.wakeEvent) pulse.api->io_free(pulse.wakeEvent);
        pulse.wakeEvent = nullptr;
        why = pulse.failure;
    }
    pa_threaded_mainloop_unlock(pulse.loop);
    if (!playing) {
        pa_threaded_mainloop_stop(pulse.loop);
        freeLoop();
    }
    return playing;
}

void pulseWake() {
    uint64_t one = 1;
    ssize_t ignored = write(pulse.wake, &one, sizeof one);
    (void)ignored;
}

void pulseStop() {
    if (!pulse.loop) return;
    QuietStderr quiet;
    pa_threaded_mainloop_lock(pulse.loop);
    pulse.stopping = true;
    if (pulse.retry) pulse.api->time_free(pulse.retry);
    pulse.retry = nullptr;
    if (pulse.wakeEvent) pulse.api->io_free(pulse.wakeEvent);
    pulse.wakeEvent = nullptr;
    dropContext();
    pa_threaded_mainloop_unlock(pulse.loop);
    pa_threaded_mainloop_stop(pulse.loop);
    freeLoop();
}
