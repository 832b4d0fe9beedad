// The sidetone through ALSA directly, where no sound server runs (a headless machine): the
// default device, small periods, each buffer's samples placed by the device's own delay. A
// rested device is dropped (stopped) and costs nothing; the next key edge wakes the audio
// thread through an eventfd. A device that fails is opened again every half second.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/linux/linux.h"
#include "platform/pc/io.h"

namespace {

constexpr double kCountsPerSecond = pc::kFineClockHz;
constexpr unsigned kRate = 48000;
constexpr unsigned kLatencyUs = 6000;
constexpr double kDelayS = 0.008;  // the device's buffer and the audio thread's wake-up
constexpr int kRetryMs = 500;
constexpr double kJumpCounts = 0.003 * kCountsPerSecond;
// A device without a clock of its own (ALSA's null device) takes samples as fast as they
// come: the stream is then held to the system clock, at most this far ahead of it.
constexpr double kPaceAheadS = 0.05;

struct Alsa {
    snd_pcm_t* pcm = nullptr;
    unsigned rate = kRate;
    snd_pcm_uframes_t period = 0;
    std::vector<float> buffer;
    SoundingClock clock{kRate, kCountsPerSecond, kJumpCounts};
    int wake = -1;
    std::atomic<bool> quit{false};
    std::atomic<bool> resting{false};
    std::thread thread;
    uint64_t paceFrom = 0;  // when the samples since the last start began, and how many
    double pacedFrames = 0;
} alsa;

extern "C" void silentAlsaReport(const char*, int, const char*, int, const char*, ...) {}

int openDevice(std::string& why) {
    QuietStderr quiet;
    int err = snd_pcm_open(&alsa.pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) {
        alsa.pcm = nullptr;
        why = std::string("no ALSA output device could be opened (") + snd_strerror(err) + ")";
        return err;
    }
    err = snd_pcm_set_params(alsa.pcm, SND_PCM_FORMAT_FLOAT, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                             kRate, 1, kLatencyUs);
    snd_pcm_uframes_t size = 0;
    if (err >= 0) err = snd_pcm_get_params(alsa.pcm, &size, &alsa.period);
    if (err < 0) {
        snd_pcm_close(alsa.pcm);
        alsa.pcm = nullptr;
        why = std::string("the ALSA output refused the tone's format (") + snd_strerror(err) + ")";
        return err;
    }
    alsa.period = std::max<snd_pcm_uframes_t>(alsa.period, 32);
    alsa.buffer.assign(alsa.period, 0.0f);
    alsa.clock = SoundingClock(kRate, kCountsPerSecond, kJumpCounts);
    alsa.paceFrom = 0;
    alsa.pacedFrames = 0;
    card::begin(kRate, kDelayS);
    return 0;
}

void closeDevice() {
    if (!alsa.pcm) return;
    QuietStderr quiet;
    snd_pcm_drop(alsa.pcm);
    snd_pcm_close(alsa.pcm);
    alsa.pcm = nullptr;
}

void sleepUntil(uint64_t counts) {
    timespec at;
    at.tv_sec = static_cast<time_t>(counts / pc::kFineClockHz);
    at.tv_nsec = static_cast<long>(static_cast<double>(counts % pc::kFineClockHz) * 1e9 /
                                   kCountsPerSecond);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

void keepToTheClock(size_t frames) {
    uint64_t now = backend::clockCounts();
    if (alsa.paceFrom == 0) alsa.paceFrom = now;
    alsa.pacedFrames += static_cast<double>(frames);
    double media = alsa.pacedFrames / kRate;
    double real = static_cast<double>(now - alsa.paceFrom) / kCountsPerSecond;
    if (media < real) {
        alsa.paceFrom = now - static_cast<uint64_t>(media * kCountsPerSecond);
        return;
    }
    if (media - real > kPaceAheadS)
        sleepUntil(alsa.paceFrom + static_cast<uint64_t>((media - kPaceAheadS) * kCountsPerSecond));
}

// Waits for room in the device or a key edge; false when the audio thread is to end.
bool waitForRoom() {
    pollfd fds[8];
    fds[0] = {alsa.wake, POLLIN, 0};
    int n = snd_pcm_poll_descriptors(alsa.pcm, fds + 1, 7);
    poll(fds, 1 + std::max(n, 0), 100);
    uint64_t drained;
    ssize_t ignored = read(alsa.wake, &drained, sizeof drained);
    (void)ignored;
    return !alsa.quit.load();
}

void playLoop() {
    std::string why;
    while (!alsa.quit.load()) {
        if (!alsa.pcm) {
            if (openDevice(why) < 0) {
                card::lost(why);
                pollfd p{alsa.wake, POLLIN, 0};
                poll(&p, 1, kRetryMs);
                continue;
            }
            card::back();
        }
        if (alsa.resting.load()) {
            pollfd p{alsa.wake, POLLIN, 0};
            poll(&p, 1, -1);
            uint64_t drained;
            ssize_t ignored = read(alsa.wake, &drained, sizeof drained);
            (void)ignored;
            if (alsa.quit.load()) break;
            alsa.resting.store(false);
            snd_pcm_prepare(alsa.pcm);
            alsa.clock.restart();
            alsa.paceFrom = 0;
            alsa.pacedFrames = 0;
            continue;
        }
        snd_pcm_sframes_t room = snd_pcm_avail_update(alsa.pcm);
        if (room < 0) {
            if (snd_pcm_recover(alsa.pcm, static_cast<int>(room), 1) < 0) {
                card::lost(std::string("the ALSA output failed (") +
                           snd_strerror(static_cast<int>(room)) + ")");
                closeDevice();
            }
            continue;
        }
        if (static_cast<snd_pcm_uframes_t>(room) < alsa.period) {
            if (!waitForRoom()) break;
            continue;
        }
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(alsa.pcm, &delay) < 0) delay = 0;
        double ahead = static_cast<double>(delay) * kCountsPerSecond / kRate;
        card::fill(alsa.buffer.data(), alsa.period, alsa.clock.next(backend::clockCounts(), ahead));
        snd_pcm_sframes_t put = snd_pcm_writei(alsa.pcm, alsa.buffer.data(), alsa.period);
        if (put < 0) {
            if (snd_pcm_recover(alsa.pcm, static_cast<int>(put), 1) < 0) {
                card::lost(std::string("the ALSA output failed (") +
                           snd_strerror(static_cast<int>(put)) + ")");
                closeDevice();
            }
            alsa.clock.restart();
            continue;
        }
        alsa.clock.wrote(static_cast<size_t>(put));
        keepToTheClock(static_cast<size_t>(put));
        if (card::mayRest()) {
            // Resting is announced before the last look: an edge from here on wakes us.
            alsa.resting.store(true);
            if (card::mayRest())
                snd_pcm_drop(alsa.pcm);
            else
                alsa.resting.store(false);
        }
    }
}

} // namespace

bool alsaStart(std::string& why) {
    snd_lib_error_set_handler(silentAlsaReport);
    if (openDevice(why) < 0) return false;
    alsa.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (alsa.wake < 0) {
        closeDevice();
        why = "the audio thread could not be woken";
        return false;
    }
    alsa.quit.store(false);
    alsa.thread = std::thread(playLoop);
    return true;
}

void alsaWake() {
    if (!alsa.resting.load()) return;
    uint64_t one = 1;
    ssize_t ignored = write(alsa.wake, &one, sizeof one);
    (void)ignored;
}

void alsaStop() {
    if (!alsa.thread.joinable()) return;
    alsa.quit.store(true);
    uint64_t one = 1;
    ssize_t ignored = write(alsa.wake, &one, sizeof one);
    (void)ignored;
    alsa.thread.join();
    closeDevice();
    close(alsa.wake);
    alsa.wake = -1;
}
