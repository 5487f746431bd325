// The browser's file-system functions on the text they are given and on a real folder tree made
// for the tests: nested folders, a folder nobody may read, a symlink loop, a broken symlink, a
// link to a folder and a name that is not UTF-8.
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "filebrowser/FileSystem.h"
#include "support/DeepFolders.h"

namespace Tarnivo::Files {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;
using Names = std::vector<std::string>;

const std::string kR = "\xEF\xBF\xBD";  // U+FFFD
const std::string kBadName = "bad\xff.txt";

// A fresh folder under the system's temporary folder, removed with everything in it.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = fs::temp_directory_path() / "tarnivo-files-XXXXXX";
        if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    ~ScratchDir() {
        // A folder locked by a test must be opened again before it can be removed.
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(
                 path_, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
        }
        fs::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const Path& path() const { return path_; }

  private:
    Path path_;
};

void MakeFile(const Path& p) {
    std::ofstream(p) << "x";
}

// Where a path lies below `root`, as text ("a/a1.txt"); the path itself when it is not below it.
std::vector<std::string> Below(const Path& root, const std::vector<Path>& paths) {
    const std::string prefix = root.native() + "/";
    std::vector<std::string> out;
    for (const Path& p : paths) {
        const std::string& s = p.native();
        out.push_back(s.starts_with(prefix) ? s.substr(prefix.size()) : s);
    }
    return out;
}

std::vector<std::string> Below(const Path& root, const FoundFiles& found) {
    return Below(root, found.paths());
}

// The fixture tree, made once for the tests of this file:
//   readme.txt notes.log Photo.JPG bad\xff.txt
//   broken -> no-such-target          link-to-a -> a
//   a/a1.txt a/loop -> ..  a/deep/d1.txt a/deep/changelog.md
//   b/b1.txt   empty/   locked/secret.dat (mode 000)
class FileTree : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        scratch_ = new ScratchDir;
        root_ = new Path(scratch_->path() / "tree");
        const Path& r = *root_;
        fs::create_directories(r / "a" / "deep");
        fs::create_directories(r / "b");
        fs::create_directories(r / "empty");
        fs::create_directories(r / "locked");
        for (const char* f : {"readme.txt", "notes.log", "Photo.JPG"}) MakeFile(r / f);
        MakeFile(r / kBadName);
        MakeFile(r / "a" / "a1.txt");
        MakeFile(r / "a" / "deep" / "d1.txt");
        MakeFile(r / "a" / "deep" / "changelog.md");
        MakeFile(r / "b" / "b1.txt");
        MakeFile(r / "locked" / "secret.dat");
        fs::create_symlink("no-such-target", r / "broken");
        fs::create_directory_symlink("a", r / "link-to-a");
        fs::create_directory_symlink("..", r / "a" / "loop");
        ::chmod((r / "locked").c_str(), 0);
    }
    static void TearDownTestSuite() {
        delete root_;
        delete scratch_;
        root_ = nullptr;
        scratch_ = nullptr;
    }

    // Whether the locked folder really keeps this process out (root and its capabilities read
    // through mode 000).
    static bool LockedIsUnreadable() {
        DIR* d = ::opendir((*root_ / "locked").c_str());
        if (d) ::closedir(d);
        return d == nullptr;
    }

    static const Path& root() { return *root_; }

  private:
    static inline ScratchDir* scratch_ = nullptr;
    static inline Path* root_ = nullptr;
};

constexpr const char* kSkipAsRoot =
    "this process reads folders of mode 000 (root or CAP_DAC_OVERRIDE): no unreadable folder "
    "can be made";

// --- Text ---------------------------------------------------------------------------------

