// The file browser's search against the usual tools, on generated trees of 20,000, 200,000 and
// 1,000,000 empty files (a folder for every 20 files, in a ten-way tree; folder names hold no
// digit, file names are file<N>.dat), searched for "*7*" by
//   - the walk alone: Files::SearchFolder(root, "*7*", true) in this process;
//   - the demo scene: the browser of the FileBrowser scene in an engine in this process, headless
//     as the program runs it (the search awaited in the frame of the click), timed from the frame
//     in which "search" is clicked to the end of the first frame that shows the result;
//   - the program: `tarnivo scene FileBrowser --headless` started in the tree on a ride script
//     that types "7" and clicks "search", its wall time less that of the same run on a script that
//     only types (so what is left is what the person waits for, the search and its result drawn,
//     and what the program's exit adds for it); its peak memory less that run's;
//   - GNU find ROOT -name '*7*';
//   - fd --glob --unrestricted --threads=1 '*7*' ROOT, and fd on its default threads,
// the tools writing to /dev/null. The cache is warmed first; every contender then runs several
// times in turns, and the median and the fastest time of each are printed with its result count
// (a counting run of each tool through a pipe, of the program through its trace) and its peak
// memory (one more run, under GNU time). Every count must be the number of file names that hold a
// 7; a mismatch is reported. Beside them: the memory the browser's store of found files holds, per
// result beyond the name. The goals: the program's search at most 0.8x find's time (median against
// median), and at most 100 bytes per result beyond the name.
//
//   file_search_bench [--files N[,N...]] [--runs R] [--keep DIR] [--tarnivo PATH]
//
// Each tree goes into a fresh folder under $TMPDIR (else /tmp) that is removed when its size is
// done; with --keep it goes into DIR/files-N and stays there, and a later run reuses it. The
// program is the `tarnivo` of the build the benchmark belongs to unless --tarnivo names another
// (an older build, to compare); without one that program part is left out.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "filebrowser/FileSystem.h"
#include "filebrowser/testFileBrowser.h"
#include "platform/log/Log.h"
#include "platform/scene/Engine.h"

extern char** environ;

namespace Tarnivo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPattern = "*7*";
constexpr const char* kTerm = "7";                          // what a person types: searched as *7*
constexpr const char* kStampName = ".tarnivo-search-tree";  // no 7: never a result
constexpr long kFilesPerFolder = 20;

volatile std::sig_atomic_t g_interrupted = 0;
void OnSignal(int) {
    g_interrupted = 1;
}

struct Options {
    std::vector<long> files{20'000, 200'000, 1'000'000};
    int runs = 5;
    std::optional<fs::path> keep;
    std::optional<fs::path> tarnivo;
};

[[noreturn]] void Usage(const char* message) {
    std::fprintf(stderr,
                 "%s\nusage: file_search_bench [--files N[,N...]] [--runs R] [--keep DIR] "
                 "[--tarnivo PATH]\n",
                 message);
    std::exit(2);
}

long Number(const std::string& v, long min, const std::string& option) {
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || n < min) Usage(("bad value for " + option).c_str());
    return n;
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(("missing value after " + a).c_str());
            return argv[++i];
        };
        if (a == "--files") {
            o.files.clear();
            const std::string list = value();
            for (size_t start = 0; start <= list.size();) {
                const size_t comma = std::min(list.find(',', start), list.size());
                o.files.push_back(Number(list.substr(start, comma - start), 1, a));
                start = comma + 1;
            }
        } else if (a == "--runs") {
            o.runs = int(Number(value(), 1, a));
        } else if (a == "--keep") {
            o.keep = fs::absolute(value());
        } else if (a == "--tarnivo") {
            o.tarnivo = fs::absolute(value());
        } else if (a == "--help" || a == "-h") {
            Usage("Times the file browser's search against find and fd.");
        } else {
            Usage(("unknown option " + a).c_str());
        }
    }
    return o;
}

// A folder's name from its number, in letters only, so that no folder matches "*7*".
std::string FolderName(long n) {
    std::string s = "dir_";
    do {
        s.push_back(char('a' + n % 26));
        n /= 26;
    } while (n > 0);
    return s;
}

std::string FileName(long n) {
    return "file" + std::to_string(n) + ".dat";
}

long ExpectedMatches(long files) {
    long n = 0;
    for (long i = 0; i < files; ++i) n += FileName(i).find('7') != std::string::npos;
    return n;
}

