// libFuzzer target: the byte translation of both editions against its rules, then the
// whole file sending over a fuzzed file on the simulated PC, and the sending of its text.
// The first input byte chooses the edition and the UTF-8 flag; the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "edition/edition.h"
#include "platform/pc/cp437.h"
#include "platform/pc/pc.h"
#include "platform/sim/sim.h"
#include "vorn.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

bool isIsoLetter(unsigned char b) {
    return b == 197 || b == 196 || b == 214 || b == 229 || b == 228 || b == 246;
}

void checkTranslation(const std::string& bytes, bool fromUtf8) {
    const std::string out = translateFileBytes(bytes, fromUtf8);
    size_t lineFeeds = 0, kept34 = 0;
    for (unsigned char b : bytes) {
        if (b == 10) ++lineFeeds;
        if (b == 13 || b >= 26) ++kept34;
    }
    if (edition->fileTranslation == FileTranslation::Edition40) {
        require(out.size() == bytes.size() - lineFeeds);
        for (size_t i = 0, j = 0; i < bytes.size(); ++i) {
            unsigned char b = static_cast<unsigned char>(bytes[i]);
            if (b == 10) continue;
            unsigned char o = static_cast<unsigned char>(out[j++]);
            if (b == 13)
                require(o == 13);
            else if (b < 26)
                require(o == ' ');
            else if (!fromUtf8 && isIsoLetter(b))
                require(o == 143 || o == 142 || o == 153 || o == 134 || o == 132 || o == 148);
            else
                require(o == b);
        }
    } else {
        require(out.size() == kept34);
        for (unsigned char o : out)
            require(o >= 26 || o == ' ');
    }
}

void checkSendFile(const std::string& bytes) {
    sim::reset();
    resetStation();
    try {
        startUp();
    } catch (...) {
        std::abort();
    }
    sim::writeFile("F.TXT", bytes);
    sim::typeAt(sim::nowMs(), "f.txt\r");
    std::string sent;
    try {
        sent = sendFile();
    } catch (...) {
        std::abort();
    }
    std::string expected = "\r";
    if (!bytes.empty() && bytes.size() <= 10241) {
        std::string content = cp437FromText(bytes);
        bool converted = content != bytes;
        // A UTF-8 byte-order mark is no character of the text.
        if (converted && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) content.erase(0, 1);
        expected = translateFileBytes(content, converted);
        upperCaseText(expected);
    }
    require(sent == expected);
    require(!st.fileErrorFlag);
    require(sim::readFile("F.TXT") == bytes);
    // The text goes on the air as typed keys would; an Esc byte waits at the exit dialogue
    // for keys the script does not have, which ends the run there.
    sim::setStopMs(sim::nowMs() + 600000);
    try {
        sendString(sent);
    } catch (const sim::ScriptEnded&) {
    } catch (const sim::ProgramEnded&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    edition = (data[0] & 1) ? &kEdition34E : &kEdition40E;
    bool fromUtf8 = (data[0] & 2) != 0;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    checkTranslation(bytes, fromUtf8);
    checkSendFile(bytes);
    return 0;
}
