#include "filebrowser/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace Tarnivo::Files {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The length of the valid UTF-8 sequence that starts at s[i], or 0 when the byte there does not
// start one (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF).
size_t Utf8Length(std::string_view s, size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return 1;
    size_t tail = 0;                     // continuation bytes after the lead byte
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the first continuation byte
    if (c >= 0xC2 && c <= 0xDF) {
        tail = 1;
    } else if (c == 0xE0) {
        tail = 2;
        lo = 0xA0;
    } else if (c == 0xED) {
        tail = 2;
        hi = 0x9F;
    } else if (c >= 0xE1 && c <= 0xEF) {
        tail = 2;
    } else if (c == 0xF0) {
        tail = 3;
        lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
        tail = 3;
    } else if (c == 0xF4) {
        tail = 3;
        hi = 0x8F;
    } else {
        return 0;
    }
    if (s.size() - i <= tail) return 0;
    const auto c1 = static_cast<unsigned char>(s[i + 1]);
    if (c1 < lo || c1 > hi) return 0;
    for (size_t k = 2; k <= tail; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    }
    return tail + 1;
}

// One character of a name: a whole UTF-8 sequence, or one stray byte.
size_t CharLength(std::string_view s, size_t i) {
    if (static_cast<unsigned char>(s[i]) < 0x80) return 1;
    return std::max<size_t>(1, Utf8Length(s, i));
}

bool IsValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const size_t n = Utf8Length(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// A pattern without `?` that is valid UTF-8: its literal pieces are whole characters, and a whole
// character found at any byte of a name starts and ends on character boundaries there, so bytes
// can be compared directly. The pattern is head*mid*...*mid*tail; the name must start with head,
// end with tail, and hold the middle pieces in order between them, each found as early as it can.
bool MatchBytes(std::string_view p, std::string_view n) {
    const size_t first = p.find('*');
    if (first == std::string_view::npos) return p == n;
    const size_t last = p.rfind('*');
    const std::string_view head = p.substr(0, first);
    const std::string_view tail = p.substr(last + 1);
    if (n.size() < head.size() + tail.size()) return false;
    if (!n.starts_with(head) || !n.ends_with(tail)) return false;
    std::string_view rest = n.substr(head.size(), n.size() - head.size() - tail.size());
    for (size_t i = first + 1; i < last;) {
        const size_t j = p.find('*', i);
        const std::string_view piece = p.substr(i, j - i);
        i = j + 1;
        if (piece.empty()) continue;
        const size_t at = rest.find(piece);
        if (at == std::string_view::npos) return false;
        rest.remove_prefix(at + piece.size());
    }
    return true;
}

// The general case, character by character: the greedy match that remembers the last `*` and,
// on a mismatch, lets that star take one more character of the name.
bool MatchChars(std::string_view p, std::string_view n) {
    size_t pi = 0, ni = 0;
    size_t starP = std::string_view::npos, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size()) {
            if (p[pi] == '*') {
                starP = ++pi;
                starN = ni;
                continue;
            }
            const size_t nl = CharLength(n, ni);
            if (p[pi] == '?') {
                ++pi;
                ni += nl;
                continue;
            }
            const size_t pl = CharLength(p, pi);
            if (pl == nl && p.compare(pi, pl, n, ni, nl) == 0) {
                pi += pl;
                ni += nl;
                continue;
            }
        }
        if (starP == std::string_view::npos) return false;
        starN += CharLength(n, starN);
        ni = starN;
        pi = starP;
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    return pi == p.size();
}

// A pattern looked at once and then matched against many names.
class Wildcard {
  public:
    explicit Wildcard(std::string_view pattern)
        : pattern_(pattern),
          bytes_(pattern.find('?') == std::string_view::npos && IsValidUtf8(pattern)) {}
    bool Matches(std::string_view name) const {
        return bytes_ ? MatchBytes(pattern_, name) : MatchChars(pattern_, name);
    }

  private:
    std::string_view pattern_;
    bool bytes_;
};

std::string ErrorText(int error) {
    return std::generic_category().message(error);
}

// `folder` without its trailing slashes, "/" staying "/".
std::string_view WithoutTrailingSlashes(std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    return folder;
}

