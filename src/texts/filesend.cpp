// File sending: list the file mask, ask for a name, read at most 10 241 bytes and
// turn line ends and control bytes into what the character dispatch understands.
#include <new>

#include "edition/edition.h"
#include "platform/pc/pc.h"
#include "vorn.h"

namespace {

constexpr int32_t kMaxFileBytes = 10241;

// 4.0: CR kept, LF dropped, other control bytes a blank, the ISO 8859-1 Scandinavian
// letters moved to code page 437. 3.4: CR a blank, every other control byte dropped.
void appendTranslated(std::string& text, int byte, bool fromUtf8) {
    if (edition->fileTranslation == FileTranslation::Edition34) {
        if (byte == 13)
            text += ' ';
        else if (byte >= 26)
            text += static_cast<char>(byte);
        return;
    }
    if (byte == 13) {
        text += '\r';
        return;
    }
    if (byte == 10) return;
    if (byte < 26) {
        text += ' ';
        return;
    }
    if (!fromUtf8) {
        switch (byte) {
        case 197: byte = 143; break;
        case 196: byte = 142; break;
        case 214: byte = 153; break;
        case 229: byte = 134; break;
        case 228: byte = 132; break;
        case 246: byte = 148; break;
        }
    }
    text += static_cast<char>(byte);
}

std::string leave(const std::string& text) {
    if (edition->fileSendRedrawsBottom) {
        showBottomStatus(BottomField::Labels);
        showBottomStatus(BottomField::TxWithSound);
    }
    return text;
}

} // namespace

std::string translateFileBytes(const std::string& bytes, bool fromUtf8) {
    std::string text;
    for (unsigned char b : bytes)
        appendTranslated(text, b, fromUtf8);
    return text;
}

std::string sendFile() {
    const std::string nothingRead = "\r";
    setColour(st.normalColour);
    print("", true);
    listFiles(st.fileMask);
    setColour(st.accentColour);
    print(edition->fileNamePrompt);
    editLine();
    print("", true);
    if (st.lineInput.empty() || st.lineInput == " ") {
        print(edition->noFileName);
        setColour(st.accentColour);
        st.fileErrorFlag = false;
        return leave(nothingRead);
    }
    const std::string name = st.lineInput;
    bool existed = fileExists(name);
    st.fileErrorFlag = true;
    openBinary(2, name);
    int32_t size = st.fileErrorFlag ? length(2) : 0;
    if (!st.fileErrorFlag) {
        closeAll();
        return leave(nothingRead);
    }
    std::string text = nothingRead;
    if (size > kMaxFileBytes) {
        print(edition->moreThan10kb);
    } else if (size == 0) {
        closeAll();
        // Opening a missing file made an empty one; only that one is taken away again.
        if (!existed && fileExists(name)) deleteFile(name);
        print(edition->noSuchFile);
    } else {
        // No memory for the text refuses the file as one that cannot be read.
        try {
            bool fromUtf8 = convertedFromUtf8(2);
            text.clear();
            while (st.fileErrorFlag && !atEnd(2)) {
                int byte = readByte(2);
                if (st.fileErrorFlag) appendTranslated(text, byte, fromUtf8);
            }
            upperCaseText(text);
        } catch (const std::bad_alloc&) {
            closeAll();
            text = nothingRead;
        }
    }
    st.fileErrorFlag = false;
    closeFile(2);
    return leave(text);
}
