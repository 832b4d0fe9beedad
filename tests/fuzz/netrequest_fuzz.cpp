// libFuzzer target: any datagrams, at any times, through the request parser and then through
// the whole program on the simulated PC. The parser keeps to the protocol's ranges and never
// passes a control character as text; the program neither crashes nor hangs, and keys only
// when some datagram was a text or a tune, never longer at a stretch than a tune may last,
// and leaves the key up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "edition/edition.h"
#include "net/request.h"
#include "platform/pc/pc.h"
#include "platform/sim/sim.h"
#include "vorn.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

void checkRequest(const std::string& datagram) {
    net::Request r = net::parseRequest(datagram);
    if (datagram.size() > net::kMaxRequestBytes) require(r.kind == net::Kind::Rejected);
    switch (r.kind) {
    case net::Kind::Text:
        require(r.text.size() <= datagram.size());
        for (unsigned char c : r.text) require(c >= 32 && c != 127 && c != '^');
        break;
    case net::Kind::Speed: require(r.value >= net::kMinWpm && r.value <= net::kMaxWpm); break;
    case net::Kind::Tone: require(r.value >= 0 && r.value <= net::kMaxToneHz); break;
    case net::Kind::Weighting:
        require(r.value >= net::kMinWeighting && r.value <= net::kMaxWeighting);
        break;
    case net::Kind::Tune: require(r.value >= 0 && r.value <= net::kMaxTuneSeconds); break;
    case net::Kind::PttDelay: require(r.value >= 0 && r.value <= net::kMaxPttDelayMs); break;
    case net::Kind::PttOnRequest: require(r.value == 0 || r.value == 1); break;
    default: break;
    }
}

bool mayKey(const std::string& datagram) {
    net::Request r = net::parseRequest(datagram);
    return (r.kind == net::Kind::Text && !r.text.empty()) || r.kind == net::Kind::Tune;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Layout: datagrams of [gap in ms][length][bytes].
    std::vector<std::pair<double, std::string>> datagrams;
    double at = 0;
    for (size_t i = 0; i + 2 <= size;) {
        at += data[i];
        size_t n = std::min<size_t>(data[i + 1] * 2u, size - i - 2);
        datagrams.emplace_back(at, std::string(reinterpret_cast<const char*>(data + i + 2), n));
        i += 2 + n;
    }
    bool keyable = false;
    for (const auto& [ms, d] : datagrams) {
        checkRequest(d);
        keyable = keyable || mayKey(d);
    }

    sim::reset();
    resetStation();
    edition = &kEdition40E;
    startUp();
    sim::clearRecords();
    double t0 = sim::nowMs();
    for (const auto& [ms, d] : datagrams) sim::datagramAt(t0 + ms, d);
    sim::setStopMs(t0 + 120000);
    try {
        mainLoop();
    } catch (const sim::ScriptEnded&) {
    } catch (const sim::ProgramEnded&) {
        std::abort();  // a request ended the program
    }
    bool down = false;
    uint64_t since = 0;
    for (const sim::PortWrite& w : sim::portWrites()) {
        if (w.port != st.keyingPort) continue;
        bool nowDown = (w.value & st.keyingMask) != 0;
        if (nowDown) require(keyable);
        if (nowDown && !down) since = w.at;
        if (!nowDown && down) require(w.at - since <= 11ull * pc::kFineClockHz);
        down = nowDown;
    }
    require(!down || sim::now() - since <= 11ull * pc::kFineClockHz);
    return 0;
}
