// The file browser in a real engine, headless: its GUI passes laid out and clicked by caption, its
// lists against a small tree the test makes, its search thread, its keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "filebrowser/FileBrowser.h"
#include "platform/compat/Threads.h"
#include "platform/scene/Engine.h"

namespace Tarnivo {
namespace {

namespace fs = std::filesystem;

// A tree made per test:  top/{alpha/{deep.log, inner/}, beta/, notes.log, plan.txt, bad<FF>.txt,
// locked/ (mode 000), loop -> .}
class Tree {
  public:
    Tree() {
        const std::string pattern = (fs::temp_directory_path() / "tarnivo-browser-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        top = fs::path(mkdtemp(buffer.data()));
        fs::create_directories(top / "alpha" / "inner");
        fs::create_directories(top / "beta");
        fs::create_directories(top / "locked");
        Touch(top / "alpha" / "deep.log");
        Touch(top / "notes.log");
        Touch(top / "plan.txt");
        Touch(top / "bad\xff.txt");
        fs::create_directory_symlink(".", top / "loop");
        fs::permissions(top / "locked", fs::perms::none);
    }
    ~Tree() {
        std::error_code ec;
        fs::permissions(top / "locked", fs::perms::owner_all, ec);
        fs::remove_all(top, ec);
    }
    static void Touch(const fs::path& p) { std::ofstream(p) << "x"; }
    // Whether mode 000 keeps this process out (it does not for root).
    bool LockedIsLocked() const {
        std::error_code ec;
        fs::directory_iterator it(top / "locked", ec);
        return static_cast<bool>(ec);
    }
    fs::path top;
};

// Calls `onGui` in every GUI pass of a real engine.
class Host : public Cloneable<Host, Behaviour> {
  public:
    std::function<void()> onGui;
    void OnGUI() override {
        if (onGui) onGui();
    }
};

// Holds the keys a test sets for the next frame.
class Keys final : public InputSource {
  public:
    std::vector<Key> next;
    void Poll(double, InputFrame& frame) override {
        frame.held.reset();
        for (Key k : next) frame.held.set(static_cast<std::size_t>(k));
        next.clear();
    }
};

class FileBrowserTest : public ::testing::Test {
  protected:
    FileBrowserTest() : engine_(std::make_unique<FixedClock>(0.5)) {
        engine_.SetInputSource(&keys_);
        engine_.LoadSceneNow("browser", [this](Scene& s) {
            host_ = &s.CreateGameObject("host").AddComponent<Host>();
        });
    }

    // A browser on the tree, drawn by the host; `done` counts the passes in which draw returned
    // true.
    FileBrowser& Open(const fs::path& folder, int layout) {
        browser_ = std::make_unique<FileBrowser>(folder.string(), layout, Rect{0, 0, 1000, 700});
        host_->onGui = [this] {
            if (browser_->draw()) ++done_;
        };
        Frame();
        Frame();  // the layout settles after one pass
        return *browser_;
    }
    void Frame() { engine_.Step(); }
    void Click(const std::string& caption) {
        engine_.gui().QueueClick(caption);
        Frame();
    }
    // Down in one frame, up in the next.
    void Press(Key k) {
        keys_.next = {k};
        Frame();
        Frame();
    }
    const GuiControl* Control(std::string_view text) {
        for (const GuiControl& c : engine_.gui().lastPass()) {
            if (c.text == text) return &c;
        }
        return nullptr;
    }
    std::vector<std::string> Captions() {
        std::vector<std::string> out;
        for (const GuiControl& c : engine_.gui().lastPass()) {
            if (c.kind == GuiControl::Kind::Button) out.push_back(c.text);
        }
        return out;
    }
    std::vector<std::string> FileNames() const {
        std::vector<std::string> out;
        const auto list = browser_->fileList();
        for (std::size_t i = 0; i < list->size(); ++i)
            out.push_back(list->path(i).filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    Tree tree_;
    Keys keys_;
    Engine engine_;
    Host* host_ = nullptr;
    std::unique_ptr<FileBrowser> browser_;
    int done_ = 0;
};

TEST_F(FileBrowserTest, ListsParentFoldersAndMatchingFilesOfTheFolder) {
    FileBrowser& fb = Open(tree_.top, 1);
    EXPECT_EQ(fb.currentDirectory, tree_.top);
    EXPECT_FALSE(fb.showDrives);
    EXPECT_EQ(fb.parentDir.di, tree_.top.parent_path());
    std::vector<std::string> folders;
    for (const auto& d : fb.directories) folders.push_back(d.gc.text);
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{"alpha", "beta", "locked", "loop"}));
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"bad\xff.txt", "notes.log", "plan.txt"}));