void Progress(const char* what, long done, long total) {
    std::printf("\r  %s: %ld / %ld (%ld%%)   ", what, done, total,
                total ? done * 100 / total : 100);
    std::fflush(stdout);
}

long FoldersFor(long files) {
    return std::max(1L, files / kFilesPerFolder);
}

std::string StampText(long files) {
    return "files " + std::to_string(files) + " folders " + std::to_string(FoldersFor(files)) +
           "\n";
}

// Folder k (1..M) lies in folder (k - 1) / 10, folder 0 being the root; file j lies in folder
// j % (M + 1), so the root holds files too.
bool Generate(const fs::path& root, long files) {
    const long folders = FoldersFor(files);
    std::printf("generating %ld files in %ld folders under %s\n", files, folders, root.c_str());
    std::vector<std::string> paths(size_t(folders) + 1);
    paths[0] = root.native();
    for (long k = 1; k <= folders; ++k) {
        paths[size_t(k)] = paths[size_t((k - 1) / 10)] + "/" + FolderName(k);
        if (::mkdir(paths[size_t(k)].c_str(), 0755) != 0) {
            std::fprintf(stderr, "\ncannot make %s: %s\n", paths[size_t(k)].c_str(),
                         std::strerror(errno));
            return false;
        }
        if (k % 1000 == 0 || k == folders) Progress("folders", k, folders);
        if (g_interrupted) return false;
    }
    std::printf("\n");
    const long step = std::max(1L, files / 20);
    for (long j = 0; j < files; ++j) {
        const std::string path = paths[size_t(j % (folders + 1))] + "/" + FileName(j);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::fprintf(stderr, "\ncannot make %s: %s\n", path.c_str(), std::strerror(errno));
            return false;
        }
        ::close(fd);
        if ((j + 1) % step == 0 || j + 1 == files) Progress("files", j + 1, files);
        if (g_interrupted) return false;
    }
    std::printf("\n");
    std::ofstream(root / kStampName) << StampText(files);
    return true;
}

