// libFuzzer target: DOS names and file masks on a small simulated disk. The input is a
// selector byte, a mask, a NUL and a name. A mask must match as the C library's matcher
// says (with the DOS rule for "*.*" and "NAME.*"); every file operation on the name must
// either work or fail with one of the DOS numbers; and no input may take 100 ms of processor
// time, so that a matcher or a walk that grows exponentially is a finding, not a slow run.
#include <fnmatch.h>
#include <time.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "platform/pc/dos_names.h"
#include "platform/pc/pc.h"
#include "platform/sim/sim.h"

namespace {

// Processor time of this thread, so that a run the machine delayed is no finding.
double cpuMs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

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

// Any call of the disk, the first to the fourth of its kind, failing with an errno value
// the kernel gives for files, or one it gives for nothing of the kind.
sim::FileOp faultOp(uint8_t fault) {
    static const sim::FileOp kOps[] = {
        sim::FileOp::Status, sim::FileOp::List,   sim::FileOp::Open,     sim::FileOp::Read,
        sim::FileOp::Append, sim::FileOp::Sync,   sim::FileOp::Size,     sim::FileOp::Truncate,
        sim::FileOp::Close,  sim::FileOp::Remove, sim::FileOp::FreeSpace};
    return kOps[fault % 11];
}

void injectFault(uint8_t fault) {
    static const int kErrs[] = {ENOENT, ENOTDIR, EACCES, EPERM, EROFS,  ENOSPC, EDQUOT, EFBIG,
                                EISDIR, EIO,     ENOMEM, EINTR, EAGAIN, ENXIO,  EBADF,  ELOOP};
    sim::failFileOp(faultOp(fault), kErrs[(fault / 11) % 16], 1 + (fault >> 6), fault % 7);
}

// A line appended goes in whole or not at all, unless taking a torn part out failed too.
bool wholeOrNothing(const std::string& path, const std::string& was) {
    std::string now = sim::readFile(path);
    return now == was || now == was + "line\r\n";
}

void operate(uint8_t selector, const std::string& mask, const std::string& name) {
    switch (selector & 7) {
    case 0:
        openInput(1, name);
        while (!atEnd(1))
            readLine(1);
        break;
    case 1:
        openAppend(1, name);
        writeLine(1, "line");
        length(1);
        break;
    case 2:
        openBinary(2, name);
        if (length(2) <= 10241)
            while (!atEnd(2))
                readByte(2);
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 600) return 0;
    const double start = cpuMs();
    const uint8_t selector = data[0];
    // With the top bit, the next byte makes one call of the disk fail.
    const bool faulty = (selector & 0x80) && size > 1;
    const size_t skip = faulty ? 2 : 1;
    std::string rest(reinterpret_cast<const char*>(data + skip), size - skip);
    size_t nul = rest.find('\0');
    std::string mask = rest.substr(0, nul);
    std::string name = nul == std::string::npos ? mask : rest.substr(nul + 1);
    name = name.substr(0, name.find('\0'));

    checkMask(mask, name);
    makeDisk(selector);
    if (faulty) injectFault(data[1]);
    operate(selector, mask, name);
    // The operations that only read leave the files as they were.
    if ((selector & 7) != 1 && (selector & 7) != 3) {
        require(sim::readFile("CQ.TXT") == "cq\r\n");
        require(sim::readFile("Texts/Old/Qso.Txt") == "qso\r\n");
    } else if ((selector & 7) == 1 && !(faulty && faultOp(data[1]) == sim::FileOp::Truncate)) {
        require(wholeOrNothing("CQ.TXT", "cq\r\n"));
        require(wholeOrNothing("Texts/Old/Qso.Txt", "qso\r\n"));
    }
    require(cpuMs() - start < 100);
    return 0;
}
