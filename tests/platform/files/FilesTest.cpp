#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/files/Files.h"

namespace Tarnivo {
namespace {

namespace fs = std::filesystem;

class AtomicWrite : public ::testing::Test {
  protected:
    AtomicWrite() {
        std::string pattern = (fs::temp_directory_path() / "tarnivo-files-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
        dir_ = pattern;
    }
    ~AtomicWrite() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string File(const std::string& name) const { return (dir_ / name).string(); }
    std::string Read(const std::string& name) const {
        std::ifstream in(File(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Only the named files are in the folder: no temp file was left behind.
    size_t Files() const {
        return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
};

TEST_F(AtomicWrite, ReplacesTheFileOrKeepsTheOneThere) {
    const std::string bytes("a\0b\nc", 5);
    EXPECT_EQ(WriteFileAtomically(File("f"), bytes), "");
    EXPECT_EQ(Read("f"), bytes);
    EXPECT_EQ(WriteFileAtomically(File("f"), "new"), "");
    EXPECT_EQ(Read("f"), "new");

    const std::string error = WriteFileAtomically(File("f"), "other", Existing::Keep);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_NE(error.find("cannot name it " + File("f")), std::string::npos) << error;
    EXPECT_EQ(Read("f"), "new");
    EXPECT_EQ(WriteFileAtomically(File("g"), "g", Existing::Keep), "");
    EXPECT_EQ(Read("g"), "g");
    EXPECT_EQ(Files(), 2u);
}

TEST_F(AtomicWrite, AFailureIsATextAndLeavesNothing) {
    const std::string error = WriteFileAtomically(File("none/f"), "x");
    EXPECT_NE(error.find("cannot create " + File("none/f") + ".tmp-"), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    // A folder in the way of the name: the temp file is written, then taken away again.
    fs::create_directory(File("d"));
    fs::create_directory(File("d/inside"));
    EXPECT_NE(WriteFileAtomically(File("d"), "x"), "");
    EXPECT_EQ(Files(), 1u);
}

}  // namespace
}  // namespace Tarnivo