    // The pattern applies at the next listing; the selection index is left alone.
    fb.searchPattern = "*.log";
    fb.selectedFile = 2;
    fb.getFileList(tree_.top);
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"notes.log"}));
    EXPECT_EQ(fb.selectedFile, 2);
}

TEST_F(FileBrowserTest, AtARootTheDrivesTakeThePlaceOfTheParentEntry) {
    FileBrowser& fb = Open("/", 1);
    EXPECT_TRUE(fb.showDrives);
    EXPECT_EQ(fb.parentDir.di, fs::path("/"));
    ASSERT_FALSE(fb.drives.empty());
    EXPECT_EQ(fb.drives.front().di, fs::path("/"));
    // One column: the drives side by side on one row, above the first folder. (A drive may share
    // its name with a folder of the root, e.g. the home folder /root.)
    const GuiControl* rootButton = Control("/");
    ASSERT_NE(rootButton, nullptr);
    std::vector<const GuiControl*> driveButtons;
    for (const GuiControl& c : engine_.gui().lastPass()) {
        if (c.kind == GuiControl::Kind::Button && c.rect.y == rootButton->rect.y)
            driveButtons.push_back(&c);
    }
    ASSERT_EQ(driveButtons.size(), fb.drives.size());
    for (std::size_t i = 0; i < driveButtons.size(); ++i) {
        EXPECT_EQ(driveButtons[i]->text, fb.drives[i].gc.text);
        if (i > 0) {
            EXPECT_GT(driveButtons[i]->rect.x, driveButtons[i - 1]->rect.x);
        }
    }
    ASSERT_FALSE(fb.directories.empty());
    const GuiControl* firstFolder = nullptr;
    for (const GuiControl& c : engine_.gui().lastPass()) {
        if (!firstFolder && c.text == fb.directories.front().gc.text &&
            c.rect.y != rootButton->rect.y) {
            firstFolder = &c;
        }
    }
    ASSERT_NE(firstFolder, nullptr);
    EXPECT_GT(firstFolder->rect.y, rootButton->rect.y);
}

TEST_F(FileBrowserTest, BothLayoutsPlaceTheirParts) {
    FileBrowser& fb = Open(tree_.top, 0);
    // Two columns: the path on top, folders left of files, Cancel left of Select on the bottom row.
    const GuiControl* title = Control(tree_.top.string());
    const GuiControl* folder = Control("alpha");
    const GuiControl* file = Control("plan.txt");
    const GuiControl* cancel = Control("Cancel");
    const GuiControl* select = Control("Select");
    ASSERT_TRUE(title && folder && file && cancel && select);
    EXPECT_EQ(title->kind, GuiControl::Kind::Label);
    EXPECT_LT(title->rect.yMax(), folder->rect.y);
    EXPECT_LT(folder->rect.xMax(), file->rect.x);
    EXPECT_LE(folder->rect.width, 300);
    EXPECT_EQ(cancel->rect.y, select->rect.y);
    EXPECT_LT(cancel->rect.xMax(), select->rect.x);
    EXPECT_GT(cancel->rect.y, file->rect.yMax());
    for (const GuiControl* c : {title, folder, file, cancel, select}) {
        EXPECT_GE(c->rect.x, 0);
        EXPECT_LE(c->rect.xMax(), 1000);
        EXPECT_LE(c->rect.yMax(), 700);
    }

    // One column: every entry in one column, Select above Cancel below the list.
    fb.setLayout(1);
    Frame();
    Frame();
    folder = Control("alpha");
    file = Control("plan.txt");
    select = Control("Select");
    cancel = Control("Cancel");
    ASSERT_TRUE(folder && file && cancel && select);
    EXPECT_EQ(folder->rect.x, file->rect.x);
    EXPECT_LT(folder->rect.y, file->rect.y);
    EXPECT_GT(select->rect.y, file->rect.yMax());
    EXPECT_GT(cancel->rect.y, select->rect.y);
}

