// The operating log: collected in memory while the program runs, wrapped and indented
// into yymmdd.LOG when the operator leaves and agrees.
#include <cstdlib>
#include <new>

#include "edition/edition.h"
#include "platform/pc/pc.h"
#include "vorn.h"

namespace {

std::string logFileName() {
    std::string d = dateText();  // mm-dd-yyyy
    return d.substr(8, 2) + d.substr(0, 2) + d.substr(3, 2) + ".LOG";
}

void waitForOperator() {
    if (!st.logUnattended) waitForOperatorKey();
}

}  // namespace

void makeTimeStamp() {
    std::string d = dateText();
    st.stampDate = d.substr(8, 2) + "-" + d.substr(0, 2) + "-" + d.substr(3, 2);
    std::string t = timeText();
    int hour = std::atoi(t.c_str()) + st.utcOffsetHours;
    std::string stamp(1, hour < 0 ? '-' : ' ');
    stamp += std::to_string(std::abs(hour));
    stamp += t.substr(t.size() - 6);
    stamp += " UTC";
    st.stampTime = stamp;
}

void appendToLog() {
    if (st.timeMarkCountdown == 1) {
        st.timeMarkCountdown = 0;
        makeTimeStamp();
        st.logBuffer += "\r" + st.stampTime + " ";
    } else if (st.timeMarkCountdown == 2) {
        st.timeMarkCountdown = 1;
    }
    st.logBuffer += st.keyString;
}

// A line that reaches the width without a blank is broken at the width, and a width that
// leaves no room for text drops the indent, so every character reaches the file once, in
// order.
std::string formatLog(int width, int indent) {
    if (width < 1) {
        width += indent;
        indent = 0;
    }
    if (width < 1) width = 1;
    if (indent < 0) indent = 0;
    std::string formatted, line, carried;
    int lineLength = 0;
    auto emit = [&] {
        formatted += std::string(indent, ' ') + line;
        line = carried;
        lineLength = static_cast<int>(carried.size());
        carried.clear();
    };
    for (size_t i = 0; i < st.logBuffer.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(st.logBuffer[i]);
        if (lineLength == 0 && c == ' ') continue;
        if (c == 13) {
            line += "\r\n";
            emit();
        } else if (c < 26) {
            continue;
        } else if (c == '=') {
            line += "=\r\n";
            emit();
        } else {
            line += static_cast<char>(c);
            ++lineLength;
        }
        if (lineLength >= width) {
            size_t blank = line.rfind(' ');
            if (blank != std::string::npos) {
                carried = line.substr(blank + 1);
                line.resize(blank + 1);
            }
            line += "\r\n";
            emit();
        }
    }
    if (lineLength > 0) {
        line += "\r\n";
        emit();
    }
    st.logBuffer.clear();
    return formatted;
}

void saveLog() {
    std::string name = logFileName();
    // A save that a hang-up interrupts is made again unattended: the text already taken
    // from logBuffer stays in formattedLog for it, and what was logged since joins it.
    // Without the memory to wrap it the log is saved as it was collected, not lost.
    try {
        st.formattedLog += formatLog(st.logWidth - st.logIndent, st.logIndent);
    } catch (const std::bad_alloc&) {
        st.formattedLog += st.logBuffer;
        st.logBuffer.clear();
    }
    std::string text = st.formattedLog;
    if (edition->logEndOfFile) text += '\x1A';
    st.fileErrorFlag = true;
    openAppend(1, st.logDir + name);
    if (st.fileErrorFlag) writeLine(1, text);
    // A folder that takes the file but not its text (a full disk) is no better than one
    // that cannot be opened: the operator gets the same offer of drive A:, or the log is lost.
    if (!st.fileErrorFlag) {
        st.fileErrorFlag = true;
        showPrompt(Prompt::LogNotSavedWrongPath);
        waitForOperator();
        st.logDir = "A:";
        openAppend(1, "A:" + name);
        if (st.fileErrorFlag) writeLine(1, text);
    }
    if (!st.fileErrorFlag) {
        showPrompt(Prompt::LogNotSaved);
        return;
    }
    int32_t bytes = length(1);
    locate(9, 1);
    print(edition->lengthOf);
    print(name);
    print(edition->lengthIs);
    printValue(bytes);
    print(edition->lengthBytes, true);
    showPrompt(st.logDir == "A:" ? Prompt::LogSavedOnA : Prompt::LogSaved);
    closeAll();
    locate(10, 1);
}

void saveLogUnattended() {
    st.logUnattended = true;
    saveLog();
    st.logUnattended = false;
}