TEST(FileNames, WildcardMatch) {
    struct Case {
        std::string pattern, name;
        bool match;
    };
    const std::string as(200, 'a');
    const std::string emoji = "\xF0\x9F\x98\x80";  // four bytes, one character
    const Case cases[] = {
        // stars
        {"*", "", true},
        {"*", "anything.at.all", true},
        {"**", "x", true},
        {"*.txt", "readme.txt", true},
        {"*.txt", ".txt", true},
        {"*.txt", "readme.txt.bak", false},
        {"*.txt", "readme_txt", false},
        {"read*", "readme.txt", true},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "abcbc", true},
        {"a*b*c", "acb", false},
        {"a*bc", "abcbc", true},
        {"ab*ba", "aba", false},  // head and tail may not share the middle letter
        // "*log*" anywhere in the name
        {"*log*", "changelog.md", true},
        {"*log*", "log", true},
        {"*log*", "blog", true},
        {"*log*", "lo.g", false},
        {"*log*", "LOG", false},
        // question mark: exactly one character, a whole UTF-8 sequence or one stray byte
        {"?", "", false},
        {"?", "a", true},
        {"?", "ab", false},
        {"?", "\xC3\xA9", true},  // é: two bytes, one character
        {"??", "\xC3\xA9", false},
        {"a?c", "a" + emoji + "c", true},
        {"a??c", "a" + emoji + "c", false},
        {"caf?", "caf\xC3\xA9", true},
        {"?", "\xff", true},  // a stray byte is a character of its own
        {"bad?.txt", kBadName, true},
        {"*a?c", "abcaxc", true},  // backtracking with `?`
        {"?*ab", "abab", true},
        // literal characters, case-sensitive
        {"", "", true},
        {"", "a", false},
        {"a", "", false},
        {"readme.txt", "readme.txt", true},
        {"*.TXT", "readme.txt", false},
        {"Photo.JPG", "photo.jpg", false},
        {"[ab].txt", "[ab].txt", true},
        {"[ab].txt", "a.txt", false},
        {"a\\*", "a\\b", true},  // backslash is no escape
        {"caf\xC3\xA9*", "caf\xC3\xA9.txt", true},
        {"*\xC3\xA9", "caf\xC3\xA9", true},
        // stray bytes in the pattern are characters too: they never match half of a sequence
        {"bad\xff*", kBadName, true},
        {"*\x82\xAC", "\xE2\x82\xAC", false},  // the tail bytes of the euro sign
        {"*\xAC", "\xE2\x82\xAC", false},
        // no exponential backtracking on many stars (these would never finish otherwise)
        {"*a*a*a*a*a*a*a*a*a*a*b", as, false},
        {"*a*a*a*a*a*a*a*a*a*a?b", as, false},
        {"*a*a*a*a*a*a*a*a*a*a", as, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match)
            << "pattern \"" << c.pattern << "\" name \"" << c.name << "\"";
    }
}

TEST(FileNames, DisplayTextReplacesEachInvalidByte) {
    struct Case {
        const char* what;
        std::string bytes, shown;
    };
    const Case cases[] = {
        {"plain", "readme.txt", "readme.txt"},
        {"valid sequences of 2, 3 and 4 bytes", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"stray byte", kBadName, "bad" + kR + ".txt"},
        {"lone continuation byte", "\x80", kR},
        {"sequence cut by the end", "a\xE2\x82", "a" + kR + kR},
        {"sequence cut by ASCII", "\xC3(", kR + "("},
        {"overlong slash", "\xC0\xAF", kR + kR},
        {"overlong three-byte form", "\xE0\x80\xAF", kR + kR + kR},
        {"surrogate", "\xED\xA0\x80", kR + kR + kR},
        {"above U+10FFFF", "\xF4\x90\x80\x80", kR + kR + kR + kR},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DisplayText(c.bytes), c.shown) << c.what;
    // Only the bytes in view count: the euro sign cut after two bytes, its third byte beyond.
    EXPECT_EQ(DisplayText(std::string_view("\xE2\x82\xAC", 2)), kR + kR);
    EXPECT_FALSE(WildcardMatch("?", std::string_view("\xE2\x82\xAC", 2)));
}