TEST_F(FileBrowserTest, SelectAndCancelEndTheBrowsing) {
    struct Case {
        const char* name;
        std::vector<std::string> clicks;
        std::optional<std::string> output;  // file name, or none
    };
    const std::vector<Case> cases{
        {"select the file clicked last", {"notes.log", "plan.txt", "Select"}, "plan.txt"},
        {"select with no file clicked", {"Select"}, std::nullopt},
        {"cancel forgets the file", {"plan.txt", "Cancel"}, std::nullopt},
    };
    for (int layout : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", layout " + std::to_string(layout));
            FileBrowser& fb = Open(tree_.top, layout);
            done_ = 0;
            for (const std::string& caption : c.clicks) Click(caption);
            EXPECT_EQ(done_, 1);
            EXPECT_EQ(fb.outputFile.has_value(), c.output.has_value());
            if (fb.outputFile && c.output) {
                EXPECT_EQ(*fb.outputFile, tree_.top / *c.output);
            }
            // Still the same folder: the host may keep drawing.
            EXPECT_EQ(fb.currentDirectory, tree_.top);
        }
    }
}

// Picking a folder: whatever file was clicked, Select (or Space, or Enter on a file) ends with the
// folder shown, in both layouts; Cancel with nothing.
TEST_F(FileBrowserTest, AFolderPickerEndsWithTheFolderShown) {
    struct Case {
        const char* name;
        std::vector<std::string> clicks;
        std::vector<Key> keys;
        std::optional<std::string> folder;  // under top, or none
    };
    const std::vector<Case> cases{
        {"select after a file was clicked", {"plan.txt", "Select"}, {}, ""},
        {"select in a folder opened", {"alpha", "Select"}, {}, "alpha"},
        {"space in a folder opened", {"alpha"}, {Key::Space}, "alpha"},
        {"enter on a file",
         {},
         {Key::DownArrow, Key::DownArrow, Key::DownArrow, Key::DownArrow, Key::DownArrow,
          Key::DownArrow, Key::Return},
         ""},
        {"cancel", {"plan.txt", "Cancel"}, {}, std::nullopt},
    };
    for (int layout : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", layout " + std::to_string(layout));
            browser_.reset();
            FileBrowser& fb = Open(tree_.top, layout);
            fb.pickFolder = true;
            fb.useKeys = true;
            done_ = 0;
            for (const std::string& caption : c.clicks) Click(caption);
            for (Key k : c.keys) Press(k);
            EXPECT_EQ(done_, 1);
            ASSERT_EQ(fb.outputFile.has_value(), c.folder.has_value());
            if (c.folder) {
                EXPECT_EQ(*fb.outputFile, c.folder->empty() ? tree_.top : tree_.top / *c.folder);
            }
        }
    }
}

TEST_F(FileBrowserTest, TheSelectionIndexAndTheOutputOutliveAFolderChange) {
    FileBrowser& fb = Open(tree_.top, 1);
    const auto list = fb.fileList();
    int index = -1;
    for (std::size_t i = 0; i < list->size(); ++i) {
        if (list->text(i) == "plan.txt") index = int(i);
    }
    ASSERT_GE(index, 0);
    Click("plan.txt");
    EXPECT_EQ(fb.selectedFile, index);
    // The highlighted entry is drawn in the selected colour, the others untinted.
    Frame();
    EXPECT_EQ(Control("plan.txt")->tint, fb.selectedColor);
    EXPECT_EQ(Control("notes.log")->tint, (Color{1, 1, 1, 1}));

    Click("alpha");
    EXPECT_EQ(fb.currentDirectory, tree_.top / "alpha");
    EXPECT_EQ(fb.selectedFile, index);
    ASSERT_TRUE(fb.outputFile.has_value());
    EXPECT_EQ(*fb.outputFile, tree_.top / "plan.txt");
    // alpha holds one file: index 0 is highlighted only if the index was 0.
    Frame();
    EXPECT_EQ(Control("deep.log")->tint == fb.selectedColor, index == 0);
}