std::string Join(std::string_view folder, std::string_view name) {
    std::string s;
    s.reserve(folder.size() + 1 + name.size());
    s.append(folder);
    if (!s.empty() && s.back() != '/') s.push_back('/');
    s.append(name);
    return s;
}

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

std::string DisplayText(std::string_view bytes) {
    std::string out;
    AppendDisplayText(out, bytes);
    return out;
}

void AppendDisplayText(std::string& out, std::string_view bytes) {
    out.reserve(out.size() + bytes.size());
    // Most names are ASCII: they are taken whole.
    size_t i = 0;
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
    size_t run = 0;  // where the valid bytes not yet appended start
    while (i < bytes.size()) {
        const size_t n = Utf8Length(bytes, i);
        if (n == 0) {
            out.append(bytes.substr(run, i - run));
            out.append(kReplacement);
            run = ++i;
        } else {
            i += n;
        }
    }
    out.append(bytes.substr(run));
}

std::string DisplayName(const Path& p) {
    const std::string_view s = p.native();
    const std::string_view trimmed = WithoutTrailingSlashes(s);
    if (trimmed == "/") return "/";
    const size_t slash = trimmed.rfind('/');
    return DisplayText(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
}

std::string DisplayPath(const Path& p) {
    return DisplayText(p.native());
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    return Wildcard(pattern).Matches(name);
}

std::optional<Path> ParentOf(const Path& dir) {
    const std::string_view s = WithoutTrailingSlashes(dir.native());
    const size_t slash = s.rfind('/');
    if (s == "/" || slash == std::string_view::npos) return std::nullopt;
    return Path(std::string(slash == 0 ? std::string_view("/") : s.substr(0, slash)));
}

Path Normalize(const Path& p) {
    Path absolute = p;
    if (!p.is_absolute()) {
        std::error_code ec;
        Path cwd = std::filesystem::current_path(ec);
        if (ec || !cwd.is_absolute()) cwd = "/";
        absolute = p.empty() ? cwd : cwd / p;
    }
    const std::string normal = absolute.lexically_normal().native();
    return Path(std::string(WithoutTrailingSlashes(normal)));
}

Listing ListFolder(const Path& dir, std::string_view pattern) {
    Listing out;
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        out.error = ErrorText(errno);
        return out;
    }
    const Wildcard match(pattern);
    const std::string_view base = WithoutTrailingSlashes(dir.native());
    const int fd = ::dirfd(d);
    int readError = 0;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(d);
        if (!e) {
            readError = errno;
            break;
        }
        if (IsDotOrDotDot(e->d_name)) continue;
        bool folder = e->d_type == DT_DIR;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            // A link counts as what it points to; a broken one is a file.
            struct stat st;
            if (::fstatat(fd, e->d_name, &st, 0) == 0) {
                folder = S_ISDIR(st.st_mode);
            } else if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;  // gone since the folder was read
            }
        }
        const std::string_view name = e->d_name;
        if (folder) {
            out.folders.emplace_back(Join(base, name));
        } else if (match.Matches(name)) {
            out.files.emplace_back(Join(base, name));
        }
    }
    ::closedir(d);
    if (readError != 0) {
        out = Listing{};
        out.error = ErrorText(readError);
    }
    return out;
}

