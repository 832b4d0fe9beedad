// What differs between the three editions: the text catalogue, the screen geometry of the
// fields that hold those texts, and the few behaviours that differ. Each program links one
// edition and sets `edition` before start-up; nothing switches it while the program runs.
#pragma once

#include "vorn.h"

enum class FileTranslation { Edition40, Edition34 };

struct Edition {
    const char* deliverable; // "VORN40E"
    const char* version;     // "4.0 English"
    const char* configFileName;
    const char* titleLine;
    const HelpRow* helpRows;
    int helpRowCount;
    const char* speedFormat; // "###.#" or "###"

    // start-up messages of the configuration reader
    const char* configMissing;
    const char* configRead;
    const char* printYourCw;
    // error trap
    const char* fileError;
    // beacon
    const char* beaconStopHint;
    // file sending
    const char* fileNamePrompt;
    const char* noFileName;
    const char* moreThan10kb;
    const char* noSuchFile;
    // log length report
    const char* lengthOf;
    const char* lengthIs;
    const char* lengthBytes;

    // row 1
    const char* freqLabel;
    const char* lockedKey;
    int lockedKeyEraseWidth;
    const char* logOff;
    const char* logOn;
    int logFieldCol;
    const char* helpPrompt; // nullptr where the edition has no help prompt

    // prompts
    const char* beaconTextPrompt;
    const char* beaconIntervalPrompt;
    const char* savePrompt;
    int saveCursorCol;
    const char* logSaved;
    const char* leavePrompt;
    int leaveCursorCol;
    const char* logNotSavedWrongPath;
    const char* putInADisk;
    const char* logNotSaved;  // first text of the failure after the retry
    const char* checkYourCfg; // nullptr: only the first text, without a line end
    const char* logSavedOnA;

    // row 25
    const char* wpmLabel;
    const char* cpmLabel;
    const char* keyReminder;
    int keyReminderCol;
    int speedBlankWidth;
    const char* rxTxField;
    const char* rxField;
    const char* noSoundField;
    const char* escField;
    const char* pressAnyKey; // nullptr where the edition ends without the final key wait
    const char* farewellRow25;
    const char* farewellRow8;

    // behaviours
    bool helpOnSecondPage; // 4.0: page 1 until a key; 3.4: over the working screen
    bool finalKeyWait;     // 4.0: "Press any key " before the program ends
    bool logEndOfFile;     // 3.4: code 26 after each run's log text
    FileTranslation fileTranslation;
    bool fileSendRedrawsBottom; // 3.4: labels and "RX/TX " after file sending
    bool setPagesAtStartUp;     // 4.0: page 0 made written and shown explicitly
};

extern const Edition kEdition40E;
extern const Edition kEdition34E;
extern const Edition kEdition34S;
Edition edition34English();

extern const Edition* edition;
