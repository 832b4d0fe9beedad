// libFuzzer target: DOS names and file masks on a small simulated disk. The input is a
// selector byte, a mask, a NUL and a name. A mask must match as the C library's matcher
// says (with the DOS rule for "*.*" and "NAME.*"); every file operation on the name must
// either work or fail with one of the DOS numbers; and no input may take 100 ms, so that
// a matcher or a walk that grows exponentially is a finding, not a slow run.
#include <fnmatch.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "platform/pc/dos_names.h"
#include "platform/pc/pc.h"
#include "platform/sim/sim.h"

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

const std::set<int> kDosNumbers = {7, 52, 53, 61, 62, 68, 70, 71, 75, 76};
int trapped = 0;

void recordError() {
    int n = lastErrorNumber();
    require(kDosNumbers.count(n) == 1);
    ++trapped;
    closeAll();
}

bool libraryMatches(const std::string& mask, const std::string& name) {
    return fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0;
}

// The rule of DOS on top of the library's: "*.*" takes every name, "X.*" a name X too.
bool expectedMatch(const std::string& mask, const std::string& name) {
    if (mask == "*.*" || mask == "*" || libraryMatches(mask, name)) return true;
    return name.find('.') == std::string::npos && mask.size() > 1 &&
           mask.compare(mask.size() - 2, 2, ".*") == 0 &&
           libraryMatches(mask.substr(0, mask.size() - 2), name);
}

void checkMask(const std::string& mask, const std::string& name) {
    // Brackets are classes to the library and plain characters to DOS.
    if (mask.find('[') != std::string::npos) return;
    require(dos::matchesMask(mask, name) == expectedMatch(mask, name));
}

void makeDisk(uint8_t selector) {
    sim::reset();
    installErrorTrap(recordError);
    sim::writeFile("CQ.TXT", "cq\r\n");
    sim::writeFile("lower.txt", "lower\r\n");
    sim::writeFile("Texts/Old/Qso.Txt", "qso\r\n");
    sim::writeFile("Texts/a.b.c", "abc");
    sim::writeFile("drive-c/LOGS/C.TXT", "c\r\n");
    sim::makeFolder("Texts/EMPTY");
    sim::writeFile("home/A.TXT", "a\r\n");
    sim::setEnv("VORN_DRIVE_C", sim::folder() + "/drive-c");
    sim::setEnv("VORN_DRIVE_E", sim::folder() + "/no-disk");
    if (selector & 0x10) sim::protect("Texts");
    if (selector & 0x20) sim::mountReadOnly("drive-c");
    if (selector & 0x40) sim::setFreeBytes(2);
}

void operate(uint8_t selector, const std::string& mask, const std::string& name) {
    switch (selector & 7) {
    case 0:
        openInput(1, name);
        while (!atEnd(1)) readLine(1);
        break;
    case 1:
        openAppend(1, name);
        writeLine(1, "line");
        length(1);
        break;
    case 2:
        openBinary(2, name);
        if (length(2) <= 10241)
            while (!atEnd(2)) readByte(2);
        break;
    case 3:
        if (fileExists(name)) deleteFile(name);
        break;
    case 4: listFiles(mask); break;
    case 5: listFiles(name); break;
    default: {
        std::string path;
        int err = 0;
        if (!dos::resolve(name, selector & 8, path, err)) require(kDosNumbers.count(err) == 1);
        break;
    }
    }
    closeAll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 600) return 0;
    const auto start = std::chrono::steady_clock::now();
    const uint8_t selector = data[0];
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t nul = rest.find('\0');
    std::string mask = rest.substr(0, nul);
    std::string name = nul == std::string::npos ? mask : rest.substr(nul + 1);
    name = name.substr(0, name.find('\0'));

    checkMask(mask, name);
    makeDisk(selector);
    operate(selector, mask, name);
    // The operations that only read leave the files as they were.
    if ((selector & 7) != 1 && (selector & 7) != 3) {
        require(sim::readFile("CQ.TXT") == "cq\r\n");
        require(sim::readFile("Texts/Old/Qso.Txt") == "qso\r\n");
    }
    const auto took = std::chrono::steady_clock::now() - start;
    require(took < std::chrono::milliseconds(100));
    return 0;
}