TEST(FileNames, DisplayNameAndPath) {
    struct Case {
        std::string path, name;
    };
    const Case cases[] = {
        {"/", "/"},
        {"/a", "a"},
        {"/a/b", "b"},
        {"/a/b/", "b"},
        {"/music/caf\xC3\xA9.ogg", "caf\xC3\xA9.ogg"},
        {"/a/" + kBadName, "bad" + kR + ".txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(DisplayName(c.path), c.name) << c.path;
    EXPECT_EQ(DisplayPath("/x\xff/y.txt"), "/x" + kR + "/y.txt");
    EXPECT_EQ(DisplayPath("/a/b"), "/a/b");
}

// --- Paths --------------------------------------------------------------------------------

TEST(FolderPaths, ParentOf) {
    struct Case {
        const char* dir;
        std::optional<Path> parent;
    };
    const Case cases[] = {
        {"/", std::nullopt},   {"/a", Path("/")},          {"/a/b", Path("/a")},
        {"/a/b/", Path("/a")}, {"/a/b/c.d", Path("/a/b")},
    };
    for (const Case& c : cases) EXPECT_EQ(ParentOf(c.dir), c.parent) << c.dir;

    // Going up always ends at the root.
    std::vector<Path> chain;
    for (std::optional<Path> p = Path("/x/y/z"); p; p = ParentOf(*p)) chain.push_back(*p);
    EXPECT_THAT(chain, ElementsAreArray(std::vector<Path>{"/x/y/z", "/x/y", "/x", "/"}));
}

// Runs the rest of a test in another working folder, and goes back afterwards.
class WorkingFolder {
  public:
    explicit WorkingFolder(const Path& p) : old_(fs::current_path()) { fs::current_path(p); }
    ~WorkingFolder() { fs::current_path(old_); }

  private:
    Path old_;
};

TEST_F(FileTree, NormalizeAbsoluteAndRelative) {
    struct Case {
        const char* typed;
        std::string normal;
    };
    WorkingFolder cwd(root() / "a" / "deep");
    // As the system reports it: the temporary folder may lie behind a symlink.
    const std::string here = fs::current_path().native();
    const std::string a = here.substr(0, here.rfind('/'));
    const std::string r = a.substr(0, a.rfind('/'));
    const Case cases[] = {
        {"/", "/"},
        {"/a/./b/../c", "/a/c"},
        {"/a/b/", "/a/b"},
        {"//a//b//", "/a/b"},
        {"/..", "/"},
        {"/a/b/../..", "/"},
        {"/no/such/folder/..", "/no/such"},  // by text only
        {"", here},
        {".", here},
        {"./", here},
        {"x/y", here + "/x/y"},
        {"x/../y/", here + "/y"},
        {"..", a},
        {"../../", r},
        {"~", here + "/~"},
    };
    for (const Case& c : cases) EXPECT_EQ(Normalize(c.typed).native(), c.normal) << c.typed;
}

TEST(Drives, FromMountTable) {
    const std::string table =
        "sysfs /sys sysfs rw,nosuid 0 0\n"
        "/dev/vda1 / ext4 rw,relatime 0 0\n"
        "tmpfs /run tmpfs rw 0 0\n"
        "/dev/sdb1 /media/ann/USB\\040Stick vfat rw 0 0\n"
        "/dev/sdc1 /mnt/backup ext4 rw 0 0\n"
        "/dev/sdd1 /home/ann/media ext4 rw 0 0\n"  // not under a drives folder
        "/dev/sde1 /mntx ext4 rw 0 0\n"            // only looks like /mnt
        "/dev/sde2 /mediax/a ext4 rw 0 0\n"        // only looks like /media
        "/dev/sdf1 /run/media/ann/Photos exfat rw 0 0\n"
        "/dev/sdb1 /media/ann/USB\\040Stick vfat rw 0 0\n"  // mounted twice
        "\n"
        "garbage\n"
        "/dev/sdg1\t/media/ann/Tab\\011Name\\134x\\012y  vfat rw 0 0\n"
        "/dev/sdh1 /mnt ext4 rw 0 0\n"
        "/dev/sdi1 /media/ann/Half\\04 vfat rw 0 0\n"  // not an escape: kept as it is
        "none relative-point tmpfs rw 0 0\n"
        "/dev/sdj1 /run/media/ann/Last ext4 rw 0 0";  // no line break at the end
    const std::vector<Path> mounts = {
        "/media/ann/USB Stick",       "/mnt/backup", "/run/media/ann/Photos",
        "/media/ann/Tab\tName\\x\ny", "/mnt",        "/media/ann/Half\\04",
        "/run/media/ann/Last",
    };
    struct Case {
        const char* what;
        std::optional<Path> home;
        std::vector<Path> first;  // the drives before the mounts
    };
    const Case cases[] = {
        {"home", Path("/home/ann"), {"/", "/home/ann"}},
        {"home with a trailing slash", Path("/home/ann/"), {"/", "/home/ann"}},
        {"no home", std::nullopt, {"/"}},
        {"home is the root", Path("/"), {"/"}},
    };
    for (const Case& c : cases) {
        std::vector<Path> expected = c.first;
        expected.insert(expected.end(), mounts.begin(), mounts.end());
        EXPECT_THAT(LogicalDrives(table, c.home), ElementsAreArray(expected)) << c.what;
    }
    EXPECT_THAT(LogicalDrives("", std::nullopt), ElementsAreArray(std::vector<Path>{"/"}));
    // A home folder that is a mount point under /media is listed once, as the home.
    EXPECT_THAT(LogicalDrives("/dev/sdb1 /media/home ext4 rw 0 0\n", Path("/media/home")),
                ElementsAreArray(std::vector<Path>{"/", "/media/home"}));
}

// Sets an environment variable (or removes it) for the rest of a test.
class EnvVar {
  public:
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~EnvVar() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(FileTree, DrivesOfThisMachineTakeHomeOnlyWhenItIsAFolder) {
    {
        EnvVar home("HOME", root().c_str());
        const std::vector<Path> drives = LogicalDrives();
        ASSERT_GE(drives.size(), 2u);
        EXPECT_EQ(drives[0], "/");
        EXPECT_EQ(drives[1], root());
    }
    for (const std::string& bad : {(root() / "readme.txt").native(), (root() / "nothing").native(),
                                   std::string("relative/home"), std::string()}) {
        EnvVar home("HOME", bad.c_str());
        const std::vector<Path> drives = LogicalDrives();
        ASSERT_FALSE(drives.empty());
        EXPECT_EQ(drives[0], "/");
        EXPECT_THAT(drives, ::testing::Not(::testing::Contains(Path(bad)))) << bad;
    }
    EnvVar unset("HOME", nullptr);
    ASSERT_FALSE(LogicalDrives().empty());
    EXPECT_EQ(LogicalDrives()[0], "/");
}

// --- Listing one folder -------------------------------------------------------------------

TEST_F(FileTree, ListFolderSplitsFoldersFromFilesAndFiltersFilesOnly) {
    const std::vector<std::string> folders = {"a", "b", "empty", "locked", "link-to-a"};
    struct Case {
        const char* pattern;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"*", {"readme.txt", "notes.log", "Photo.JPG", kBadName, "broken"}},
        {"*.txt", {"readme.txt", kBadName}},
        {"*.TXT", {}},
        {"*log*", {"notes.log"}},
        {"?????.JPG", {"Photo.JPG"}},
        {"bad?.txt", {kBadName}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const Listing l = ListFolder(root(), c.pattern);
        EXPECT_EQ(l.error, "") << c.pattern;
        EXPECT_THAT(Below(root(), l.folders), UnorderedElementsAreArray(folders)) << c.pattern;
        EXPECT_THAT(Below(root(), l.files), UnorderedElementsAreArray(c.files)) << c.pattern;
    }
}

TEST_F(FileTree, ListFolderJoinsNamesToTheFolderAsGiven) {
    const Listing plain = ListFolder(root() / "b", "*");
    const Listing slash = ListFolder(root().native() + "/b/", "*");
    EXPECT_THAT(plain.files, ElementsAreArray(std::vector<Path>{root() / "b" / "b1.txt"}));
    EXPECT_EQ(slash.files, plain.files);
    // Through a link to a folder: the path goes through the link, it is not resolved.
    const Listing linked = ListFolder(root() / "link-to-a", "*.txt");
    EXPECT_THAT(linked.files, ElementsAreArray(std::vector<Path>{root() / "link-to-a" / "a1.txt"}));
}

TEST_F(FileTree, ListFolderCountsALinkToAFolderAsAFolder) {
    const Listing l = ListFolder(root() / "a", "*");
    EXPECT_THAT(Below(root() / "a", l.folders), UnorderedElementsAreArray(Names{"deep", "loop"}));
    EXPECT_THAT(Below(root() / "a", l.files), ElementsAreArray(Names{"a1.txt"}));
    EXPECT_THAT(ListFolder(root() / "empty", "*").folders, IsEmpty());
    EXPECT_THAT(ListFolder(root() / "empty", "*").files, IsEmpty());
}

TEST_F(FileTree, ListFolderKeepsTheOrderOfTheOperatingSystem) {
    std::vector<Path> folders, files;
    for (const fs::directory_entry& e : fs::directory_iterator(root())) {
        (e.is_directory() ? folders : files).push_back(e.path());
    }
    const Listing l = ListFolder(root(), "*");
    EXPECT_THAT(l.folders, ElementsAreArray(folders));
    EXPECT_THAT(l.files, ElementsAreArray(files));
}

TEST_F(FileTree, ListFolderErrorsSayWhyAndListNothing) {
    struct Case {
        Path dir;
        const char* error;
    };
    const Case cases[] = {
        {root() / "missing", "No such file or directory"},
        {root() / "readme.txt", "Not a directory"},
        {root() / "broken", "No such file or directory"},
        {root() / "a" / "a1.txt" / "x", "Not a directory"},
    };
    for (const Case& c : cases) {
        const Listing l = ListFolder(c.dir, "*");
        EXPECT_EQ(l.error, c.error) << c.dir;
        EXPECT_THAT(l.folders, IsEmpty()) << c.dir;
        EXPECT_THAT(l.files, IsEmpty()) << c.dir;
    }
}

TEST_F(FileTree, ListFolderOfAnUnreadableFolder) {
    if (!LockedIsUnreadable()) GTEST_SKIP() << kSkipAsRoot;
    const Listing l = ListFolder(root() / "locked", "*");
    EXPECT_EQ(l.error, "Permission denied");
    EXPECT_THAT(l.files, IsEmpty());
}

// --- Searching a tree ---------------------------------------------------------------------

TEST_F(FileTree, SearchTopFolderOrTheWholeTree) {
    struct Case {
        const char* pattern;
        bool recursive;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"*.txt", false, {"readme.txt", kBadName}},
        {"*.txt", true, {"readme.txt", kBadName, "a/a1.txt", "a/deep/d1.txt", "b/b1.txt"}},
        {"*log*", false, {"notes.log"}},
        {"*log*", true, {"notes.log", "a/deep/changelog.md"}},
        {"?1.txt", true, {"a/a1.txt", "a/deep/d1.txt", "b/b1.txt"}},
        {"*.none", true, {}},
    };
    for (const Case& c : cases) {
        const SearchResult s = SearchFolder(root(), c.pattern, c.recursive);
        // Each file once: nothing reached a second time through link-to-a or a/loop.
        EXPECT_THAT(Below(root(), s.files), UnorderedElementsAreArray(c.files)) << c.pattern;
        EXPECT_FALSE(s.stopped);
    }
    EXPECT_EQ(SearchFolder(root(), "*", false).unreadableFolders, 0)
        << "the top folder alone opens no sub-folder";
}

TEST_F(FileTree, SearchDoesNotFollowLinksAndCountsALinkToAFolderAsAFolder) {
    // a/loop -> .. would walk forever if it were followed. Like the listing, the search takes a
    // link to a folder for a folder, never for a file; a broken link is a file.
    const SearchResult s = SearchFolder(root() / "a", "*", true);
    EXPECT_THAT(Below(root() / "a", s.files),
                UnorderedElementsAreArray(Names{"a1.txt", "deep/d1.txt", "deep/changelog.md"}));
    EXPECT_EQ(s.unreadableFolders, 0);
    const SearchResult top = SearchFolder(root(), "*", false);
    EXPECT_THAT(Below(root(), top.files),
                UnorderedElementsAreArray(
                    Names{"readme.txt", "notes.log", "Photo.JPG", kBadName, "broken"}));
    EXPECT_THAT(Below(root(), SearchFolder(root(), "link*", true).files), IsEmpty());
    EXPECT_THAT(Below(root(), SearchFolder(root(), "*o*", true).files),
                UnorderedElementsAreArray(
                    Names{"notes.log", "Photo.JPG", "broken", "a/deep/changelog.md"}));
}

TEST_F(FileTree, SearchMayStartAtALinkToAFolder) {
    const SearchResult s = SearchFolder(root() / "link-to-a", "*.txt", true);
    EXPECT_THAT(Below(root() / "link-to-a", s.files),
                UnorderedElementsAreArray(Names{"a1.txt", "deep/d1.txt"}));
}

TEST_F(FileTree, SearchWalksAFolderBeforeItsSubFolders) {
    const SearchResult s = SearchFolder(root() / "a", "*", true);
    ASSERT_EQ(s.files.size(), 3u);
    const std::vector<Path> paths = s.files.paths();
    EXPECT_THAT(Below(root() / "a", {paths[0]}), ElementsAreArray(Names{"a1.txt"}));
    EXPECT_EQ(std::vector<Path>(paths.begin() + 1, paths.end()),
              ListFolder(root() / "a" / "deep", "*").files)
        << "the sub-folder's files in the order the system lists them";
}

TEST_F(FileTree, SearchCountsAndSkipsAnUnreadableFolder) {
    if (!LockedIsUnreadable()) GTEST_SKIP() << kSkipAsRoot;
    const SearchResult s = SearchFolder(root(), "*.dat", true);
    EXPECT_THAT(s.files.paths(), IsEmpty());
    EXPECT_EQ(s.unreadableFolders, 1);
    const SearchResult txt = SearchFolder(root(), "*.txt", true);
    EXPECT_EQ(txt.files.size(), 5u) << "the rest of the tree is still searched";
    EXPECT_EQ(txt.unreadableFolders, 1);
}

TEST_F(FileTree, SearchOfAFolderThatCannotBeOpened) {
    for (const Path& dir : {root() / "missing", root() / "readme.txt"}) {
        const SearchResult s = SearchFolder(dir, "*", true);
        EXPECT_THAT(s.files.paths(), IsEmpty()) << dir;
        EXPECT_EQ(s.unreadableFolders, 1) << dir;
        EXPECT_FALSE(s.stopped) << dir;
    }
}

TEST_F(FileTree, SearchStoppedBeforeItStartsFindsNothing) {
    const std::atomic<bool> stop{true};
    for (bool recursive : {false, true}) {
        const SearchResult s = SearchFolder(root(), "*", recursive, StopToken(stop));
        EXPECT_TRUE(s.stopped);
        EXPECT_THAT(s.files.paths(), IsEmpty());
    }
}

// --- The store of found files ------------------------------------------------------------

TEST(FoundFilesStore, PutsEachPathTogetherFromItsFolders) {
    struct Case {
        const char* top;
        std::vector<std::string> below;  // folders under the top one, each in the one before
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {"/", {}, "a.txt", "/a.txt"},
        {"/", {"home", "rider"}, "a.txt", "/home/rider/a.txt"},
        {"/srv/x", {}, "bad\xff.txt", "/srv/x/bad\xff.txt"},
        {"/srv/x", {"y", "z"}, "n", "/srv/x/y/z/n"},
        {"rel", {"y"}, "n", "rel/y/n"},
    };
    for (const Case& c : cases) {
        FoundFiles found;
        std::uint32_t folder = found.AddFolder(FoundFiles::kNoFolder, c.top);
        const std::uint32_t top = folder;
        for (const std::string& f : c.below) folder = found.AddFolder(folder, f);
        found.Add(top, "first");
        found.Add(folder, c.name);
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found.name(1), c.name);
        EXPECT_EQ(found.path(1).native(), c.path);
        EXPECT_EQ(found.path(0), Path(c.top) / "first");
        EXPECT_EQ(found.fileNameBytes(), std::strlen("first") + std::strlen(c.name));
    }
}

// What the store holds for each found file beyond the file's own name, with what it reserved:
// the files of a tree of 100 folders in ten of which 200 files each are found.
TEST(FoundFilesStore, HoldsAtMostAHundredBytesAFileBeyondItsName) {
    ScratchDir scratch;
    for (int d = 0; d < 100; ++d) {
        const Path dir = scratch.path() / ("folder-" + std::to_string(d / 10)) /
                         ("a-rather-long-sub-folder-name-" + std::to_string(d));
        fs::create_directories(dir);
        for (int f = 0; f < 20; ++f) MakeFile(dir / ("ride-" + std::to_string(f) + ".json"));
        MakeFile(dir / "notes.txt");
    }
    const SearchResult s = SearchFolder(scratch.path(), "*.json", true);
    ASSERT_EQ(s.files.size(), 2000u);
    std::size_t names = 0;
    for (std::size_t i = 0; i < s.files.size(); ++i) names += s.files.name(i).size();
    EXPECT_EQ(s.files.fileNameBytes(), names);
    const std::size_t beyond = s.files.bytesHeld() - s.files.fileNameBytes();
    EXPECT_LE(beyond, 100 * s.files.size()) << beyond / s.files.size() << " bytes a file";
    // Each folder once, not once per file: the path of every file is still whole.
    EXPECT_EQ(s.files.path(1999).parent_path().parent_path().parent_path(), scratch.path());
}

// Deeper than the walk keeps folders open, so the deepest folders are opened again on the way back.
TEST(FileSearch, VeryDeepTree) {
    ScratchDir scratch;
    constexpr int kDepth = 120;
    Path dir = scratch.path();
    std::vector<Path> expected;
    for (int i = 0; i < kDepth; ++i) {
        dir /= "d" + std::to_string(i);
        fs::create_directory(dir);
        MakeFile(dir / "f.txt");
        MakeFile(dir / "g.dat");
        expected.push_back(dir / "f.txt");
        if (i % 10 == 0) fs::create_directory(dir / "side");  // a sub-folder with no files
    }
    const SearchResult s = SearchFolder(scratch.path(), "*.txt", true);
    EXPECT_THAT(s.files.paths(),
                ElementsAreArray(expected));  // a folder's files before its sub-folders
    EXPECT_EQ(s.unreadableFolders, 0);
}

// Chains whose paths grow past the 4,096 bytes a whole path may have: the search finds what find
// finds, each file by its whole path, at any depth.
TEST(FileSearch, ChainsDeeperThanAPathMayBeLong) {
    struct Case {
        Testing::FolderChain chain;
        const char* what;
    };
    const Case cases[] = {
        {{300, 20, 7}, "300 folders, paths to 6,300 bytes, a side folder every 7th"},
        {{700, 12, 1}, "700 folders, a side folder in each"},
        {{40, 200, 3}, "40 folders of long names"},
    };
    for (const Case& c : cases) {
        ScratchDir scratch;
        const Testing::EmptiedAtEnd cleanup{scratch.path()};
        const int made = Testing::MakeFolderChain(scratch.path(), c.chain);
        ASSERT_GT(made, 0) << c.what;
        const SearchResult s = SearchFolder(scratch.path(), "*.txt", true);
        EXPECT_EQ(int(s.files.size()), made) << c.what;
        EXPECT_EQ(int(s.files.size()), Testing::FindCount(scratch.path(), "*.txt")) << c.what;
        EXPECT_EQ(s.unreadableFolders, 0) << c.what;
        // The deepest file, by the whole path that leads to it.
        const std::string deepest = "f" + std::to_string(c.chain.depth - 1) + ".txt";
        size_t at = s.files.size();
        for (size_t i = 0; i < s.files.size(); ++i) {
            if (s.files.name(i) == deepest) at = i;
        }
        if (at == s.files.size()) {
            ADD_FAILURE() << c.what << ": " << deepest << " not found";
            continue;
        }
        const std::string p = s.files.path(at).native();
        EXPECT_EQ(std::count(p.begin(), p.end(), '/'),
                  std::count(scratch.path().native().begin(), scratch.path().native().end(), '/') +
                      c.chain.depth + 1)
            << c.what;
    }
}

// However deep the tree, the walk holds a few dozen descriptors at most: a search beside a game
// that is allowed 64 more than it has open finds every file of a chain of 300.
TEST(FileSearch, HoldsAFewDescriptorsHoweverDeep) {
    ScratchDir scratch;
    const Testing::EmptiedAtEnd cleanup{scratch.path()};
    const int made = Testing::MakeFolderChain(scratch.path(), {300, 8, 5});
    ASSERT_GT(made, 0);
    const auto open = std::distance(fs::directory_iterator("/proc/self/fd"), {});
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit tight = before;
    tight.rlim_cur = rlim_t(open + 64);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const SearchResult s = SearchFolder(scratch.path(), "*.txt", true);
    ::setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_EQ(int(s.files.size()), made);
    EXPECT_EQ(s.unreadableFolders, 0);
}

// --- The search in shares ------------------------------------------------------------------

// A search made in shares of `steps`: its result and how many shares it took.
struct Shared {
    SearchResult result;
    int shares = 0;
};
Shared SearchInShares(const Path& dir, std::string_view pattern, bool recursive, size_t steps) {
    FolderSearch search(dir, pattern, recursive);
    Shared out;
    for (out.shares = 1; !search.Continue(steps); ++out.shares) {
        if (out.shares > 1'000'000) {
            ADD_FAILURE() << "the search does not end";
            break;
        }
    }
    EXPECT_TRUE(search.done());
    out.result = search.Take();
    return out;
}

int OpenDescriptors() {
    return int(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// However it is cut into shares, the search finds what the whole search finds, in its order:
// over links, a locked folder, a folder whose name cannot be shown, and a chain deeper than the
// walk keeps folders open (so folders are opened again between two shares).
TEST_F(FileTree, ASearchInSharesFindsWhatTheWholeSearchFinds) {
    ScratchDir scratch;
    const Testing::EmptiedAtEnd cleanup{scratch.path()};
    ASSERT_GT(Testing::MakeFolderChain(scratch.path(), {90, 10, 4}), 0);
    struct Case {
        Path dir;
        const char* pattern;
        bool recursive;
    };
    const Case cases[] = {
        {root(), "*", true},          {root(), "*.txt", true},
        {root(), "*", false},         {root() / "link-to-a", "*", true},
        {root() / "none", "*", true}, {scratch.path(), "*.txt", true},
    };
    for (const Case& c : cases) {
        const SearchResult whole = SearchFolder(c.dir, c.pattern, c.recursive);
        for (size_t steps : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(64), SIZE_MAX}) {
            SCOPED_TRACE(c.dir.string() + " " + c.pattern + " in shares of " +
                         std::to_string(steps));
            const Shared shared = SearchInShares(c.dir, c.pattern, c.recursive, steps);
            EXPECT_EQ(shared.result.files.paths(), whole.files.paths());
            EXPECT_EQ(shared.result.unreadableFolders, whole.unreadableFolders);
            EXPECT_FALSE(shared.result.stopped);
            if (steps == 1 && whole.files.size() > 2) {
                // Each share is one entry or one folder: there are more shares than files.
                EXPECT_GT(shared.shares, int(whole.files.size()));
            }
        }
    }
}

// A search given up half way (its browser went, or another search took its place) lets go of
// every folder it held open; what it found so far is never the result of a whole search.
TEST(FileSearch, ASearchInSharesLeftHalfWayLetsGoOfItsFolders) {
    ScratchDir scratch;
    const Testing::EmptiedAtEnd cleanup{scratch.path()};
    const int made = Testing::MakeFolderChain(scratch.path(), {300, 8, 3});
    ASSERT_GT(made, 0);
    const int before = OpenDescriptors();
    for (size_t share : {size_t(1), size_t(50), size_t(400), size_t(1000)}) {
        auto search = std::make_unique<FolderSearch>(scratch.path(), "*.txt", true);
        EXPECT_FALSE(search->Continue(share)) << share;
        EXPECT_GT(OpenDescriptors(), before) << share;
        search.reset();
        EXPECT_EQ(OpenDescriptors(), before) << share;
    }
    const SearchResult whole = SearchInShares(scratch.path(), "*.txt", true, 5).result;
    EXPECT_EQ(int(whole.files.size()), made);
    EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
}  // namespace Tarnivo::Files
