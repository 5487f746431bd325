// Reading a file by a name a person gave: what is read, and what is refused without waiting (a
// pipe nobody writes to, a device that never ends, a socket, a folder), links followed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/files/Files.h"

namespace Tarnivo {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder and the means to fill it with files and at most one listening
// socket, which stays open until the test ends.
class ReadUserFileTest : public ::testing::Test {
  protected:
    ReadUserFileTest() {
        std::string pattern = (fs::temp_directory_path() / "tarnivo-read-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
        dir_ = pattern;
    }
    ~ReadUserFileTest() override {
        // Closing a Unix socket leaves its name in the folder; remove_all below takes that away.
        if (socket_ >= 0) ::close(socket_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string File(const std::string& name) const { return (dir_ / name).string(); }
    void Write(const std::string& name, const std::string& bytes) const {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before anything reads it.
        std::ofstream(File(name), std::ios::binary) << bytes;
    }
    // A listening Unix socket at the name.
    void Socket(const std::string& name) {
        socket_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = File(name);
        // sun_path is a small fixed array and the temp folder's path may be long. Strictly less
        // leaves room for the terminating NUL, which the + 1 below copies.
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(socket_, 1), 0);
    }

    fs::path dir_;
    int socket_ = -1;
};

TEST_F(ReadUserFileTest, ReadsOnlyARegularFileAndRefusesTheRestWithoutWaiting) {
    Write("course.json", "{\"a\": 1}");
    // The target is relative, so it is resolved from the link's own folder and not from the
    // working directory.
    fs::create_symlink("course.json", File("link.json"));
    // Nothing opens the pipe for writing, so an ordinary blocking open for reading would hang the
    // test here.
    ASSERT_EQ(::mkfifo(File("pipe.json").c_str(), 0600), 0);
    fs::create_symlink("pipe.json", File("link-to-pipe.json"));
    fs::create_directory(File("folder.json"));
    // Reading this would never reach an end, and a reader that checked only the size would answer
    // TooLarge instead of NotAFile.
    fs::create_symlink("/dev/zero", File("zero.json"));
    Socket("socket.json");
    // The link exists but its target is never made, so it must read as Missing, just like a name
    // that isn't there.
    fs::create_symlink("nowhere.json", File("broken.json"));
    // One byte over the limit of 100 passed below, while exact.json sits right on it: 101 is
    // refused and 100 is read whole.
    Write("big.json", std::string(101, 'x'));
    Write("exact.json", std::string(100, 'x'));

    struct Case {
        const char* name;
        ReadProblem problem;
        // Holds the expected bytes when problem is None, otherwise the expected reason; the loop
        // checks that the other field is empty.
        std::string bytesOrReason;
    };
    const Case cases[] = {
        {"course.json", ReadProblem::None, "{\"a\": 1}"},
        {"link.json", ReadProblem::None, "{\"a\": 1}"},
        {"exact.json", ReadProblem::None, std::string(100, 'x')},
        {"pipe.json", ReadProblem::NotAFile, "not a file"},
        {"link-to-pipe.json", ReadProblem::NotAFile, "not a file"},
        {"folder.json", ReadProblem::NotAFile, "not a file"},
        {"zero.json", ReadProblem::NotAFile, "not a file"},
        {"socket.json", ReadProblem::NotAFile, "not a file"},
        {"missing.json", ReadProblem::Missing, "No such file or directory"},
        {"broken.json", ReadProblem::Missing, "No such file or directory"},
        {"big.json", ReadProblem::TooLarge, "larger than 100 bytes"},
    };
    for (const Case& c : cases) {
        // The same limit of 100 applies to every case, and the reason for big.json quotes it.
        const FileText file = ReadUserFile(File(c.name), 100);
        EXPECT_EQ(file.problem, c.problem) << c.name;
        EXPECT_EQ(bool(file), c.problem == ReadProblem::None) << c.name;
        if (c.problem == ReadProblem::None) {
            EXPECT_EQ(file.bytes, c.bytesOrReason) << c.name;
            EXPECT_EQ(file.reason, "") << c.name;
        } else {
            EXPECT_EQ(file.reason, c.bytesOrReason) << c.name;
            EXPECT_EQ(file.bytes, "") << c.name;
        }
    }
    EXPECT_TRUE(fs::is_fifo(File("pipe.json"))) << "the pipe is left as it was";
}

}  // namespace
}  // namespace Tarnivo
