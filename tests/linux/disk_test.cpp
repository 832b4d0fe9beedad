// The DOS file services on the real disk, through the Linux backend: what the simulated
// disk stands in for in the behaviour tests, checked where the kernel itself answers.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/backend.h"
#include "platform/pc/pc.h"
#include "platform/pc/video.h"

namespace {

int trapped = 0;
void countError() {
    ++trapped;
}

class LinuxDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        platformReset();
        installErrorTrap(countError);
        trapped = 0;
        char tmpl[] = "/tmp/vorn-disk-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        folder = tmpl;
    }
    void TearDown() override {
        closeAll();
        std::filesystem::remove_all(folder);
    }
    void write(const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(
            std::filesystem::path(folder + "/" + name).parent_path());
        std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) {
        std::ifstream in(folder + "/" + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string folder;
};

// The kernel fails a write past RLIMIT_FSIZE with EFBIG once SIGXFSZ is ignored, after
// taking what fits: the line is taken out again, a file made for it removed, and the
// failure is a full disk.
TEST_F(LinuxDisk, FileSizeLimitFailsALineAsAFullDisk) {
    write("OLD.LOG", std::string(8000, 'x'));
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    small.rlim_cur = 8020;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string line(100, 'y');
    openAppend(1, folder + "/old.log");
    writeLine(1, line);
    int oldFile = lastErrorNumber();
    openAppend(2, folder + "/NEW.LOG");
    writeLine(2, std::string(9000, 'z'));
    int newFile = lastErrorNumber();
    setrlimit(RLIMIT_FSIZE, &before);
    sigaction(SIGXFSZ, &saved, nullptr);
    EXPECT_EQ(trapped, 2);
    EXPECT_EQ(oldFile, 61);
    EXPECT_EQ(newFile, 61);
    EXPECT_EQ(read("OLD.LOG"), std::string(8000, 'x'));
    EXPECT_FALSE(std::filesystem::exists(folder + "/NEW.LOG"));
}

TEST_F(LinuxDisk, NamesListingsAndDevices) {
    write("Texts/Old/Qso.Txt", "qso\r\n");
    write("Texts/B.TXT", "b");
    write("Texts/A.TXT", "a");
    std::filesystem::create_directory(folder + "/Texts/SUB.TXT");
    openInput(1, folder + "\\TEXTS\\OLD\\QSO.TXT");
    EXPECT_EQ(trapped, 0);
    EXPECT_EQ(readLine(1), "qso");
    closeAll();

    locate(5, 1);
    listFiles(folder + "\\TEXTS\\*.TXT");
    std::string row;
    for (int c = 1; c <= 32; ++c)
        row += static_cast<char>(textScreen().at(0, 5, c).ch);
    EXPECT_EQ(row, "A.TXT           B.TXT           ") << "a folder is no file to list";
    EXPECT_EQ(cursorRow(), 7);

    openBinary(2, "/dev/null");
    EXPECT_EQ(trapped, 1);
    EXPECT_EQ(lastErrorNumber(), 75);
    openInput(1, folder + "/MISSING.TXT");
    EXPECT_EQ(lastErrorNumber(), 53);
    openInput(1, folder + "/TEXTS/B.TXT/X");
    EXPECT_EQ(lastErrorNumber(), 76);
}

} // namespace
