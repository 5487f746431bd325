/*
 * Draws a folder and file picker in the immediate-mode GUI and runs the file name search behind
 * it. Each draw() pass lists the folder if that was asked for, gives an unthreaded search its
 * share of time, takes the keys, lays out the rows, and only then opens a clicked folder. The
 * folder rows are plain members that getFileList replaces on the calling thread. The file rows are
 * a FileList that is built complete and then swapped in through `files`, so a search thread can
 * put up its result while a pass still draws the earlier list. A search counts as over when
 * isSearching turns false, which happens after its list is in place.
 */
#include "filebrowser/FileBrowser.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <utility>

#include "platform/compat/Threads.h"
#include "platform/input/Input.h"
#include "platform/math/NumberText.h"
#include "platform/scene/Engine.h"

namespace Tarnivo {

namespace {

// A search made in shares (no threads) reads this many entries between looks at the clock, and
// stops for the pass once the pass has spent kSearchSliceBudget on it.
constexpr std::size_t kSearchSliceSteps = 256;
// The clock is read after a share, not within one, so a pass can run over this budget by the time
// one share takes.
constexpr std::chrono::milliseconds kSearchSliceBudget{4};

// What a search term finds: a term without a wildcard is looked for anywhere in the name.
std::string SearchPattern(const std::string& term) {
    // "log" becomes "*log*", while "*.png" is used as it stands and so has to match from the start
    // of the name.
    return term.find('*') == std::string::npos ? "*" + term + "*" : term;
}

Rect FullScreen() {
    // The size is the one at the moment of the call; the rectangle does not follow a later resize
    // by itself.
    if (Engine* engine = Engine::Current()) {
        return Rect{0, 0, float(engine->gui().width()), float(engine->gui().height())};
    }
    // Without a running engine there is no screen to ask, so a browser built that early gets this
    // fixed size.
    return Rect{0, 0, 1280, 720};
}

// One empty list shared by all browsers. It lets `files` hold a list from construction on, which
// the readers rely on: they dereference what they load without a null test.
const std::shared_ptr<const FileBrowser::FileList>& EmptyList() {
    static const auto empty = std::make_shared<const FileBrowser::FileList>();
    return empty;
}

}  // namespace

// The other constructors end up here. No folder is read yet; the rows stay empty until a listing
// or a search stores its list.
FileBrowser::FileBrowser(const std::string& directory, int layoutStyle, const Rect& guiRect)
    : layout(layoutStyle), guiSize(guiRect), currentDirectory(Files::Normalize(directory)) {
    files.store(EmptyList());
}

FileBrowser::FileBrowser(const std::string& directory, int layoutStyle)
    : FileBrowser(directory, layoutStyle, FullScreen()) {}

// Layout 1, the single column, is the default; 0 is the one with folders and files side by side.
FileBrowser::FileBrowser(const std::string& directory) : FileBrowser(directory, 1) {}

FileBrowser::FileBrowser(const Rect& guiRect) : FileBrowser(std::string(), 1, guiRect) {}

FileBrowser::FileBrowser(int layoutStyle) : FileBrowser(std::string(), layoutStyle) {}

FileBrowser::FileBrowser() : FileBrowser(std::string(), 1) {}

FileBrowser::~FileBrowser() {
    // The search stops at its next folder and publishes nothing.
    StopSearch();
}

// Ends either form of search and returns only when no search thread is left. A thread that has
// finished its work still has to be joined, because assigning to or destroying a joinable
// std::thread terminates the program; StartSearch and the destructor both depend on this.
void FileBrowser::StopSearch() {
    slicedSearch_.reset();
    if (!t.joinable()) return;
    stopSearch_.store(true, std::memory_order_release);
    t.join();
    // Lowered again only after the join: the old thread must have had its chance to see it, and
    // the next search watches the same flag and would otherwise stop at once.
    stopSearch_.store(false, std::memory_order_relaxed);
}

// Changes the path only. The rows remain those of the folder listed before until getFileList runs,
// which draw() does when getFiles is set.
void FileBrowser::setDirectory(const std::string& dir) {
    currentDirectory = Files::Normalize(dir);
}

// Reads the folder before touching any member, so a folder that cannot be opened leaves the path
// and all rows as they were. On success the parent entry, drives, folders and files are all
// replaced together.
void FileBrowser::getFileList(const Files::Path& di) {
    const Files::Path folder = Files::Normalize(di);
    Files::Listing listing = Files::ListFolder(folder, searchPattern);
    if (!listing.error.empty()) {
        // Keep what is shown; say why in the title row.
        listProblem = "cannot open " + Files::DisplayPath(folder) + ": " + listing.error;
        return;
    }
    listProblem.clear();
    currentDirectory = folder;
    // A root has no parent. Its parent entry then points back at the root itself, and showDrives
    // puts the drives where that entry would be drawn.
    const std::optional<Files::Path> parent = Files::ParentOf(folder);
    parentDir = backTexture ? DirectoryInformation(parent.value_or(folder), backTexture)
                            : DirectoryInformation(parent.value_or(folder));
    showDrives = !parent.has_value();
    drives.clear();
    for (Files::Path& d : Files::LogicalDrives()) {
        drives.push_back(driveTexture ? DirectoryInformation(std::move(d), driveTexture)
                                      : DirectoryInformation(std::move(d)));
    }
    directories.clear();
    directories.reserve(listing.folders.size());
    for (Files::Path& d : listing.folders) {
        directories.push_back(directoryTexture
                                  ? DirectoryInformation(std::move(d), directoryTexture)
                                  : DirectoryInformation(std::move(d)));
    }
    // A fresh list is filled and then swapped in, because a pass or a caller may still hold the
    // one shown now.
    auto list = std::make_shared<FileList>();
    // The folder is stored once and each file only adds its name: for "/rides/a.png" the last
    // slash is at 6, so the name starts at 7. Without a slash rfind gives npos, and npos + 1 wraps
    // to 0, which takes the whole string.
    const std::uint32_t in = list->found.AddFolder(Files::FoundFiles::kNoFolder, folder.native());
    for (const Files::Path& f : listing.files) {
        const std::string_view p = f.native();
        list->found.Add(in, p.substr(p.rfind('/') + 1));
    }
    list->icon = fileTexture;
    files.store(std::move(list));
}

std::string FileBrowser::TitleText() const {
    std::string title = Files::DisplayPath(currentDirectory);
    if (!listProblem.empty()) title += "  (" + listProblem + ")";
    const int unreadable = searchUnreadable.load();
    // The count belongs to a finished search, so it is held back while one is running.
    if (unreadable > 0 && !isSearching.load()) {
        title += "  (" + std::to_string(unreadable) + (unreadable == 1 ? " folder" : " folders") +
                 " could not be searched)";
    }
    return title;
}

int FileBrowser::EntryCount(const FileList& list) const {
    // Entries are numbered as the key cursor counts them: the drives or the single parent entry,
    // then folders, then files. With a parent entry, 3 folders and 5 files there are 9: the parent
    // is 0, the folders 1 to 3, the files 4 to 8.
    const int head = showDrives ? int(drives.size()) : 1;
    return head + int(directories.size()) + int(list.size());
}

std::optional<std::string> FileBrowser::HighlightedText() const {
    if (!useKeys || keyCursor < 0) return std::nullopt;
    const std::shared_ptr<const FileList> list = files.load();
    const int head = showDrives ? int(drives.size()) : 1;
    const int folderEnd = head + int(directories.size());
    // The cursor can lie past the end when a search has put up a shorter list since the last key.
    if (keyCursor >= EntryCount(*list)) return std::nullopt;
    if (keyCursor >= folderEnd) return list->text(std::size_t(keyCursor - folderEnd));
    if (keyCursor >= head) return directories[std::size_t(keyCursor - head)].gc.text;
    return showDrives ? drives[std::size_t(keyCursor)].gc.text : parentDir.gc.text;
}

// Draws a drive, parent or folder row, tinted when the key cursor is on it. The GUI colour is
// shared by everything drawn later, so it is put back before returning.
bool FileBrowser::DrawFolderEntry(const DirectoryInformation& entry, const GuiStyle* style,
                                  int cursorIndex) {
    Gui& gui = Engine::Current()->gui();
    const bool lit = useKeys && cursorIndex == keyCursor;
    Color before;
    if (lit) {
        before = gui.color();
        gui.SetColor(selectedColor);
    }
    const bool clicked = style ? entry.button(*style) : entry.button();
    if (lit) gui.SetColor(before);
    return clicked;
}

// Draws one file row; a click selects the file but does not end the picking. `index` counts within
// the list passed in, which must be the one the current pass is drawing, since `files` may already
// hold another.
bool FileBrowser::DrawFileEntry(const FileList& list, int index) {
    Gui& gui = Engine::Current()->gui();
    const bool lit = index == selectedFile;
    if (lit) {
        defaultColor = gui.color();
        gui.SetColor(selectedColor);
    }
    // One row object is refilled for each file, and the icon reference is replaced only when it
    // differs, so a long list does not build a new one for every row.
    fileRow_.text.clear();
    Files::AppendDisplayText(fileRow_.text, list.found.name(std::size_t(index)));
    if (fileRow_.icon != list.icon) fileRow_.icon = list.icon;
    const bool clicked = gui.Button(fileRow_);
    if (clicked) {
        outputFile = list.path(std::size_t(index));
        // `lit` was settled before the click, so the newly selected row takes its colour from the
        // next pass on, and the colour is restored below only if it was changed above.
        selectedFile = index;
    }
    if (lit) gui.SetColor(defaultColor);
    return clicked;
}

// Returns true in the pass that ends the picking: after Cancel with outputFile empty, after Select
// with outputFile as the last click or key move left it, or set to the folder shown when
// pickFolder is on.
bool FileBrowser::draw() {
    Engine* engine = Engine::Current();
    if (!engine) return false;
    Gui& gui = engine->gui();
    if (getFiles) {
        getFileList(currentDirectory);
        getFiles = false;
    }
    // Done before the flag is read, so a search that finishes in this share is drawn as finished
    // in this same pass.
    ContinueSlicedSearch(false);
    // The flag first: once it reads false, the search's array is already published.
    const bool searching = isSearching.load();
    std::shared_ptr<const FileList> shown = files.load();

    // Keys come before the layout, since they can open another folder and the row counts below
    // must fit the new one.
    int keyResult = useKeys ? HandleKeys(engine->input()) : 0;
    shown = files.load();  // a key may have opened a folder

    if (guiSkin) {
        oldSkin = gui.skin();
        gui.SetSkin(guiSkin);
    }
    gui.BeginArea(guiSize);
    gui.BeginVertical("box");

    // `shown` keeps this list alive and unchanged to the end of the pass, even if the search
    // thread stores a new one meanwhile, so row counts and indices stay in step.
    const FileList& list = *shown;
    const int head = showDrives ? int(drives.size()) : 1;
    const int folderRows = head + int(directories.size());
    std::optional<Files::Path> open;  // a folder entry clicked in this pass
    // HandleKeys answers 1 for select and 2 for cancel.
    bool selectPressed = keyResult == 1, cancelPressed = keyResult == 2;

    auto drawHead = [&](int index) {
        if (showDrives) {
            const DirectoryInformation& d = drives[std::size_t(index)];
            if (DrawFolderEntry(d, nullptr, index)) open = d.di;
        } else if (DrawFolderEntry(parentDir, backStyle.get(), 0)) {
            open = parentDir.di;
        }
    };
    auto drawFolder = [&](int index) {
        const DirectoryInformation& d = directories[std::size_t(index)];
        if (DrawFolderEntry(d, nullptr, head + index)) open = d.di;
    };
    auto drawFile = [&](int index) { DrawFileEntry(list, index); };

    if (layout == 0) {
        gui.BeginHorizontal("box");
        gui.FlexibleSpace();
        gui.Label(TitleText());
        gui.FlexibleSpace();
        if (showSearch) {
            drawSearchField();
            gui.Space(10);
        }
        gui.EndHorizontal();

        gui.BeginHorizontal("box");
        gui.BeginVertical({}, GuiOptions{.maxWidth = 300});
        folderScroll = gui.BeginScrollView(folderScroll);
        // The scroll view is told the full number of rows, but only the range handed back is
        // drawn; `i` remains an index into the whole list.
        const GuiRows rows = gui.BeginRows(folderRows);
        for (int i = rows.first; i < rows.last; ++i) {
            if (i < head) {
                drawHead(i);
            } else {
                drawFolder(i - head);
            }
        }
        gui.EndRows();
        gui.EndScrollView();
        gui.EndVertical();

        gui.BeginVertical("box");
        // While a search runs its message takes the place of the files; the folder rows beside it
        // can still be clicked.
        if (searching) {
            drawSearchMessage();
        } else {
            fileScroll = gui.BeginScrollView(fileScroll);
            const GuiRows fileRows = gui.BeginRows(int(list.size()));
            for (int i = fileRows.first; i < fileRows.last; ++i) drawFile(i);
            gui.EndRows();
            gui.EndScrollView();
        }
        gui.EndVertical();
        gui.EndHorizontal();

        gui.BeginHorizontal("box");
        gui.FlexibleSpace();
        if (gui.Button("Cancel", cancelStyle.get())) cancelPressed = true;
        gui.FlexibleSpace();
        if (gui.Button("Select", selectStyle.get())) selectPressed = true;
        gui.FlexibleSpace();
        gui.EndHorizontal();
    } else {
        if (showSearch) {
            gui.BeginHorizontal("box");
            gui.FlexibleSpace();
            drawSearchField();
            gui.FlexibleSpace();
            gui.EndHorizontal();
        }
        // TitleText is the plain path unless it has a notice to append, so a text longer than the
        // path means there is something to report even where the path is hidden.
        const std::string problem = TitleText();
        // A folder is picked by being shown: its path always heads the list then.
        if (pickFolder || showPath ||
            problem.size() > Files::DisplayPath(currentDirectory).size()) {
            gui.Label(problem);
        }
        fileScroll = gui.BeginScrollView(fileScroll);
        if (searching) {
            drawSearchMessage();
        } else {
            // One row for the drives (side by side) or the parent entry, then a row per entry.
            const int rowCount = 1 + int(directories.size()) + int(list.size());
            // The drives share one row, so rows and entries differ: 3 drives, 4 folders and 10
            // files are 17 entries in 15 rows. Row 1 is then folder 0, and row 5 is file 5 - 1 - 4
            // = 0.
            const GuiRows rows = gui.BeginRows(rowCount);
            for (int r = rows.first; r < rows.last; ++r) {
                if (r == 0) {
                    if (showDrives) {
                        gui.BeginHorizontal();
                        for (int d = 0; d < head; ++d) drawHead(d);
                        gui.EndHorizontal();
                    } else {
                        drawHead(0);
                    }
                } else if (r - 1 < int(directories.size())) {
                    drawFolder(r - 1);
                } else {
                    drawFile(r - 1 - int(directories.size()));
                }
            }
            gui.EndRows();
        }
        gui.EndScrollView();
        // A key that has already ended the picking leaves both buttons out of this pass.
        if (!selectPressed && !cancelPressed) {
            if (gui.Button("Select", selectStyle.get())) {
                selectPressed = true;
            } else if (gui.Button("Cancel", cancelStyle.get())) {
                cancelPressed = true;
            }
        }
    }

    gui.EndVertical();
    gui.EndArea();
    if (guiSkin) gui.SetSkin(oldSkin);

    // A clicked folder is opened only now, because getFileList replaces the drives and folders
    // that the loops above were walking.
    if (open) {
        getFileList(*open);
        if (useKeys) keyCursor = 0;
    }
    // Select wins when both arrive in one pass, such as Escape together with a click on Select.
    if (cancelPressed && !selectPressed) {
        outputFile.reset();
        return true;
    }
    // Comes after the clicked folder has been opened, so the result is the folder now shown.
    if (selectPressed && pickFolder) outputFile = currentDirectory;
    return selectPressed;
}

// Acts on the keys of this frame and returns 0 to carry on, 1 to select or 2 to cancel. The list
// and counts are taken once at the top and are out of date as soon as getFileList has run, so each
// branch that opens a folder uses them no further.
int FileBrowser::HandleKeys(const Input& input) {
    const std::shared_ptr<const FileList> list = files.load();
    const int count = EntryCount(*list);
    const int head = showDrives ? int(drives.size()) : 1;
    const int folderEnd = head + int(directories.size());
    if (input.ModalKeyDown(Key::Escape)) return 2;
    if (pickFolder && input.ModalKeyDown(Key::Space)) return 1;
    if (input.ModalKeyDown(Key::Backspace)) {
        if (const auto parent = Files::ParentOf(currentDirectory)) {
            getFileList(*parent);
            keyCursor = 0;
        }
        return 0;
    }
    int move = 0;
    if (input.ModalKeyDown(Key::DownArrow)) move = 1;
    if (input.ModalKeyDown(Key::UpArrow)) move = -1;
    if (move != 0 && count > 0) {
        // With no cursor yet, Down starts at the first entry and Up at the last. After that it
        // stops at the ends without wrapping: with 9 entries, Down on entry 8 stays on 8.
        keyCursor =
            keyCursor < 0 ? (move > 0 ? 0 : count - 1) : std::clamp(keyCursor + move, 0, count - 1);
        // Moving onto a file selects it as a click would; moving onto a folder or drive leaves the
        // earlier selection alone.
        if (keyCursor >= folderEnd) {
            selectedFile = keyCursor - folderEnd;
            outputFile = list->path(std::size_t(selectedFile));
        }
        KeepCursorInView();
    }
    if (input.ModalKeyDown(Key::Return) && keyCursor >= 0 && keyCursor < count) {
        // Return on a file ends the picking; on any other entry it opens that folder and the
        // browser stays up.
        if (keyCursor >= folderEnd) return 1;
        const Files::Path folder =
            keyCursor < head ? (showDrives ? drives[std::size_t(keyCursor)].di : parentDir.di)
                             : directories[std::size_t(keyCursor - head)].di;
        getFileList(folder);
        keyCursor = 0;
        KeepCursorInView();
    }
    return 0;
}

// Scrolls the list that holds the cursor by the least amount that brings its row into view.
void FileBrowser::KeepCursorInView() {
    Engine* engine = Engine::Current();
    if (!engine || keyCursor < 0) return;
    const float row = engine->gui().rowHeight();
    // In the single column the entries after the drives move up to make room for only one row:
    // with 3 drives, cursor 4 is the second folder, on row 1 + 4 - 3 = 2.
    const int head = showDrives ? int(drives.size()) : 1;
    // The row of the entry: the one-column list puts all drives on its first row.
    int rowIndex =
        layout != 0 && keyCursor < head ? 0 : (layout != 0 ? 1 + keyCursor - head : keyCursor);
    // With two panes the files scroll on their own, so their rows count from the first file: with
    // a parent entry and 3 folders, cursor 6 is on row 6 - 1 - 3 = 2.
    if (layout == 0 && keyCursor >= head + int(directories.size())) {
        rowIndex = keyCursor - head - int(directories.size());
    }
    // What the list's viewport holds, less the rows of the frame around it.
    const float view = std::max(row, guiSize.height - 4 * row);
    const float top = float(rowIndex) * row;
    Vector2& scroll =
        layout == 0 && keyCursor < head + int(directories.size()) ? folderScroll : fileScroll;
    // A row above the view becomes its top row, one below becomes its bottom row. With rows of 20,
    // a view of 100 and no scroll, row 7 starts at 140 and scrolls the list to 140 + 20 - 100 =
    // 60.
    if (top < scroll.y) scroll.y = top;
    if (top + row > scroll.y + view) scroll.y = top + row - view;
}

void FileBrowser::drawSearchField() {
    Gui& gui = Engine::Current()->gui();
    // The field gives way to a label during a search, so the term named on screen stays the one
    // being searched for.
    if (isSearching.load()) {
        gui.Label("Searching For: \"" + searchBarString + "\"");
        return;
    }
    searchBarString = gui.TextField(searchBarString, GuiOptions{.minWidth = 150});
    if (gui.Button("search")) {
        // Searching for nothing goes back to the plain listing of the folder, which is how search
        // results are cleared.
        if (searchBarString.empty()) {
            getFileList(currentDirectory);
        } else {
            StartSearch();
        }
    }
}

void FileBrowser::StartSearch() {
    // Must come first: the old thread reads request_, which is overwritten next.
    StopSearch();
    // The search works from this copy, so changing folder, term or icon while it runs does not
    // affect it. The thread reads it without a lock because it is written only here, when no
    // search thread is left.
    request_ = SearchRequest{currentDirectory, searchBarString, searchRecursively, fileTexture};
    // Raised before the thread exists; set afterwards, it could overwrite the false of a search
    // that was already done and the browser would show it as running for good.
    isSearching.store(true);
    startSearchTime = float(Engine::Current()->time().time());
    if (!ThreadsAvailable()) {
        // The same walk, a share of it in each pass after this one.
        slicedSearch_ = std::make_unique<Files::FolderSearch>(
            request_.folder, SearchPattern(request_.term), request_.recursive);
        // When the engine waits for background work, the search is finished within this call, so
        // its result belongs to the frame that asked for it however fast the machine is. The join
        // below does the same for the thread.
        if (Engine::Current()->awaitsBackgroundWork()) ContinueSlicedSearch(true);
        return;
    }
    t = std::thread([this] { threadSearchFileList(Files::StopToken(stopSearch_), true); });
    if (Engine::Current()->awaitsBackgroundWork()) t.join();
}

// Advances an unthreaded search, by one pass's share or to its end; does nothing when there is
// none.
void FileBrowser::ContinueSlicedSearch(bool toTheEnd) {
    if (!slicedSearch_) return;
    const auto started = std::chrono::steady_clock::now();
    bool done = false;
    // At least one share is read per call, so the search moves on even when a share alone uses up
    // the budget.
    do {
        done = slicedSearch_->Continue(toTheEnd ? SIZE_MAX : kSearchSliceSteps);
    } while (!done && std::chrono::steady_clock::now() - started < kSearchSliceBudget);
    if (!done) return;
    Files::SearchResult found = slicedSearch_->Take();
    slicedSearch_.reset();
    // The list goes in before the flag is cleared, the order draw() counts on.
    Publish(std::move(found), request_, true);
    isSearching.store(false);
}

void FileBrowser::threadSearchFileList(Files::StopToken stop, bool hasTexture) {
    Search(request_, hasTexture, stop);
    // Cleared after a stopped search too, which leaves the earlier list in place.
    isSearching.store(false);
}

void FileBrowser::searchFileList(const Files::Path& di) {
    searchFileList(di, fileTexture != nullptr);
}

// Searches on the calling thread and returns with the result already in `files`. It cannot be
// stopped and does not raise isSearching, so no search message appears for it.
void FileBrowser::searchFileList(const Files::Path& di, bool hasTexture) {
    Search(SearchRequest{Files::Normalize(di), searchBarString, searchRecursively, fileTexture},
           hasTexture, {});
}

void FileBrowser::Search(const SearchRequest& request, bool hasTexture, Files::StopToken stop) {
    Files::SearchResult found =
        Files::SearchFolder(request.folder, SearchPattern(request.term), request.recursive, stop);
    // The second test catches a stop asked for after the walk had already reached its end.
    if (found.stopped || stop.stop_requested()) return;  // its browser is going: write nothing
    Publish(std::move(found), request, hasTexture);
}

// Can run on the search thread, so it writes only `files` and searchUnreadable and leaves the
// folder rows alone; those still show the open folder beside the files found.
void FileBrowser::Publish(Files::SearchResult found, const SearchRequest& request,
                          bool hasTexture) {
    auto list = std::make_shared<FileList>();
    list->found = std::move(found.files);
    if (hasTexture) list->icon = request.icon;
    searchUnreadable.store(found.unreadableFolders);
    files.store(std::move(list));
}

// Covers both forms of search, as the one not in use is skipped. On return the list of a search
// that was running is in place.
void FileBrowser::WaitForSearch() {
    ContinueSlicedSearch(true);
    if (t.joinable()) t.join();
}

void FileBrowser::drawSearchMessage() {
    Engine* engine = Engine::Current();
    Gui& gui = engine->gui();
    const float elapsed = float(engine->time().time()) - startSearchTime;
    const std::array<std::string, 9> words{"Searching", "For",   "\"" + searchBarString + "\"",
                                           ".....",     "It's",  "Taking",
                                           "A",         "While", "....."};
    // One more word appears with each second: after 3.5 seconds the first three are shown, and
    // after 9 all of them. They are buttons only for their looks; a click on one is ignored.
    for (int n = 1; n <= 9; ++n) {
        if (elapsed > float(n)) (void)gui.Button(words[std::size_t(n - 1)]);
    }
}

// Hands the matches back and leaves the browser's own list untouched. The pattern is used as
// given, without the wildcards a typed term gets, so "log" is not widened to "*log*".
std::vector<Files::Path> FileBrowser::searchDirectory(const Files::Path& di, const std::string& sp,
                                                      bool recursive) const {
    return Files::SearchFolder(Files::Normalize(di), sp, recursive).files.paths();
}

std::vector<Files::Path> FileBrowser::searchDirectory(const Files::Path& di,
                                                      const std::string& sp) const {
    return searchDirectory(di, sp, false);
}

std::string FileBrowser::RectText(const Rect& r) {
    return "(" + ShortestText(r.x) + ", " + ShortestText(r.y) + ", " + ShortestText(r.width) +
           ", " + ShortestText(r.height) + ")";
}

// The name also gives the picture's path: "folder" stands for "icons/folder.png".
GuiTextureRef FileBrowser::ShippedIcon(const char* name) {
    return std::make_shared<const GuiTexture>(
        GuiTexture{name, std::string("icons/") + name + ".png"});
}

// The folder count leaves out the drives and the parent entry, and the file count is that of the
// list now shown, which may be a search result.
std::string FileBrowser::ToString() const {
    return "Name: " + name + "\nVisible: " + (visible ? "True" : "False") +
           "\nDirectory: " + Files::DisplayPath(currentDirectory) +
           "\nLayout: " + std::to_string(layout) + "\nGUI Size: " + RectText(guiSize) +
           "\nDirectories: " + std::to_string(directories.size()) +
           "\nFiles: " + std::to_string(files.load()->size());
}

}  // namespace Tarnivo
