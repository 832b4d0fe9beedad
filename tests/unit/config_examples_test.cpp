// The example configuration files shipped with the program load as they say.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixture.h"

namespace {

// Puts the example configuration files through a real start-up, so that a change to the examples
// or to the loader that breaks either one shows here. example() returns the raw bytes of one file,
// a test writes them out under the name its edition looks for, runs the start-up and then checks
// the settings in the shared state st. The edition has to be chosen before the start-up. The path
// is built from __FILE__, so the source tree must still be in place when the tests run.
std::string example(const std::string& name) {
    std::filesystem::path dir = std::filesystem::path(__FILE__).parent_path() / "../../examples";
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class ConfigExamplesTest : public VornTest {};

TEST_F(ConfigExamplesTest, EachExampleLoadsItsItems) {
    struct Case {
        const Edition* e;
        const char* name;
    };
    for (Case c : {Case{&kEdition40E, "VORN40E.CFG"}, Case{&kEdition34E, "VORN34E.CFG"},
                   Case{&kEdition34S, "VORN34SV.CFG"}}) {
        useEdition(*c.e);
        std::string bytes = example(c.name);
        // A file that cannot be opened comes back as an empty string and has to stop the test
        // here, because speed 15 and port 0x2FB are also the fallback values and would pass
        // further down.
        ASSERT_FALSE(bytes.empty()) << c.name;
        writeFile(c.name, bytes);
        startUpOnly();
        EXPECT_EQ(st.ditWeight, 1.0f) << c.name;
        EXPECT_EQ(st.wordGapWeight, 7.0f) << c.name;
        EXPECT_EQ(st.normalToneHz, 800) << c.name;
        EXPECT_EQ(st.normalWpm, 15) << c.name;
        EXPECT_EQ(st.accentColour, 14) << c.name;
        EXPECT_EQ(st.logWidth, 70) << c.name;
        EXPECT_EQ(st.logIndent, 0) << c.name;
        EXPECT_EQ(st.morseTable[2], "none") << c.name;
        EXPECT_EQ(st.morseTable[30], "LSSSL") << c.name;
        EXPECT_EQ(st.morseTable[65], "LLLS") << c.name;
        EXPECT_EQ(st.standardTexts[1], "CQ CQ CQ DE N0CALL N0CALL N0CALL PSE K") << c.name;
        EXPECT_EQ(st.standardTexts[12], "VVV VVV VVV DE N0CALL") << c.name;
        EXPECT_EQ(st.fileMask, "*.TXT") << c.name;
        EXPECT_EQ(st.logDir, ".\\") << c.name;
        EXPECT_EQ(st.keyingPort, 0x2FB) << c.name;
        EXPECT_EQ(st.keyingMask, 0x40) << c.name;
        EXPECT_EQ(st.separatorChar, "_") << c.name;
        for (int r = 1; r <= 3; ++r)
            EXPECT_EQ(row(r).find("not available"), std::string::npos) << c.name;
    }
}

// A pattern of "none" keys nothing, exactly as the built-in empty one does.
TEST_F(ConfigExamplesTest, NonePatternKeysNothingAndTheLogFolderWorks) {
    writeFile("VORN40E.CFG", example("VORN40E.CFG"));
    startUpOnly();
    press({"!", "e"});
    int downs = 0;
    // Only writes of the key-down value to the keying port count: the e gives one, and any element
    // keyed for the ! would make it more.
    for (const sim::PortWrite& w : sim::portWrites())
        if (w.port == st.keyingPort && w.value == st.keyDownValue) ++downs;
    EXPECT_EQ(downs, 1);
    for (const std::string& k : {keys::kEsc, std::string("y"), keys::kEnter, keys::kEnter,
                                 std::string("x")})
        sim::keyAt(sim::nowMs() + 1, k);
    EXPECT_THROW(mainLoop(), sim::ProgramEnded);
    // The ! is logged although it keyed nothing.
    EXPECT_NE(readFile("240315.LOG").find("!E"), std::string::npos);
}

} // namespace
