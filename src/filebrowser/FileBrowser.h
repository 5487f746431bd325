// FileBrowser: a file picker drawn with the engine's immediate-mode GUI. A host creates one, calls
// draw() in every GUI pass and learns that the person has finished when draw() returns true:
// outputFile then holds the chosen file (or folder, see pickFolder), or nothing after Cancel. It
// lists the current folder's parent (at a root: the logical drives), its sub-folders and its files
// matching searchPattern, in one or two columns, and searches by name on a background thread that
// belongs to the browser.
//
// Threads: everything runs on the main thread inside the GUI pass except the search, which writes
// only `files` (one whole array, atomically swapped) and then clears `isSearching`. Destroying the
// browser stops a running search (checked once per folder) and waits for it. Where the engine
// awaits background work (headless runs, whose frames do not follow the wall clock) the pass that
// starts a search waits for it, so a ride script sees the same result in the same frame every time.
// Where no thread can start (a web page), the same search is made in shares on the main thread,
// one of a few milliseconds in each draw() after the one that started it (all of it in that pass
// where the engine awaits background work), and destroying the browser simply drops it.
//
// Text forms (ToString, the demo host): a folder or file is its absolute path, shown as UTF-8 with
// U+FFFD for bytes that are not; a rectangle is "(x, y, width, height)" in the shortest decimal
// form of each number, e.g. "(0, 0, 1280, 720)".
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "filebrowser/FileEntries.h"
#include "filebrowser/FileSystem.h"
#include "platform/gui/Gui.h"
#include "platform/math/Color.h"
#include "platform/math/Rect.h"
#include "platform/math/Vector2.h"

namespace Tarnivo {

class Input;

class FileBrowser {
  public:
    // The files the browser shows: a folder's listing or a search's result, held compactly (a
    // search may find a million), each drawn with the one icon they share. A file's path and the
    // text its button shows are made when they are needed: for the rows on screen, and for the
    // file picked.
    struct FileList {
        Files::FoundFiles found;
        GuiTextureRef icon;

        std::size_t size() const { return found.size(); }
        bool empty() const { return found.empty(); }
        Files::Path path(std::size_t i) const { return found.path(i); }
        // The name, with U+FFFD for each byte that is not UTF-8.
        std::string text(std::size_t i) const { return Files::DisplayText(found.name(i)); }
        // The i-th file as an entry of its own (its path, its name and the icon), made now.
        FileInformation operator[](std::size_t i) const {
            return icon ? FileInformation(path(i), icon) : FileInformation(path(i));
        }
    };

    std::string name = "File Browser";
    GuiSkinRef guiSkin;
    GuiTextureRef fileTexture;
    GuiTextureRef directoryTexture;
    GuiTextureRef backTexture;
    GuiTextureRef driveTexture;
    GuiStyleRef backStyle;
    GuiStyleRef cancelStyle;
    GuiStyleRef selectStyle;
    Color selectedColor{0.5f, 0.5f, 0.9f, 1};
    std::string searchPattern = "*";
    std::optional<Files::Path> outputFile;
    bool showSearch = false;
    bool searchRecursively = false;
    Vector2 fileScroll;
    Vector2 folderScroll;
    Vector2 driveScroll;
    Color defaultColor{0, 0, 0, 0};
    int layout = 1;
    Rect guiSize;
    GuiSkinRef oldSkin;
    bool visible = false;
    std::string searchBarString;
    std::atomic<bool> isSearching{false};
    Files::Path currentDirectory;
    // One list shared between the main thread and the search thread, swapped whole.
    class SharedList {
      public:
        std::shared_ptr<const FileList> load() const {
            std::lock_guard lock(mutex_);
            return list_;
        }
        void store(std::shared_ptr<const FileList> list) {
            std::lock_guard lock(mutex_);
            list_.swap(list);  // the old list is released after the lock, by `list`
        }

      private:
        mutable std::mutex mutex_;
        std::shared_ptr<const FileList> list_;
    };
    // Swapped whole: by a listing on the main thread, or by the search thread when it finishes.
    SharedList files;
    std::vector<DirectoryInformation> directories;
    std::vector<DirectoryInformation> drives;
    DirectoryInformation parentDir;
    bool getFiles = true;
    bool showDrives = false;
    int selectedFile = -1;
    float startSearchTime = 0;