TEST_F(FileBrowserTest, ANameThatIsNotUtf8IsShownReplacedAndStillPicked) {
    FileBrowser& fb = Open(tree_.top, 1);
    const std::string shown = "bad\xef\xbf\xbd.txt";
    ASSERT_NE(Control(shown), nullptr);
    Click(shown);
    Click("Select");
    ASSERT_TRUE(fb.outputFile.has_value());
    EXPECT_EQ(fb.outputFile->filename().string(), "bad\xff.txt");
    EXPECT_TRUE(fs::exists(*fb.outputFile));
}

TEST_F(FileBrowserTest, AFolderThatCannotBeListedKeepsTheListsAndSaysWhy) {
    FileBrowser& fb = Open(tree_.top, 0);
    const std::size_t folders = fb.directories.size();
    const std::size_t files = fb.fileList()->size();
    std::vector<fs::path> bad{tree_.top / "missing"};
    if (tree_.LockedIsLocked()) bad.push_back(tree_.top / "locked");
    for (const fs::path& folder : bad) {
        SCOPED_TRACE(folder.string());
        fb.getFileList(folder);
        EXPECT_EQ(fb.currentDirectory, tree_.top);
        EXPECT_EQ(fb.directories.size(), folders);
        EXPECT_EQ(fb.fileList()->size(), files);
        EXPECT_NE(fb.listProblem.find(folder.filename().string()), std::string::npos)
            << fb.listProblem;
        Frame();
        bool shown = false;
        for (const GuiControl& c : engine_.gui().lastPass()) {
            shown |= c.kind == GuiControl::Kind::Label &&
                     c.text.find(fb.listProblem) != std::string::npos;
        }
        EXPECT_TRUE(shown);
    }
    // A folder that lists again clears the message.
    fb.getFileList(tree_.top / "beta");
    EXPECT_TRUE(fb.listProblem.empty());
}

TEST_F(FileBrowserTest, SearchTermsBecomePatterns) {
    FileBrowser& fb = Open(tree_.top, 1);
    struct Case {
        const char* term;
        bool recursive;
        std::vector<std::string> found;
    };
    const std::vector<Case> cases{
        {"log", false, {"notes.log"}},
        {"log", true, {"deep.log", "notes.log"}},
        {"*.txt", true, {"bad\xff.txt", "plan.txt"}},
        {"lan", false, {"plan.txt"}},
        {"*lan", false, {}},  // has an asterisk: used as typed
        {"loop", true, {}},   // a link to a folder is a folder, never a found file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        fb.searchBarString = c.term;
        fb.searchRecursively = c.recursive;
        fb.searchFileList(tree_.top);
        EXPECT_EQ(FileNames(), c.found);
    }
}

// What a search shows: the walk's files in its order, each by its name (U+FFFD for stray bytes),
// and a found file in a sub-folder picked by its whole path.
TEST_F(FileBrowserTest, ASearchShowsTheWalksFilesInOrderAndPicksThemByTheirWholePaths) {
    for (int layout : {0, 1}) {
        SCOPED_TRACE("layout " + std::to_string(layout));
        FileBrowser& fb = Open(tree_.top, layout);
        fb.searchBarString = "*";
        fb.searchRecursively = true;
        fb.searchFileList(tree_.top);
        const auto list = fb.fileList();
        const std::vector<fs::path> walked =
            Files::SearchFolder(tree_.top, "*", true).files.paths();
        ASSERT_EQ(list->size(), walked.size());
        for (std::size_t i = 0; i < walked.size(); ++i) {
            EXPECT_EQ(list->path(i), walked[i]);
            EXPECT_EQ(list->text(i), Files::DisplayName(walked[i]));
            EXPECT_EQ((*list)[i].fi, walked[i]);
            EXPECT_EQ((*list)[i].gc.text, list->text(i));
        }
        Frame();
        for (const fs::path& p : walked) EXPECT_NE(Control(Files::DisplayName(p)), nullptr) << p;
        done_ = 0;
        Click("deep.log");
        Click("Select");
        EXPECT_EQ(done_, 1);
        ASSERT_TRUE(fb.outputFile.has_value());
        EXPECT_EQ(*fb.outputFile, tree_.top / "alpha" / "deep.log");
    }
}