std::vector<Path> LogicalDrives() {
    std::optional<Path> home;
    const char* h = std::getenv("HOME");
    struct stat st;
    if (h && h[0] == '/' && ::stat(h, &st) == 0 && S_ISDIR(st.st_mode)) home = Path(h);
    std::string table;
    if (std::ifstream in("/proc/self/mounts", std::ios::binary); in) {
        table.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return LogicalDrives(table, home);
}

namespace {

// A field of the mount table with its octal escapes (\040 for a space, \011 a tab, \012 a line
// break, \134 a backslash) turned back into bytes.
std::string DecodeMountField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) &&
            octal(field[i + 2]) && octal(field[i + 3])) {
            const int value =
                (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            if (value <= 0xFF) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

bool IsAtOrUnder(std::string_view path, std::string_view folder) {
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

}  // namespace

std::vector<Path> LogicalDrives(std::string_view mountTable, const std::optional<Path>& home) {
    std::vector<Path> drives{Path("/")};
    auto add = [&drives](Path p) {
        if (std::find(drives.begin(), drives.end(), p) == drives.end())
            drives.push_back(std::move(p));
    };
    if (home && home->is_absolute()) add(Normalize(*home));
    while (!mountTable.empty()) {
        const size_t eol = mountTable.find('\n');
        std::string_view line = mountTable.substr(0, eol);
        mountTable.remove_prefix(eol == std::string_view::npos ? mountTable.size() : eol + 1);
        // device, mount point, type, options, ...: separated by spaces or tabs
        constexpr std::string_view kBlank = " \t";
        const size_t deviceStart = line.find_first_not_of(kBlank);
        if (deviceStart == std::string_view::npos) continue;
        const size_t deviceEnd = line.find_first_of(kBlank, deviceStart);
        if (deviceEnd == std::string_view::npos) continue;
        const size_t pointStart = line.find_first_not_of(kBlank, deviceEnd);
        if (pointStart == std::string_view::npos) continue;
        const size_t pointEnd = line.find_first_of(kBlank, pointStart);
        const std::string point = DecodeMountField(line.substr(pointStart, pointEnd - pointStart));
        if (point.empty() || point[0] != '/') continue;
        const Path normal = Normalize(Path(point));
        const std::string_view s = normal.native();
        if (IsAtOrUnder(s, "/media") || IsAtOrUnder(s, "/mnt") || IsAtOrUnder(s, "/run/media")) {
            add(normal);
        }
    }
    return drives;
}

std::uint32_t FoundFiles::AddFolder(std::uint32_t parent, std::string_view name) {
    folders_.push_back(Entry{names_.size(), parent, std::uint32_t(name.size())});
    names_.append(name);
    return std::uint32_t(folders_.size() - 1);
}

Path FoundFiles::path(std::size_t i) const {
    // The folders from the file up to its top folder, then their names top down.
    std::vector<std::uint32_t> chain;
    std::size_t length = files_[i].nameLength;
    for (std::uint32_t f = files_[i].folder; f != kNoFolder; f = folders_[f].folder) {
        chain.push_back(f);
        length += folders_[f].nameLength + 1;
    }
    std::string s;
    s.reserve(length);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        s.append(NameOf(folders_[*it]));
        if (!s.empty() && s.back() != '/') s.push_back('/');
    }
    s.append(name(i));
    return Path(std::move(s));
}

std::vector<Path> FoundFiles::paths() const {
    std::vector<Path> out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) out.push_back(path(i));
    return out;
}

std::size_t FoundFiles::bytesHeld() const {
    return sizeof(*this) + names_.capacity() +
           (files_.capacity() + folders_.capacity()) * sizeof(Entry);
}

namespace {

// At most this many folders of the walk hold a descriptor at once: the folder the search started
// in (which may be a link, so it is never opened again) and the deepest ones, each so that its
// sub-folders are opened relative to it. When the walk comes back up to a folder whose descriptor
// it gave up, it opens that folder again name by name from the nearest one it still holds. So no
// open takes more than one name, and the depth is limited only by the file system.
constexpr size_t kMaxOpenFolders = 32;

constexpr int kSubFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A folder of the walk whose sub-folders are still to be visited.
struct Frame {
    DIR* dir = nullptr;  // as it was read, while its descriptor is held
    int fd = -1;         // the descriptor of the folder opened again after `dir` was given up
    std::string name;    // in the folder above; for the first folder, the path it was given as
    // Its index among the folders of the result, once it (or a folder below it) holds a found
    // file.
    std::uint32_t found = FoundFiles::kNoFolder;
    std::string subFolders;  // names, each ended by '\0', in the OS's order
    size_t next = 0;         // offset of the next name in subFolders
    // Which folder it is, taken when its descriptor is given up, so that opening it again by its
    // name cannot end up in another folder moved there meanwhile.
    dev_t device = 0;
    ino_t inode = 0;