    // Why the last listing failed (the lists were left as they were), or empty.
    std::string listProblem;
    // Folders the last finished search could not read (skipped).
    std::atomic<int> searchUnreadable{0};
    // Arrow keys move a highlight over the entries, Enter opens a folder or selects a file,
    // Backspace goes to the parent folder, Escape cancels. Off unless a host turns it on.
    bool useKeys = false;
    // Picks a folder instead of a file: Select (and, with the keys, Space, or Enter on a file)
    // ends with outputFile holding the folder shown; its files are listed to be seen only.
    bool pickFolder = false;
    // The one-column list is headed by the folder shown (otherwise only by a problem).
    bool showPath = false;
    // The entry under the keyboard highlight: the drives (or the parent entry), then the
    // sub-folders, then the files; -1 before the first key.
    int keyCursor = -1;

    FileBrowser(const std::string& directory, int layoutStyle, const Rect& guiRect);
    FileBrowser(const std::string& directory, int layoutStyle);
    explicit FileBrowser(const std::string& directory);
    explicit FileBrowser(const Rect& guiRect);
    explicit FileBrowser(int layoutStyle);
    FileBrowser();
    ~FileBrowser();
    FileBrowser(const FileBrowser&) = delete;
    FileBrowser& operator=(const FileBrowser&) = delete;

    // Draws the browser; true when Select or Cancel was pressed in this pass.
    bool draw();
    int layoutType() const { return layout; }
    bool isVisible() const { return visible; }
    // Takes effect at the next listing.
    void setDirectory(const std::string& dir);
    void setLayout(int l) { layout = l; }
    void setGUIRect(const Rect& r) { guiSize = r; }

    void getFileList(const Files::Path& di);
    void drawSearchField();
    void drawSearchMessage();
    // Searches now, on the calling thread.
    void searchFileList(const Files::Path& di);
    void searchFileList(const Files::Path& di, bool hasTexture);
    // The search thread's body: searches what was asked when the search started.
    void threadSearchFileList(Files::StopToken stop, bool hasTexture);
    std::vector<Files::Path> searchDirectory(const Files::Path& di, const std::string& sp,
                                             bool recursive) const;
    std::vector<Files::Path> searchDirectory(const Files::Path& di, const std::string& sp) const;
    static float brightness(const Color& c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }
    std::string ToString() const;

    // The files listed now (never null).
    std::shared_ptr<const FileList> fileList() const { return files.load(); }
    // The text of the entry under the keyboard highlight, or nothing (none lit, or keys off).
    std::optional<std::string> HighlightedText() const;
    // Waits for the running search, if any, to finish (tests, shutdown); one made in shares is
    // made to its end now.
    void WaitForSearch();

    static std::string RectText(const Rect& r);
    // One of the icons shipped in assets/icons: "back", "folder", "file" or "drive".
    static GuiTextureRef ShippedIcon(const char* name);

  private:
    struct SearchRequest {
        Files::Path folder;
        std::string term;
        bool recursive = false;
        GuiTextureRef icon;
    };
    void StartSearch();
    void Search(const SearchRequest& request, bool hasTexture, Files::StopToken stop);
    // Shows what a search found.
    void Publish(Files::SearchResult found, const SearchRequest& request, bool hasTexture);
    // Makes the next share of a search made without a thread (all of it with `toTheEnd`), and
    // shows its result once it has ended.
    void ContinueSlicedSearch(bool toTheEnd);
    // Stops the running search, if any, at its next folder and waits for it.
    void StopSearch();
    // Keyboard: returns 1 for Select, 2 for Cancel, 0 otherwise.
    int HandleKeys(const Input& input);
    int EntryCount(const FileList& list) const;
    void KeepCursorInView();
    bool DrawFolderEntry(const DirectoryInformation& entry, const GuiStyle* style, int cursorIndex);
    bool DrawFileEntry(const FileList& list, int index);
    std::string TitleText() const;

    SearchRequest request_;
    GuiContent fileRow_;  // the button of the file drawn last, kept so its text's buffer is reused
    std::atomic<bool> stopSearch_{false};  // raised to end the search thread early
    std::thread t;
    std::unique_ptr<Files::FolderSearch> slicedSearch_;  // the search without a thread, if any
};

}  // namespace Tarnivo
