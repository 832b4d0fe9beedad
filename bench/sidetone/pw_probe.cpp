// The least a PipeWire client can do each cycle of a 256-frame quantum, so that what one cycle
// costs a process on this machine is measured apart from VORN's own work:
//   --stream           a playback pw_stream in the graph's own planar stereo floats (what the
//                      sidetone uses), filled from its data thread
//   --filter           a pw_filter with two planar ports (no converter in the process), linked
//                      to the sink named by --sink by the caller (WirePlumber links no filter)
//   --toggle MS        the stream, made inactive and active again every MS milliseconds: the
//                      cost of resting between marks
// Runs until killed. bench/sidetone/pw_cycle.py runs each beside the others in one private
// PipeWire and reports their CPU.
#include <pipewire/filter.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kLatency = "256/48000";
pw_stream* stream = nullptr;
pw_filter* filter = nullptr;
void* ports[2] = {};
uint32_t phase = 0;

// A ramp rather than a sine: the probe measures the cycle, not a synthesiser.
void fillRamp(float* out, uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i)
        out[i] = 0.001f * static_cast<float>((phase + i) & 63);
}

void onStreamProcess(void*) {
    pw_buffer* b = pw_stream_dequeue_buffer(stream);
    if (!b) return;
    spa_buffer* buf = b->buffer;
    uint32_t frames = buf->datas[0].maxsize / sizeof(float);
    if (b->requested && b->requested < frames) frames = static_cast<uint32_t>(b->requested);
    for (uint32_t c = 0; c < buf->n_datas; ++c) {
        if (!buf->datas[c].data) continue;
        fillRamp(static_cast<float*>(buf->datas[c].data), frames);
        buf->datas[c].chunk->offset = 0;
        buf->datas[c].chunk->stride = sizeof(float);
        buf->datas[c].chunk->size = frames * sizeof(float);
    }
    phase += frames;
    pw_stream_queue_buffer(stream, b);
}

void onFilterProcess(void*, spa_io_position* position) {
    const uint32_t frames = position->clock.duration;
    for (void* port : ports)
        if (auto* out = static_cast<float*>(pw_filter_get_dsp_buffer(port, frames)))
            fillRamp(out, frames);
    phase += frames;
}

// What both kinds of probe tell the server; the stream, like the sidetone, names its role.
pw_properties* probeProperties() {
    return pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                             PW_KEY_NODE_LATENCY, kLatency, nullptr);
}

void openStream(pw_loop* loop) {
    static pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.process = onStreamProcess;
    pw_properties* props = probeProperties();
    pw_properties_set(props, PW_KEY_MEDIA_ROLE, "Communication");
    stream = pw_stream_new_simple(loop, "probe", props, &events, nullptr);
    // The sidetone's own format: the graph's planar stereo floats, so that the stream's
    // converter has nothing to do.
    uint8_t storage[512];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    spa_audio_info_raw stereo{};
    stereo.format = SPA_AUDIO_FORMAT_F32P;
    stereo.channels = 2;
    stereo.position[0] = SPA_AUDIO_CHANNEL_FL;
    stereo.position[1] = SPA_AUDIO_CHANNEL_FR;
    const spa_pod* params[1] = {
        spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &stereo)};
    pw_stream_connect(stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT |
                                                   PW_STREAM_FLAG_MAP_BUFFERS |
                                                   PW_STREAM_FLAG_RT_PROCESS),
                      params, 1);
}

void openFilter(pw_loop* loop) {
    static pw_filter_events events{};
    events.version = PW_VERSION_FILTER_EVENTS;
    events.process = onFilterProcess;
    pw_properties* props = probeProperties();
    pw_properties_set(props, PW_KEY_MEDIA_CLASS, "Stream/Output/Audio");
    filter = pw_filter_new_simple(loop, "probe", props, &events, nullptr);
    const char* channels[2] = {"FL", "FR"};
    for (int c = 0; c < 2; ++c)
        ports[c] = pw_filter_add_port(
            filter, PW_DIRECTION_OUTPUT, PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0,
            pw_properties_new(PW_KEY_FORMAT_DSP, "32 bit float mono audio", PW_KEY_PORT_NAME,
                              (std::string("output_") + channels[c]).c_str(),
                              PW_KEY_AUDIO_CHANNEL, channels[c], nullptr),
            nullptr, 0);
    pw_filter_connect(filter, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    const int toggleMs = mode == "--toggle" && argc > 2 ? std::atoi(argv[2]) : 0;
    if (mode != "--stream" && mode != "--filter" && !(mode == "--toggle" && toggleMs > 0)) {
        std::fprintf(stderr, "usage: %s --stream | --filter | --toggle MS\n", argv[0]);
        return 2;
    }
    pw_init(&argc, &argv);
    pw_thread_loop* loop = pw_thread_loop_new("probe", nullptr);
    pw_thread_loop_lock(loop);
    pw_thread_loop_start(loop);
    if (mode == "--filter") openFilter(pw_thread_loop_get_loop(loop));
    else openStream(pw_thread_loop_get_loop(loop));
    pw_thread_loop_unlock(loop);
    for (bool active = true;; active = !active) {
        if (!toggleMs) {
            pause();
            continue;
        }
        usleep(static_cast<useconds_t>(toggleMs) * 1000);
        pw_thread_loop_lock(loop);
        pw_stream_set_active(stream, !active);
        pw_thread_loop_unlock(loop);
    }
}