    bool IsOpen() const { return dir || fd >= 0; }
    int Descriptor() const { return dir ? ::dirfd(dir) : fd; }
    void Close() {
        if (dir) ::closedir(dir);
        if (fd >= 0) ::close(fd);
        dir = nullptr;
        fd = -1;
    }
    void Drop() {
        Close();
        next = subFolders.size();
    }
};

// Whether the link `name` in the folder open as `fd` leads to a folder (a broken one does not).
bool LinksToFolder(int fd, const char* name) {
    struct stat st;
    return ::fstatat(fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// An error of opening a sub-folder that means it is gone or no longer a folder (replaced by a
// file or a link since its parent was read), not that it cannot be read.
bool IsGone(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

class Walk {
  public:
    Walk(std::string_view pattern, bool recursive, StopToken stop)
        : match_(pattern), recursive_(recursive), stop_(stop) {}
    ~Walk() {
        for (size_t i = 0; i < depth_; ++i) frames_[i].Close();
        if (reading_) ::closedir(reading_);
    }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    void Start(const Path& dir) {
        const std::string_view root = WithoutTrailingSlashes(dir.native());
        if (stop_.stop_requested()) {
            result_.stopped = true;
            done_ = true;
            return;
        }
        // The folder asked for may itself be a link to a folder; only the ones below are not.
        const int fd = ::open(std::string(root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            ++result_.unreadableFolders;
            done_ = true;
            return;
        }
        Enter(fd, root);
    }

    // Makes at most `steps` steps of the walk (reading one entry of a folder, or opening one
    // folder, is a step); true once it has ended.
    bool Continue(size_t steps) {
        while (!done_ && steps > 0) {
            if (reading_) {
                steps -= Read(steps);
                continue;
            }
            if (depth_ == 0) {
                done_ = true;
                break;
            }
            Frame& top = frames_[depth_ - 1];
            if (top.next >= top.subFolders.size()) {
                top.Close();
                --depth_;
                continue;
            }
            if (stop_.stop_requested()) {
                result_.stopped = true;
                done_ = true;
                break;
            }
            --steps;
            if (!top.IsOpen() && !Reopen(depth_ - 1)) continue;
            const char* name = top.subFolders.data() + top.next;
            const size_t length = std::strlen(name);
            top.next += length + 1;
            const int child = ::openat(top.Descriptor(), name, kSubFolderFlags);
            if (child < 0) {
                if (!IsGone(errno)) ++result_.unreadableFolders;
                continue;
            }
            // May move frames_ (and so the name): `top` and `name` are not used after.
            Enter(child, std::string_view(name, length));
        }
        return done_;
    }

    bool done() const { return done_; }
    SearchResult Take() { return std::move(result_); }

  private:
    // Starts reading the folder open as `fd` (which this takes over) into frames_[depth_].
    void Enter(int fd, std::string_view name) {
        DIR* d = ::fdopendir(fd);
        if (!d) {
            ::close(fd);
            ++result_.unreadableFolders;
            return;
        }
        if (depth_ == frames_.size()) {
            // The name may lie in a frame that growing the stack moves: keep it first.
            std::string kept(name);
            frames_.emplace_back();
            frames_[depth_].name = std::move(kept);
        } else {
            frames_[depth_].name.assign(name);
        }
        Frame& f = frames_[depth_];
        f.found = FoundFiles::kNoFolder;
        f.subFolders.clear();
        f.next = 0;
        f.device = 0;
        f.inode = 0;
        reading_ = d;
    }

    // Reads at most `steps` entries of the folder being read (at least one); returns how many it
    // read. At its end the folder, when it has sub-folders to visit, goes on the stack.
    size_t Read(size_t steps) {
        Frame& f = frames_[depth_];
        DIR* d = reading_;
        size_t read = 0;
        while (read < steps) {
            ++read;
            errno = 0;
            const dirent* e = ::readdir(d);
            if (!e) {
                if (errno != 0) ++result_.unreadableFolders;
                reading_ = nullptr;
                break;
            }
            if (IsDotOrDotDot(e->d_name)) continue;
            bool folder = e->d_type == DT_DIR;
            bool link = e->d_type == DT_LNK;
            if (e->d_type == DT_UNKNOWN) {
                // Only file systems that do not fill in the type cost a stat.
                struct stat st;
                if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                folder = S_ISDIR(st.st_mode);
                link = S_ISLNK(st.st_mode);
            }
            const std::string_view name = e->d_name;
            if (folder) {
                if (recursive_) {
                    f.subFolders.append(name);
                    f.subFolders.push_back('\0');
                }
            } else if (match_.Matches(name) && !(link && LinksToFolder(::dirfd(d), e->d_name))) {
                // A link to a folder is a folder, as the listing shows it; the walk does not
                // go through it, so it cannot loop.
                result_.files.Add(FoundFolder(depth_), name);
            }
        }
        if (reading_) return read;
        if (f.subFolders.empty()) {
            ::closedir(d);
            return read;
        }
        f.dir = d;
        ++depth_;
        if (depth_ > kMaxOpenFolders) GiveUp(frames_[depth_ - kMaxOpenFolders]);
        return read;
    }

    // The index in the result of the folder at frames_[k], the folders above it added first
    // where they are not yet.
    std::uint32_t FoundFolder(size_t k) {
        if (frames_[k].found != FoundFiles::kNoFolder) return frames_[k].found;
        size_t first = k;
        while (first > 0 && frames_[first - 1].found == FoundFiles::kNoFolder) --first;
        for (size_t i = first; i <= k; ++i) {
            const std::uint32_t parent = i == 0 ? FoundFiles::kNoFolder : frames_[i - 1].found;
            frames_[i].found = result_.files.AddFolder(parent, frames_[i].name);
        }
        return frames_[k].found;
    }

    // Lets go of the descriptor of a folder above the deepest ones, remembering which folder it
    // was.
    void GiveUp(Frame& f) {
        if (!f.IsOpen()) return;
        struct stat st;
        if (::fstat(f.Descriptor(), &st) == 0) {
            f.device = st.st_dev;
            f.inode = st.st_ino;
        }
        f.Close();
    }

    // Opens the folder at frames_[k] again, one name at a time from the nearest folder above it
    // whose descriptor is held (the first one always is), holding on to those among the deepest
    // on the way. False when it cannot be reached: it and the folders opened through it are
    // dropped, counted once unless it is gone (moved away, or another folder has its name).
    bool Reopen(size_t k) {
        size_t first = k;
        while (!frames_[first - 1].IsOpen()) --first;
        const size_t keepFrom = k + 2 > kMaxOpenFolders ? k + 2 - kMaxOpenFolders : 1;
        for (size_t i = first; i <= k; ++i) {
            Frame& parent = frames_[i - 1];
            Frame& f = frames_[i];
            const int fd = ::openat(parent.Descriptor(), f.name.c_str(), kSubFolderFlags);
            int error = errno;
            struct stat st;
            const bool same =
                fd >= 0 && ::fstat(fd, &st) == 0 && st.st_dev == f.device && st.st_ino == f.inode;
            if (fd >= 0 && !same) {
                error = ENOENT;
                ::close(fd);
            }
            if (i - 1 >= first && i - 1 < keepFrom) parent.Close();  // only a way through
            if (!same) {
                if (!IsGone(error)) ++result_.unreadableFolders;
                for (size_t m = i; m <= k; ++m) frames_[m].Drop();
                return false;
            }
            f.fd = fd;
        }
        return true;
    }

    Wildcard match_;
    bool recursive_;
    StopToken stop_;
    SearchResult result_;
    std::vector<Frame> frames_;  // frames_[0, depth_) is the stack; the rest keep their buffers
    size_t depth_ = 0;
    DIR* reading_ = nullptr;  // the folder being read, into frames_[depth_]
    bool done_ = false;
};

}  // namespace

SearchResult SearchFolder(const Path& dir, std::string_view pattern, bool recursive,
                          StopToken stop) {
    Walk walk(pattern, recursive, stop);
    walk.Start(dir);
    walk.Continue(SIZE_MAX);
    return walk.Take();
}

class FolderSearch::Impl {
  public:
    Impl(const Path& dir, std::string_view pattern, bool recursive)
        : pattern_(pattern), walk_(pattern_, recursive, {}) {
        walk_.Start(dir);
    }
    std::string pattern_;  // the walk's matcher looks at it
    Walk walk_;
};

FolderSearch::FolderSearch(const Path& dir, std::string_view pattern, bool recursive)
    : impl_(std::make_unique<Impl>(dir, pattern, recursive)) {}

FolderSearch::~FolderSearch() = default;

bool FolderSearch::Continue(std::size_t steps) {
    return impl_->walk_.Continue(std::max<std::size_t>(steps, 1));
}

bool FolderSearch::done() const {
    return impl_->walk_.done();
}

SearchResult FolderSearch::Take() {
    return impl_->walk_.Take();
}

}  // namespace Tarnivo::Files