TEST_F(FileBrowserTest, TheSearchButtonSearchesOnItsThreadOrListsAgainWhenEmpty) {
    FileBrowser& fb = Open(tree_.top, 0);
    fb.showSearch = true;
    fb.searchRecursively = true;
    Frame();
    engine_.gui().QueueTyping("log");
    Click("search");
    fb.WaitForSearch();
    EXPECT_FALSE(fb.isSearching.load());
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"deep.log", "notes.log"}));
    if (tree_.LockedIsLocked()) {
        EXPECT_EQ(fb.searchUnreadable.load(), 1);
        Frame();
        EXPECT_NE(Control(fb.currentDirectory.string() + "  (1 folder could not be searched)"),
                  nullptr);
    }

    engine_.gui().QueueTyping("");
    Click("search");
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"bad\xff.txt", "notes.log", "plan.txt"}));
}

TEST_F(FileBrowserTest, ARunningSearchShowsOneMoreWordASecond) {
    FileBrowser& fb = Open(tree_.top, 0);
    fb.showSearch = true;
    fb.searchBarString = "log";
    // A search that is still running, as the drawing sees it; the frames are half a second long.
    fb.isSearching = true;
    fb.startSearchTime = float(engine_.time().time());
    const std::vector<std::string> words{"Searching", "For", "\"log\"", ".....", "It's",
                                         "Taking",    "A",   "While",   "....."};
    auto shownWords = [&] {
        std::vector<std::string> out;
        for (const std::string& c : Captions()) {
            if (std::find(words.begin(), words.end(), c) != words.end()) out.push_back(c);
        }
        return out;
    };
    // Each pass draws at the time its frame advanced to.
    while (engine_.time().time() - fb.startSearchTime < 2.5 - 1e-3) Frame();
    EXPECT_EQ(shownWords(), (std::vector<std::string>(words.begin(), words.begin() + 2)));
    EXPECT_NE(Control("Searching For: \"log\""), nullptr);
    EXPECT_EQ(Control("search"), nullptr);  // no second search from the row
    while (engine_.time().time() - fb.startSearchTime < 9.5 - 1e-3) Frame();
    EXPECT_EQ(shownWords(), words);
    fb.isSearching = false;
}

TEST_F(FileBrowserTest, AFreshBrowserDescribesItself) {
    FileBrowser fb;
    EXPECT_EQ(fb.ToString(),
              "Name: File Browser\nVisible: False\nDirectory: " + fs::current_path().string() +
                  "\nLayout: 1\nGUI Size: (0, 0, 1280, 720)\nDirectories: 0\nFiles: 0");
    EXPECT_EQ(FileBrowser::RectText(Rect{10.5f, 0, 300, 20.25f}), "(10.5, 0, 300, 20.25)");
    EXPECT_FLOAT_EQ(FileBrowser::brightness(Color{1, 1, 1, 1}), 1.0f);
}

TEST_F(FileBrowserTest, KeysMoveTheHighlightOpenFoldersAndSelect) {
    FileBrowser& fb = Open(tree_.top, 1);
    fb.useKeys = true;
    // Entries: the parent, the folders, then the files. Down to "alpha" and open it.
    const auto at = std::find_if(fb.directories.begin(), fb.directories.end(),
                                 [](const auto& d) { return d.gc.text == "alpha"; });
    ASSERT_NE(at, fb.directories.end());
    for (int i = 0; i <= int(at - fb.directories.begin()) + 1; ++i) Press(Key::DownArrow);
    EXPECT_EQ(Control("alpha")->tint, fb.selectedColor);
    Press(Key::Return);
    EXPECT_EQ(fb.currentDirectory, tree_.top / "alpha");
    // alpha: parent, inner, deep.log. Down twice reaches the file; Enter selects it.
    Press(Key::DownArrow);
    Press(Key::DownArrow);
    done_ = 0;
    Press(Key::Return);
    EXPECT_EQ(done_, 1);
    ASSERT_TRUE(fb.outputFile.has_value());
    EXPECT_EQ(*fb.outputFile, tree_.top / "alpha" / "deep.log");
    Press(Key::Backspace);
    EXPECT_EQ(fb.currentDirectory, tree_.top);
    done_ = 0;
    Press(Key::Escape);
    EXPECT_EQ(done_, 1);
    EXPECT_FALSE(fb.outputFile.has_value());
}