std::optional<std::string> FindInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// Runs a program to its end in `cwd` (unless empty) with its output going to /dev/null, or
// counting the lines of its output when `lines` is given. Returns the wall time in seconds, or a
// negative number when it could not be run or failed.
double Run(const std::vector<std::string>& argv, const fs::path& cwd = {}, long* lines = nullptr) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    int pipeFds[2] = {-1, -1};
    if (lines) {
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (lines) {
        ::close(pipeFds[1]);
        *lines = 0;
        char buffer[1 << 16];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
            if (n < 0) {
                if (errno == EINTR) continue;
                break;
            }
            *lines += std::count(buffer, buffer + n, '\n');
        }
        ::close(pipeFds[0]);
    }
    if (spawned != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// The peak resident memory of a program run to its end, in KB, as GNU time reports it (the peak
// of a child this process started itself would start at this process's own, which a spawned
// child's exec keeps); -1 without time or when the run fails.
long PeakKb(const std::optional<std::string>& time, const std::vector<std::string>& argv,
            const fs::path& cwd, const fs::path& out) {
    if (!time) return -1;
    std::vector<std::string> timed{*time, "-f", "%M", "-o", out.native()};
    timed.insert(timed.end(), argv.begin(), argv.end());
    if (Run(timed, cwd) < 0) return -1;
    std::ifstream in(out);
    long kb = -1;
    in >> kb;
    return in ? kb : -1;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// What the store of found files holds, measured by the store.
struct StoreSize {
    size_t bytes = 0;
    size_t nameBytes = 0;
    size_t count = 0;
};

double TimeWalk(const fs::path& root, long* count, StoreSize* store) {
    const auto start = Clock::now();
    const Files::SearchResult r = Files::SearchFolder(root, kPattern, true);
    const double seconds = Seconds(start);
    if (count) *count = long(r.files.size());
    if (store) *store = {r.files.bytesHeld(), r.files.fileNameBytes(), r.files.size()};
    return seconds;
}

// The demo scene's browser in a headless engine, started in `root`: from the frame in which
// "search" is clicked (the term typed into the field in the same frame) to the end of the next
// frame, the first to draw the result.
double TimeScene(const fs::path& root, long* count) {
    Engine engine(std::make_unique<FixedClock>(1.0 / 60.0));
    engine.SetAwaitsBackgroundWork(true);
    testFileBrowser* demo = nullptr;
    engine.LoadSceneNow("FileBrowser", [&](Scene& s) {
        demo = &s.CreateGameObject("FileBrowser").AddComponent<testFileBrowser>();
        demo->skins = GuiSkin::BuiltIn();
        demo->fb.setDirectory(root.string());
    });
    engine.Step();
    engine.Step();
    engine.gui().QueueTyping(kTerm);
    engine.gui().QueueClick("search");
    const auto start = Clock::now();
    engine.Step();
    engine.Step();
    const double seconds = Seconds(start);
    if (demo->fb.isSearching.load()) return -1;
    if (count) *count = long(demo->fb.fileList()->size());
    return seconds;
}

// The `files` count of the last trace row but the quit row, or -1.
long TraceFileCount(const fs::path& trace) {
    std::ifstream in(trace);
    long count = -1;
    for (std::string line; std::getline(in, line);) {
        if (line.find("\"quit\":true") != std::string::npos) continue;
        const std::string key = "\"files\":\"";
        const size_t at = line.find(key);
        if (at != std::string::npos) count = std::atol(line.c_str() + at + key.size());
    }
    return count;
}

struct Contender {
    enum class Kind { Walk, Scene, Program, Tool };
    std::string name;
    Kind kind = Kind::Tool;
    std::vector<std::string> argv;  // a tool's command; for the program, the searching run
    std::vector<std::string> base;  // the program's run that does not search
    std::vector<double> seconds;
    std::vector<double> baseSeconds;
    long peakKb = -1, basePeakKb = -1;
    long count = -1;

    Contender(std::string n, Kind k, std::vector<std::string> command = {})
        : name(std::move(n)), kind(k), argv(std::move(command)) {}
};

const char* FileSystemName(const fs::path& p) {
    struct statfs s;
    if (::statfs(p.c_str(), &s) != 0) return "unknown";
    switch (static_cast<unsigned long>(s.f_type)) {
        case 0xEF53:
            return "ext2/3/4";
        case 0x01021994:
            return "tmpfs";
        case 0x9123683E:
            return "btrfs";
        case 0x58465342:
            return "xfs";
        case 0x794C7630:
            return "overlayfs";
        case 0x2FC12FC1:
            return "zfs";
        default:
            return "other";
    }
}

// The program of this build: ../src/tarnivo beside the bench/ folder this runs from.
std::optional<fs::path> OwnTarnivo() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    const fs::path p = self.parent_path().parent_path() / "src" / "tarnivo";
    if (::access(p.c_str(), X_OK) != 0) return std::nullopt;
    return p;
}

// One size: the tree made (or reused), every contender timed. False when a count disagrees.
bool Bench(const Options& o, long files, const std::optional<fs::path>& tarnivo, bool& goalsMet) {
    fs::path scratch;  // removed at the end when not empty
    fs::path root;
    bool ready = false;
    if (o.keep) {
        root = *o.keep / ("files-" + std::to_string(files));
        std::error_code ec;
        if (fs::exists(root / kStampName, ec)) {
            std::ifstream in(root / kStampName);
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            if (text != StampText(files)) {
                std::fprintf(stderr, "%s holds a tree of other sizes (%s); remove it first\n",
                             root.c_str(), text.c_str());
                return false;
            }
            ready = true;
            std::printf("reusing the tree in %s\n", root.c_str());
        } else if (fs::exists(root, ec) && !fs::is_empty(root, ec)) {
            std::fprintf(stderr, "%s is not empty and holds no tree of this program\n",
                         root.c_str());
            return false;
        } else {
            fs::create_directories(root, ec);
        }
    } else {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarnivo-search-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::fprintf(stderr, "cannot make a folder from %s: %s\n", pattern.c_str(),
                         std::strerror(errno));
            return false;
        }
        scratch = pattern;
        root = scratch / "tree";  // a name without a 7, unlike a random suffix
        fs::create_directory(root);
    }
    // The program's scripts, preferences and trace, outside the tree.
    std::string workPattern = (fs::temp_directory_path() / "tarnivo-search-run-XXXXXX").string();
    if (!::mkdtemp(workPattern.data())) return false;
    const fs::path work = workPattern;
    struct CleanUp {
        fs::path scratch, work;
        ~CleanUp() {
            std::error_code ec;
            if (!scratch.empty()) {
                std::printf("removing %s\n", scratch.c_str());
                fs::remove_all(scratch, ec);
            }
            fs::remove_all(work, ec);
        }
    } cleanUp{scratch, work};
    if (!ready && !Generate(root, files)) return false;
    const long expected = ExpectedMatches(files);

    cpu_set_t cpus;
    const int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    std::printf(
        "\ntree: %ld files in %ld folders, %s; %d core(s) for this process; pattern %s; "
        "%d runs each\n",
        files, FoldersFor(files), FileSystemName(root), cores, kPattern, o.runs);

    std::vector<Contender> contenders;
    contenders.emplace_back("browser walk", Contender::Kind::Walk);
    contenders.emplace_back("browser demo scene", Contender::Kind::Scene);
    if (tarnivo) {
        std::ofstream(work / "search.json")
            << R"({"input": {"click": [[0.1, "search"]], "type": [[0.1, ")" << kTerm << R"("]]}})";
        std::ofstream(work / "type.json")
            << R"({"input": {"type": [[0.1, ")" << kTerm << R"("]]}})";
        auto command = [&](const char* script) {
            return std::vector<std::string>{tarnivo->native(), "scene",
                                            "FileBrowser",     "--headless",
                                            "--frames",        "12",
                                            "--prefs",         (work / "prefs.json").native(),
                                            "--rides",         (work / "rides").native(),
                                            "--ride",          (work / script).native()};
        };
        Contender program("tarnivo (the program)", Contender::Kind::Program);
        program.argv = command("search.json");
        program.base = command("type.json");
        contenders.push_back(std::move(program));
    }
    const std::optional<std::string> find = FindInPath("find");
    if (find) {
        contenders.push_back(
            {"find -name", Contender::Kind::Tool, {*find, root.native(), "-name", kPattern}});
    } else {
        std::printf("find is not installed: skipped\n");
    }
    std::optional<std::string> fd = FindInPath("fdfind");
    if (!fd) fd = FindInPath("fd");
    if (fd) {
        contenders.push_back(
            {"fd --threads=1",
             Contender::Kind::Tool,
             {*fd, "--glob", "--unrestricted", "--threads=1", kPattern, root.native()}});
        contenders.push_back({"fd (default threads)",
                              Contender::Kind::Tool,
                              {*fd, "--glob", "--unrestricted", kPattern, root.native()}});
    } else {
        std::printf("fd (fdfind) is not installed: skipped\n");
    }

    // Warm the cache and take the counts and the peak memory.
    const std::optional<std::string> time = FindInPath("time");
    if (!time) std::printf("GNU time is not installed: no peak memory\n");
    StoreSize store;
    for (Contender& c : contenders) {
        bool ok = true;
        switch (c.kind) {
            case Contender::Kind::Walk:
                TimeWalk(root, &c.count, &store);
                break;
            case Contender::Kind::Scene:
                ok = TimeScene(root, &c.count) >= 0;
                break;
            case Contender::Kind::Program: {
                std::vector<std::string> traced = c.argv;
                traced.insert(traced.end(), {"--trace", (work / "trace.jsonl").native()});
                ok = Run(traced, root) >= 0 && Run(c.base, root) >= 0;
                c.count = TraceFileCount(work / "trace.jsonl");
                c.peakKb = PeakKb(time, c.argv, root, work / "peak");
                c.basePeakKb = PeakKb(time, c.base, root, work / "peak");
                break;
            }
            case Contender::Kind::Tool:
                ok = Run(c.argv, {}, &c.count) >= 0;
                c.peakKb = PeakKb(time, c.argv, {}, work / "peak");
                break;
        }
        if (!ok) {
            std::printf("%s failed; left out\n", c.name.c_str());
            c.count = -2;
        }
    }
    std::erase_if(contenders, [](const Contender& c) { return c.count == -2; });

    for (int run = 0; run < o.runs && !g_interrupted; ++run) {
        for (Contender& c : contenders) {
            switch (c.kind) {
                case Contender::Kind::Walk:
                    c.seconds.push_back(TimeWalk(root, nullptr, nullptr));
                    break;
                case Contender::Kind::Scene:
                    if (const double s = TimeScene(root, nullptr); s >= 0) c.seconds.push_back(s);
                    break;
                case Contender::Kind::Program: {
                    const double base = Run(c.base, root);
                    const double m = Run(c.argv, root);
                    if (base >= 0 && m >= 0) {
                        c.baseSeconds.push_back(base);
                        c.seconds.push_back(m);
                    }
                    break;
                }
                case Contender::Kind::Tool:
                    if (const double m = Run(c.argv); m >= 0) c.seconds.push_back(m);
                    break;
            }
        }
        std::printf("\r  run %d / %d", run + 1, o.runs);
        std::fflush(stdout);
    }
    std::printf("\n");
    if (g_interrupted) return false;

    // What the program spends on the search: its runs less the runs that only type.
    auto spent = [](const Contender& c) {
        const double m = Median(c.seconds);
        return c.kind == Contender::Kind::Program ? m - Median(c.baseSeconds) : m;
    };
    std::optional<double> findMedian;
    for (const Contender& c : contenders) {
        if (c.kind == Contender::Kind::Tool && c.name.starts_with("find") && !c.seconds.empty()) {
            findMedian = Median(c.seconds);
        }
    }
    std::printf("\n%-22s %10s %10s %9s %8s %10s\n", "", "median s", "fastest s", "results",
                "vs find", "peak KB");
    bool countsAgree = true;
    const Contender* program = nullptr;
    for (const Contender& c : contenders) {
        if (c.seconds.empty()) continue;
        const double m = spent(c);
        char ratio[32] = "";
        if (findMedian) std::snprintf(ratio, sizeof ratio, "%.2fx", m / *findMedian);
        char peak[48] = "";
        if (c.kind == Contender::Kind::Program) {
            program = &c;
            if (c.peakKb >= 0 && c.basePeakKb >= 0) {
                std::snprintf(peak, sizeof peak, "%ld (+%ld)", c.peakKb, c.peakKb - c.basePeakKb);
            }
        } else if (c.kind == Contender::Kind::Tool && c.peakKb >= 0) {
            std::snprintf(peak, sizeof peak, "%ld", c.peakKb);
        }
        double fastest = *std::min_element(c.seconds.begin(), c.seconds.end());
        if (c.kind == Contender::Kind::Program) {
            fastest -= *std::min_element(c.baseSeconds.begin(), c.baseSeconds.end());
        }
        std::printf("%-22s %10.4f %10.4f %9ld %8s %10s\n", c.name.c_str(), m, fastest, c.count,
                    ratio, peak);
        countsAgree = countsAgree && c.count == expected;
    }
    std::printf("expected results: %ld\n", expected);
    if (program) {
        std::printf(
            "the program: %.4f s with the search, %.4f s without (medians); peak memory %ld KB "
            "with the search, %ld KB without\n",
            Median(program->seconds), Median(program->baseSeconds), program->peakKb,
            program->basePeakKb);
    }
    if (!countsAgree) std::printf("WARNING: the result counts do not agree\n");

    const double perResult =
        store.count ? double(store.bytes - store.nameBytes) / double(store.count) : 0;
    std::printf(
        "store of found files: %zu bytes for %zu results, %zu of them the names: %.1f bytes a "
        "result beyond its name\n",
        store.bytes, store.count, store.nameBytes, perResult);
    if (program && program->count > 0 && program->peakKb >= 0 && program->basePeakKb >= 0) {
        std::printf(
            "the program's peak memory for the search: %.1f bytes a result (its name included)\n",
            double(program->peakKb - program->basePeakKb) * 1024.0 / double(program->count));
    }
    const bool memoryMet = perResult <= 100;
    std::printf("goal \"at most 100 bytes a result beyond its name\": %s (%.1f)\n",
                memoryMet ? "met" : "NOT met", perResult);
    goalsMet = goalsMet && memoryMet;
    if (findMedian && program) {
        const double ratio = spent(*program) / *findMedian;
        std::printf("goal \"the program's search at most 0.8x find's time\": %s (%.2fx)\n",
                    ratio <= 0.8 ? "met" : "NOT met", ratio);
        goalsMet = goalsMet && ratio <= 0.8;
    } else {
        std::printf("goal \"the program's search at most 0.8x find's time\": not checked (no %s)\n",
                    findMedian ? "tarnivo" : "find");
    }
    return countsAgree;
}

int Main(int argc, char** argv) {
    const Options o = ParseOptions(argc, argv);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    Log::SetConsole(false);
    const std::optional<fs::path> tarnivo = o.tarnivo ? o.tarnivo : OwnTarnivo();
    if (tarnivo) {
        std::printf("the program: %s\n", tarnivo->c_str());
    } else {
        std::printf(
            "no tarnivo beside this benchmark (--tarnivo names one): the program left out\n");
    }
    bool countsAgree = true, goalsMet = true;
    for (long files : o.files) {
        countsAgree = Bench(o, files, tarnivo, goalsMet) && countsAgree;
        if (g_interrupted) return 130;
    }
    std::printf("\n%s\n", goalsMet ? "every goal met" : "a goal is NOT met");
    return countsAgree ? 0 : 1;
}

}  // namespace
}  // namespace Tarnivo

int main(int argc, char** argv) {
    return Tarnivo::Main(argc, argv);
}
