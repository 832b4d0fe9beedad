// The Swedish catalogue, in code page 437: \x86 a-ring, \x84 a-umlaut, \x94 o-umlaut,
// \x8F A-ring, \x8E A-umlaut, \x99 O-umlaut.
#include "edition/edition.h"

namespace {

// Twenty rows, the number helpRowCount gives below; it is written by hand, so a row added or
// removed means changing both. A hex escape takes in every hex digit that follows it, so a digit
// or a letter from a to f straight after one needs the literal split.
const HelpRow kHelp34S[] = {
    {"Alt/H", "Denna hj\x84lpmeny"},
    {"Upp-pil", "Freq upp"},
    {"Ner-pil", "Freq ner"},
    {"End", "Freq normal"},
    {"H\x94ger-pil", "Wpm upp"},
    {"V\x84nster-pil", "Wpm ner"},
    {"Home", "Wpm normal"},
    {"Insert", "Inget ljud"},
    {"Delete", "Inget ljud - Mottagning"},
    {"Funktionstangenter", "L\x84sa standardtexter"},
    {"Shift/Funktionstang.", "S\x84nda standardtexter"},
    {"BackSpace", "Felslagningstecken"},
    {"Ctrl/K, Ctrl/O, Ctrl/B", "K,Kn,Bk + tidm\x84rke i loggen"},
    {"Ctrl/U (ocks\x86 !)", "Uppfattat-tecken"},
    {"Ctrl/R", "Rensa sk\x84rmen"},
    {"Ctrl/Pause", "Sudda TX buffert"},
    {"Alt/B", "Beacon-funktion"},
    {"Alt/F", "Fils\x84ndning"},
    {"Alt/L", "L\x86st nyckel"},
    {"ALT/X (ocks\x86 Esc)", "Exit program"},
};

} // namespace

// Starts from the 3.4 English values and overwrites what differs. A field not assigned here, such
// as freqLabel, wpmLabel or the behaviour flags, keeps the English edition's value, so a new text
// field would stay English without an error.
const Edition kEdition34S = [] {
    Edition e = edition34English();
    e.deliverable = "VORN34S";
    e.version = "3.4 Swedish";
    e.configFileName = "VORN34SV.CFG";
    e.titleLine = "V\x84lkommen  till VORN Vers. 3.4 av QX6ZRV";
    e.helpRows = kHelp34S;
    e.helpRowCount = 20;
    e.speedFormat = "###";
    e.configMissing = "Konfigurationsfilen saknades i detta bibliotek.";
    e.configRead = "Data till programmet har h\x84mtats fr\x86n .CFG defaultfil. ";
    e.printYourCw = "         Skriv din CW !";
    e.fileError = "Filproblem";
    e.beaconStopHint = "STOPP med Alt/B";
    e.fileNamePrompt = "Filnamn? (Filen max 10 Kbyte) ";
    e.noFileName = "Filnamn saknas";
    e.moreThan10kb = "Mera \x84n 10 kb";
    e.noSuchFile = "Fil saknas";
    e.lengthOf = "L\x84ngden av ";
    e.lengthIs = " \x84r ";
    e.lengthBytes = " byte";
    e.lockedKey = "L\x8FST NYCKEL - Alt/L";
    // The length of the text above: 4 + 1 + 6 + 3 + 5 = 19 characters, the escape being one.
    e.lockedKeyEraseWidth = 19;
    e.logOff = "Logg AV";
    e.logOn = "Logg P\x8F";
    e.logFieldCol = 42;
    e.beaconTextPrompt = "Beacontext (1 till 40 tecken) ";
    e.beaconIntervalPrompt = "Beaconintervall, sek (5 till 3600) ";
    e.savePrompt = "Vill du spara loggfilen?  < J / N >  J";
    // Counting from 1, the J at the end is character 38, the value of saveCursorCol; the N of the
    // leave prompt falls on 38 too.
    e.saveCursorCol = 38;
    e.logSaved = "Logg sparad";
    e.leavePrompt = "Vill du avsluta VORN ?    < J / N >  N";
    e.leaveCursorCol = 38;
    e.logNotSavedWrongPath = "Logg EJ sparad. Fel biblioteksv\x84g i CFG filen";
    e.putInADisk = "Spara p\x86 A: ist\x84llet: S\x84tt i diskett och tryck Enter! ";
    e.logNotSaved = "Logg EJ sparad. Fel biblioteksv\x84g i CFG filen";
    // No second text is needed: the one above already points to the path in the CFG file.
    e.checkYourCfg = nullptr;
    e.logSavedOnA = "Logg sparad p\x86 A:";
    e.cpmLabel = "(Tkn/min";
    e.keyReminder = ") < V-pil Home H-pil > Del  RX/TX  Alt/F File  Esc STOPP";
    e.keyReminderCol = 25;
    e.speedBlankWidth = 5;
    // This and the next two texts are seven characters each, so one drawn over another covers it
    // whole.
    e.rxTxField = " RX/TX ";
    e.rxField = "  RX   ";
    e.noSoundField = "Ej ljud";
    e.escField = "  Esc";
    e.farewellRow25 = "73 fr\x86n QX6ZRV";
    e.farewellRow8 = " 73 fr\x86n QX6ZRV           ";
    return e;
}();