// A tree big enough that a search is still walking when its browser goes: 302 files to find.
struct ManyFolders {
    ManyFolders() {
        for (int i = 0; i < 300; ++i) {
            const fs::path d = tree.top / "many" / std::to_string(i % 17) / std::to_string(i);
            fs::create_directories(d);
            Tree::Touch(d / "x.log");
        }
    }
    // A browser on it in a scene of its own, drawn in every pass, its search button clicked.
    std::unique_ptr<FileBrowser>& StartSearch(Engine& engine) {
        fb = std::make_unique<FileBrowser>(tree.top.string(), 0);
        fb->searchBarString = "log";
        fb->searchRecursively = true;
        fb->showSearch = true;
        engine.LoadSceneNow("search", [&](Scene& s) {
            auto& host = s.CreateGameObject("host").AddComponent<Host>();
            host.onGui = [this] { fb->draw(); };
        });
        engine.Step();
        engine.gui().QueueClick("search");
        engine.Step();
        return fb;
    }
    Tree tree;
    std::unique_ptr<FileBrowser> fb;
};

TEST(FileBrowserSearch, ABrowserDestroyedDuringASearchStopsAndJoinsIt) {
    ManyFolders many;
    Engine engine(std::make_unique<FixedClock>(1.0 / 60));
    for (int round = 0; round < 20; ++round) {
        std::unique_ptr<FileBrowser>& fb = many.StartSearch(engine);
        EXPECT_TRUE(fb->isSearching.load() || fb->fileList()->size() == 302);
        fb.reset();  // mid-walk or just done: either way nothing may touch it afterwards
    }
}

std::vector<fs::path> Paths(const FileBrowser::FileList& list) {
    std::vector<fs::path> out;
    for (std::size_t i = 0; i < list.size(); ++i) out.push_back(list.path(i));
    return out;
}

// Where no thread can start, the search button's search is made in shares, in the passes after
// the one that started it, and shows what the search on a thread shows.
TEST_F(FileBrowserTest, WithoutThreadsTheSearchIsMadeInTheNextPassesAndFindsTheSame) {
    const auto search = [&](FileBrowser& fb) {
        fb.showSearch = true;
        fb.searchRecursively = true;
        Frame();
        engine_.gui().QueueTyping("log");
        Click("search");
    };
    FileBrowser& threaded = Open(tree_.top, 0);
    search(threaded);
    threaded.WaitForSearch();
    const std::vector<fs::path> found = Paths(*threaded.fileList());
    const int unreadable = threaded.searchUnreadable.load();
    ASSERT_EQ(found.size(), 2u);

    const ScopedNoThreads noThreads;
    FileBrowser& fb = Open(tree_.top, 0);
    search(fb);
    EXPECT_TRUE(fb.isSearching.load()) << "made in the pass that started it";
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"bad\xff.txt", "notes.log", "plan.txt"}));
    for (int i = 0; i < 100 && fb.isSearching.load(); ++i) Frame();
    EXPECT_FALSE(fb.isSearching.load());
    EXPECT_EQ(Paths(*fb.fileList()), found);
    EXPECT_EQ(fb.searchUnreadable.load(), unreadable);

    // A ride script's run awaits it in the pass that starts it, as it awaits the thread.
    engine_.SetAwaitsBackgroundWork(true);
    FileBrowser& awaited = Open(tree_.top, 0);
    search(awaited);
    EXPECT_FALSE(awaited.isSearching.load());
    EXPECT_EQ(Paths(*awaited.fileList()), found);
}

// A browser that goes while its search is made in shares ends the search there: nothing of it
// runs afterwards, and the folders it held open are let go of.
TEST(FileBrowserSearch, WithoutThreadsABrowserDestroyedDuringASearchEndsIt) {
    ManyFolders many;
    const ScopedNoThreads noThreads;
    Engine engine(std::make_unique<FixedClock>(1.0 / 60));
    const auto open = std::distance(fs::directory_iterator("/proc/self/fd"), {});
    for (int passes = 0; passes < 4; ++passes) {
        std::unique_ptr<FileBrowser>& fb = many.StartSearch(engine);
        EXPECT_TRUE(fb->isSearching.load());
        for (int i = 0; i < passes; ++i) engine.Step();
        EXPECT_TRUE(fb->isSearching.load() || fb->fileList()->size() == 302);
        engine.LoadSceneNow("empty", [](Scene&) {});
        fb.reset();
        EXPECT_EQ(std::distance(fs::directory_iterator("/proc/self/fd"), {}), open) << passes;
    }
}

}  // namespace
}  // namespace Tarnivo
