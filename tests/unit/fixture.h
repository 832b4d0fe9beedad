// Shared test fixture: a fresh simulated PC and StationState for every test, keys by name,
// files on the simulated disk, and readers for the virtual screen, the port record and
// the log.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edition/edition.h"
#include "platform/pc/pc.h"
#include "platform/pc/scan_codes.h"
#include "platform/sim/sim.h"
#include "vorn.h"

namespace keys {
inline std::string ext(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }
inline std::string ctrl(char letter) { return std::string(1, static_cast<char>(letter & 0x1F)); }
inline const std::string kEsc = "\x1b", kEnter = "\r", kBackSpace = "\b";
inline const std::string kUp = ext(scan::kUp), kDown = ext(scan::kDown);
inline const std::string kLeft = ext(scan::kLeft), kRight = ext(scan::kRight);
inline const std::string kHome = ext(scan::kHome), kEnd = ext(scan::kEnd);
inline const std::string kPgUp = ext(scan::kPgUp), kPgDn = ext(scan::kPgDn);
inline const std::string kIns = ext(scan::kIns), kDel = ext(scan::kDel);
inline std::string f(int n) { return ext(scan::functionKey(n)); }
inline std::string shiftF(int n) { return ext(scan::shiftFunctionKey(n)); }
inline std::string altF(int n) { return ext(scan::kAltF1 + n - 1); }
inline std::string alt(char letter) {
    static const char* row = "qwertyuiop";
    static const char* row2 = "asdfghjkl";
    static const char* row3 = "zxcvbnm";
    for (int i = 0; row[i]; ++i) if (row[i] == letter) return ext(scan::kAltQ + i);
    for (int i = 0; row2[i]; ++i) if (row2[i] == letter) return ext(scan::kAltA + i);
    for (int i = 0; row3[i]; ++i) if (row3[i] == letter) return ext(scan::kAltZ + i);
    return "";
}
}  // namespace keys

class VornTest : public ::testing::Test {
protected:
    void SetUp() override { useEdition(kEdition40E); }

    void useEdition(const Edition& e) {
        sim::reset();
        resetStation();
        edition = &e;
    }

    // Runs start-up and the main loop until the scripted keys are used up.
    void run() {
        try {
            runVorn();
        } catch (const sim::ScriptEnded&) {
        }
    }

    // Runs start-up alone and clears the records, so a test sees only what follows.
    void startUpOnly() {
        startUp();
        sim::clearRecords();
    }

    // Feeds keys at the current virtual time, one after the other, and runs the main loop
    // until they are handled.
    void press(const std::vector<std::string>& ks, double spacingMs = 0) {
        double t = sim::nowMs();
        for (size_t i = 0; i < ks.size(); ++i) sim::keyAt(t + i * spacingMs, ks[i]);
        try {
            mainLoop();
        } catch (const sim::ScriptEnded&) {
        }
    }

    // Files on the simulated disk, named from the current folder.
    void writeFile(const std::string& name, const std::string& bytes) { sim::writeFile(name, bytes); }
    std::string readFile(const std::string& name) { return sim::readFile(name); }
    void makeFolder(const std::string& name) { sim::makeFolder(name); }
    bool fileThere(const std::string& name) { return sim::fileThere(name); }

    std::string row(int r, int page = -1) { return sim::rowText(r, page); }
    std::string rowAt(int r, int col, int len, int page = -1) { return row(r, page).substr(col - 1, len); }
    int colourAt(int r, int col, int page = -1) { return sim::cell(r, col, page).colour; }
};
