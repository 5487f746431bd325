/*
 * Runs WriteFileAtomically on real files in a fresh temp folder per test, then reads the names
 * back and counts the folder's entries to show that nothing extra was left. Failures are judged by
 * both the returned text, empty on success, and errno. To act as a file system without hard links,
 * a stub takes the place of the link call through SetHardLinkForTests. The stub fails with the
 * errno held in a global, so that global is set before the write.
 */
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
        // mkdtemp writes the chosen name over the X's in place, so dir_ can be taken from pattern
        // only afterwards.
        if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
        dir_ = pattern;
    }
    ~AtomicWrite() override {
        // With an error code remove_all reports failure instead of throwing, which would end the
        // program from a destructor.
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
        // Counts direct entries only: a folder counts as one, whatever it holds.
        return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
};

TEST_F(AtomicWrite, ReplacesTheFileOrKeepsTheOneThere) {
    // The length is given because a plain C string would stop at the NUL and keep only "a".
    const std::string bytes("a\0b\nc", 5);
    EXPECT_EQ(WriteFileAtomically(File("f"), bytes), "");
    EXPECT_EQ(Read("f"), bytes);
    EXPECT_EQ(WriteFileAtomically(File("f"), "new"), "");
    EXPECT_EQ(Read("f"), "new");

    const std::string error = WriteFileAtomically(File("f"), "other", Existing::Keep);
    // errno is checked before File and Read run, since their own calls could change it.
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
    // The one entry is d itself; a temp file left beside it would make two.
    EXPECT_EQ(Files(), 1u);
}

// A file system without hard links: link(2) answers with `linkErrno` and makes nothing.
int linkErrno = 0;
int linkCalls = 0;
int FailingLink(const char*, const char*) {
    ++linkCalls;
    errno = linkErrno;
    return -1;
}

struct NoHardLinksCase {
    const char* where;
    int error;
};

class AtomicWriteWithoutHardLinks : public AtomicWrite,
                                    public ::testing::WithParamInterface<NoHardLinksCase> {
  protected:
    AtomicWriteWithoutHardLinks() {
        linkErrno = GetParam().error;
        linkCalls = 0;
        // The earlier call is kept and put back by the destructor, so the stub doesn't reach later
        // tests in the same process.
        before_ = SetHardLinkForTests(FailingLink);
    }
    ~AtomicWriteWithoutHardLinks() override { SetHardLinkForTests(before_); }
    HardLinkCall before_ = nullptr;
};

TEST_P(AtomicWriteWithoutHardLinks, ANewNameIsStillTakenWholeAndNeverOverAnotherFile) {
    EXPECT_EQ(WriteFileAtomically(File("ride"), "whole ride", Existing::Keep), "");
    EXPECT_EQ(linkCalls, 1);
    EXPECT_EQ(Read("ride"), "whole ride");

    const std::string error = WriteFileAtomically(File("ride"), "another", Existing::Keep);
    // The stub never sets EEXIST, so the taken name was noticed by something other than its link
    // failure.
    EXPECT_EQ(errno, EEXIST);
    EXPECT_NE(error.find("cannot name it " + File("ride")), std::string::npos) << error;
    EXPECT_EQ(Read("ride"), "whole ride");
    EXPECT_EQ(Files(), 1u);  // no temp file and no claim left behind
}

INSTANTIATE_TEST_SUITE_P(Systems, AtomicWriteWithoutHardLinks,
                         ::testing::Values(NoHardLinksCase{"web", EMLINK},
                                           NoHardLinksCase{"fat", EPERM},
                                           NoHardLinksCase{"none", ENOSYS},
                                           NoHardLinksCase{"fuse", EOPNOTSUPP}),
                         [](const auto& info) { return std::string(info.param.where); });

TEST_F(AtomicWrite, ALinkThatFailsForAnotherReasonIsAFailure) {
    // ENOSPC is none of the four errors above, so here the write must fail and not find another
    // way to take the name.
    linkErrno = ENOSPC;
    const HardLinkCall before = SetHardLinkForTests(FailingLink);
    const std::string error = WriteFileAtomically(File("f"), "x", Existing::Keep);
    // errno is checked after this, so putting the call back must leave it unchanged.
    SetHardLinkForTests(before);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_NE(error.find("cannot name it " + File("f")), std::string::npos) << error;
    EXPECT_EQ(Files(), 0u);
}

}  // namespace
}  // namespace Tarnivo
