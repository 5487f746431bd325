// The file browser's view of the file system: names made fit for display, wildcard patterns,
// folder paths, the listing of one folder, the drives a person would pick, and the search of a
// folder tree. Plain functions with no state; none of them throws, so the browser's search thread
// may call them as freely as its GUI thread does.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tarnivo::Files {

using Path = std::filesystem::path;

// Text shown for a name or path: the bytes as UTF-8, each byte that does not belong to a valid
// UTF-8 sequence (stray continuation bytes, cut sequences, overlong forms, surrogates, code points
// above U+10FFFF) replaced by U+FFFD. The real Path is kept by the caller, so such entries stay
// selectable.
std::string DisplayText(std::string_view bytes);
// The same appended to `out`.
void AppendDisplayText(std::string& out, std::string_view bytes);
// The last component of the path: "/" for the root; for "/a/b/" it is "b".
std::string DisplayName(const Path& p);
// The whole path.
std::string DisplayPath(const Path& p);

// `*` any run of characters (also none), `?` exactly one character (a whole UTF-8 sequence, or
// one stray byte); everything else is literal, case-sensitive (as Linux file names are). Matched
// against the whole name, so the empty pattern matches only the empty name: a browser that shows
// every file passes "*". Time grows with the product of the lengths at worst, never exponentially.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// The parent folder, or nullopt when `dir` is a root ("/"). `dir` is absolute and lexically
// normal (a trailing slash is tolerated).
std::optional<Path> ParentOf(const Path& dir);

// The absolute, lexically normal form of a folder path typed by a person or a program: relative
// to the current working folder (the empty path is that folder), "." and ".." resolved by text,
// repeated slashes joined, no trailing slash except for "/". Does not touch the disk, so ".."
// after a symlink goes back up the path as written. "~" is a name like any other.
Path Normalize(const Path& p);

struct Listing {
    std::vector<Path> folders;  // sub-folders (symlinks to folders included), in the OS's order
    std::vector<Path> files;    // other entries whose name matches the pattern, in the OS's order
    std::string error;          // empty on success; else why the folder could not be listed, e.g.
                                // "No such file or directory"
};

// Lists one folder: every entry but "." and "..", hidden ones included, each as `dir` joined
// with its name. A symlink to a folder is a folder (a person can open it); a broken symlink is a
// file. The pattern filters files only. On error returns empty lists and the error text (callers
// keep their old lists).
Listing ListFolder(const Path& dir, std::string_view pattern);

// The logical drives a person would pick: "/", the home folder ($HOME, if set, absolute and a
// folder), then the mount points at or under /media, /mnt and /run/media in the mount table's
// order (octal escapes such as \040 decoded), no duplicates.
std::vector<Path> LogicalDrives();
// The same from the text of a mount table (the format of /proc/self/mounts) and a home folder
// already checked by the caller.
std::vector<Path> LogicalDrives(std::string_view mountTable, const std::optional<Path>& home);

// The files a search found, kept compact, as a big tree gives hundreds of thousands of them: the
// bytes of every name in one arena, each folder that holds a found file once (its own name and the
// index of the folder it lies in), and each file as its folder's index and where its name lies in
// the arena. A file's whole path is put together only when it is asked for.
class FoundFiles {
  public:
    // The folder a top folder lies in: none, its name being its whole path.
    static constexpr std::uint32_t kNoFolder = UINT32_MAX;

    // A folder in `parent` (kNoFolder for a top folder); returns its index for Add and AddFolder.
    std::uint32_t AddFolder(std::uint32_t parent, std::string_view name);
    // A file named `name` in the folder AddFolder returned as `folder`.
    void Add(std::uint32_t folder, std::string_view name) {
        files_.push_back(Entry{names_.size(), folder, std::uint32_t(name.size())});
        names_.append(name);
        fileNameBytes_ += name.size();
    }

    std::size_t size() const { return files_.size(); }
    bool empty() const { return files_.empty(); }
    // The bytes of the i-th file's name, as its folder holds it.
    std::string_view name(std::size_t i) const { return NameOf(files_[i]); }
    // The i-th file's whole path: the names of its folders joined by '/' (a top folder's as
    // given, without trailing slashes), then its own.
    Path path(std::size_t i) const;
    // Every file's whole path, in order.
    std::vector<Path> paths() const;

    // The memory the store holds (what it has reserved included), and the part of it that is the
    // found files' own names.
    std::size_t bytesHeld() const;
    std::size_t fileNameBytes() const { return fileNameBytes_; }

  private:
    // A file or a folder: its name in names_ and the folder it lies in.
    struct Entry {
        std::uint64_t nameAt;
        std::uint32_t folder;
        std::uint32_t nameLength;
    };
    std::string_view NameOf(const Entry& e) const {
        return std::string_view(names_).substr(e.nameAt, e.nameLength);
    }

    std::string names_;
    std::vector<Entry> files_;
    std::vector<Entry> folders_;
    std::size_t fileNameBytes_ = 0;
};

struct SearchResult {
    FoundFiles files;           // files whose name matches, in walk order
    int unreadableFolders = 0;  // folders that could not be opened or read to the end (skipped)
    bool stopped = false;       // the stop token was raised; `files` holds what was found so far
};

// A request to end a search early, raised by another thread: a view of that thread's flag. A
// default one is never raised.
class StopToken {
  public:
    StopToken() = default;
    explicit StopToken(const std::atomic<bool>& flag) : flag_(&flag) {}
    bool stop_requested() const {
        return flag_ != nullptr && flag_->load(std::memory_order_acquire);
    }

  private:
    const std::atomic<bool>* flag_ = nullptr;
};

// The files of `dir` whose name matches `pattern`, in every sub-folder too when `recursive`.
// Files are what ListFolder lists as files: a symlink to a folder is a folder, so it is never a
// result, and a broken symlink is a file. The walk is depth-first: a folder's own matches in the
// OS's order, then its sub-folders one by one in the OS's order. `dir` itself may be a symlink to
// a folder; below it the walk never descends through a symlink (so it cannot loop), stats only a
// matching symlink and an entry whose type the directory entry does not give, opens each folder
// relative to its parent (so the depth is limited by the file system alone, never by the length
// of a path), and checks `stop` once per folder. A folder that vanishes during the walk is passed
// over silently; one that cannot be opened (`dir` included) counts in `unreadableFolders`.
SearchResult SearchFolder(const Path& dir, std::string_view pattern, bool recursive,
                          StopToken stop = {});

// The same search made a share at a time, for a program that cannot start a thread: each Continue
// makes a bounded number of steps (reading one entry of a folder, or opening one folder) and the
// next goes on where it stopped, the walk's open folders held meanwhile. Whatever the shares, the
// result is SearchFolder's. Destroying it ends the search.
class FolderSearch {
  public:
    FolderSearch(const Path& dir, std::string_view pattern, bool recursive);
    ~FolderSearch();
    FolderSearch(const FolderSearch&) = delete;
    FolderSearch& operator=(const FolderSearch&) = delete;

    // Makes at most `steps` steps (at least one); true once the walk has ended.
    bool Continue(std::size_t steps);
    bool done() const;
    // What was found; once done, the whole result. Takes it out: call once.
    SearchResult Take();

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Tarnivo::Files
