#include "edition/edition.h"

namespace {

const HelpRow kHelp34E[] = {
    {"Alt/H", "This help menu"},
    {"Up-arrow", "Freq up"},
    {"Down-arrow", "Freq down"},
    {"End", "Freq normal"},
    {"Right-arrow", "Wpm up"},
    {"Left-arrow", "Wpm down"},
    {"Home", "Wpm normal"},
    {"Del key - Ins key", "Receive - No sound"},
    {"Shift/Function keys", "Send standardtexts"},
    {"BackSpace", "Error sign"},
    {"Ctrl/K, Ctrl/O, Ctrl/B", "K,Kn,Bk + time mark in log"},
    {"FREE SPACE", "FREE SPACE"},
    {"FREE SPACE", "FREE SPACE"},
    {"Ctrl/U (also !)", "Understood sign"},
    {"Ctrl/R", "Rinse screen"},
    {"Ctrl/Pause", "Erase TX buffer"},
    {"Alt/B", "Beacon function"},
    {"Alt/F", "File sending"},
    {"Alt/L", "Locked key"},
    {"ALT/X (also Esc)", "Exit program"},
};

} // namespace

// The 3.4 English catalogue is the 4.0 one, less what the 3.4 editions never show.
// A function, not the object, so the Swedish edition can build on it whatever the order
// in which the programs' objects are initialised.
Edition edition34English() {
    Edition e = kEdition40E;
    e.deliverable = "VORN34E";
    e.version = "3.4 English";
    e.configFileName = "VORN34E.CFG";
    e.titleLine = "Welcome to VORN Vers. 3.4 E by QX6ZRV";
    e.helpRows = kHelp34E;
    e.helpRowCount = 20;
    e.helpPrompt = nullptr;
    e.pressAnyKey = nullptr;
    e.helpOnSecondPage = false;
    e.finalKeyWait = false;
    e.logEndOfFile = true;
    e.fileTranslation = FileTranslation::Edition34;
    e.fileSendRedrawsBottom = true;
    e.setPagesAtStartUp = false;
    return e;
}

const Edition kEdition34E = edition34English();
