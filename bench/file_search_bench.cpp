// The file browser's search against the usual tools on one tree: a generated tree of 200,000
// empty files in 10,000 folders (a ten-way tree four to five levels deep; folder names hold no
// digit, file names are file<N>.dat), searched for "*7*" by
//   - Files::SearchFolder(root, "*7*", true), in this process, the results kept as paths;
//   - GNU find ROOT -name '*7*';
//   - fd --glob --unrestricted --threads=1 '*7*' ROOT, and fd on its default threads,
// the tools writing to /dev/null. The cache is warmed first; every contender then runs several
// times in turns, and the median and the fastest time of each are printed with its result count
// (one more run of each tool through a pipe counts its lines). Every count must be the number of
// file names that hold a 7; a mismatch is reported. The goal: the browser's search takes at
// most find's time (median against median).
//
//   file_search_bench [--files N] [--folders M] [--runs R] [--keep DIR]
//
// The tree goes into a fresh folder under $TMPDIR (else /tmp) that is removed at exit; with
// --keep it goes into DIR and stays there, and a later run with the same sizes reuses it.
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
#include <optional>
#include <string>
#include <vector>

#include "filebrowser/FileSystem.h"

extern char** environ;

namespace Tarnivo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPattern = "*7*";
constexpr const char* kStampName = ".tarnivo-search-tree";  // no 7: never a result

volatile std::sig_atomic_t g_interrupted = 0;
void OnSignal(int) {
    g_interrupted = 1;
}

struct Options {
    long files = 200'000;
    long folders = 10'000;
    int runs = 7;
    std::optional<fs::path> keep;
};

[[noreturn]] void Usage(const char* message) {
    std::fprintf(stderr,
                 "%s\nusage: file_search_bench [--files N] [--folders M] [--runs R] [--keep DIR]\n",
                 message);
    std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(("missing value after " + a).c_str());
            return argv[++i];
        };
        auto number = [&](long min) {
            const std::string v = value();
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || n < min) Usage(("bad value for " + a).c_str());
            return n;
        };
        if (a == "--files") {
            o.files = number(0);
        } else if (a == "--folders") {
            o.folders = number(1);
        } else if (a == "--runs") {
            o.runs = int(number(1));
        } else if (a == "--keep") {
            o.keep = fs::absolute(value());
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

std::string StampText(const Options& o) {
    return "files " + std::to_string(o.files) + " folders " + std::to_string(o.folders) + "\n";
}

// Folder k (1..M) lies in folder (k - 1) / 10, folder 0 being the root; file j lies in folder
// j % (M + 1), so the root holds files too.
bool Generate(const fs::path& root, const Options& o) {
    std::printf("generating %ld files in %ld folders under %s\n", o.files, o.folders, root.c_str());
    std::vector<std::string> paths(size_t(o.folders) + 1);
    paths[0] = root.native();
    for (long k = 1; k <= o.folders; ++k) {
        paths[size_t(k)] = paths[size_t((k - 1) / 10)] + "/" + FolderName(k);
        if (::mkdir(paths[size_t(k)].c_str(), 0755) != 0) {
            std::fprintf(stderr, "\ncannot make %s: %s\n", paths[size_t(k)].c_str(),
                         std::strerror(errno));
            return false;
        }
        if (k % 1000 == 0 || k == o.folders) Progress("folders", k, o.folders);
        if (g_interrupted) return false;
    }
    std::printf("\n");
    const long step = std::max(1L, o.files / 20);
    for (long j = 0; j < o.files; ++j) {
        const std::string path = paths[size_t(j % (o.folders + 1))] + "/" + FileName(j);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            std::fprintf(stderr, "\ncannot make %s: %s\n", path.c_str(), std::strerror(errno));
            return false;
        }
        ::close(fd);
        if ((j + 1) % step == 0 || j + 1 == o.files) Progress("files", j + 1, o.files);
        if (g_interrupted) return false;
    }
    std::printf("\n");
    std::ofstream(root / kStampName) << StampText(o);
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

// Runs a program to its end with its output going to /dev/null, or counting the lines of its
// output when `lines` is given. Returns the wall time in seconds, or a negative number when it
// could not be run or failed.
double Run(const std::vector<std::string>& argv, long* lines = nullptr) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (lines) {
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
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

struct Contender {
    std::string name;
    std::vector<std::string> argv;  // empty: the browser's search in this process
    std::vector<double> seconds;
    long count = -1;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double TimeSearch(const fs::path& root, long* count) {
    const auto start = Clock::now();
    const Files::SearchResult r = Files::SearchFolder(root, kPattern, true);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (count) *count = long(r.files.size());
    return seconds;
}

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

int Main(int argc, char** argv) {
    const Options o = ParseOptions(argc, argv);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    // Where the tree goes, and whether it is removed at exit.
    fs::path scratch;  // removed at exit when not empty
    fs::path root;
    bool ready = false;
    if (o.keep) {
        root = *o.keep;
        std::error_code ec;
        if (fs::exists(root / kStampName, ec)) {
            std::ifstream in(root / kStampName);
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            if (text != StampText(o)) {
                std::fprintf(stderr, "%s holds a tree of other sizes (%s); remove it first\n",
                             root.c_str(), text.c_str());
                return 2;
            }
            ready = true;
            std::printf("reusing the tree in %s\n", root.c_str());
        } else if (fs::exists(root, ec) && !fs::is_empty(root, ec)) {
            std::fprintf(stderr, "%s is not empty and holds no tree of this program\n",
                         root.c_str());
            return 2;
        } else {
            fs::create_directories(root, ec);
        }
    } else {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarnivo-search-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::fprintf(stderr, "cannot make a folder from %s: %s\n", pattern.c_str(),
                         std::strerror(errno));
            return 1;
        }
        scratch = pattern;
        root = scratch / "tree";  // a name without a 7, unlike a random suffix
        fs::create_directory(root);
    }
    auto cleanUp = [&scratch] {
        if (scratch.empty()) return;
        std::printf("removing %s\n", scratch.c_str());
        std::error_code ec;
        fs::remove_all(scratch, ec);
        scratch.clear();
    };
    if (!ready && !Generate(root, o)) {
        cleanUp();
        return g_interrupted ? 130 : 1;
    }
    const long expected = ExpectedMatches(o.files);

    cpu_set_t cpus;
    const int cores = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 0;
    std::printf(
        "tree: %ld files in %ld folders, %s; %d core(s) for this process; pattern %s; "
        "%d runs each\n",
        o.files, o.folders, FileSystemName(root), cores, kPattern, o.runs);

    std::vector<Contender> contenders;
    contenders.push_back({"browser SearchFolder", {}, {}, -1});
    const std::optional<std::string> find = FindInPath("find");
    if (find) {
        contenders.push_back({"find -name", {*find, root.native(), "-name", kPattern}, {}, -1});
    } else {
        std::printf("find is not installed: skipped\n");
    }
    std::optional<std::string> fd = FindInPath("fdfind");
    if (!fd) fd = FindInPath("fd");
    if (fd) {
        contenders.push_back(
            {"fd --threads=1",
             {*fd, "--glob", "--unrestricted", "--threads=1", kPattern, root.native()},
             {},
             -1});
        contenders.push_back({"fd (default threads)",
                              {*fd, "--glob", "--unrestricted", kPattern, root.native()},
                              {},
                              -1});
    } else {
        std::printf("fd (fdfind) is not installed: skipped\n");
    }

    // Warm the cache and take the counts.
    for (Contender& c : contenders) {
        if (c.argv.empty()) {
            TimeSearch(root, &c.count);
        } else if (Run(c.argv, &c.count) < 0) {
            std::printf("%s failed; left out\n", c.name.c_str());
            c.count = -2;
        }
    }
    std::erase_if(contenders, [](const Contender& c) { return c.count == -2; });

    for (int run = 0; run < o.runs && !g_interrupted; ++run) {
        for (Contender& c : contenders) {
            const double s = c.argv.empty() ? TimeSearch(root, nullptr) : Run(c.argv);
            if (s >= 0) c.seconds.push_back(s);
        }
        std::printf("\r  run %d / %d", run + 1, o.runs);
        std::fflush(stdout);
    }
    std::printf("\n");
    if (g_interrupted) {
        cleanUp();
        return 130;
    }

    std::optional<double> findMedian;
    for (const Contender& c : contenders) {
        if (c.argv.size() > 1 && c.name.starts_with("find") && !c.seconds.empty()) {
            findMedian = Median(c.seconds);
        }
    }
    std::printf("\n%-22s %10s %10s %9s %10s\n", "", "median s", "fastest s", "results", "vs find");
    bool countsAgree = true;
    for (const Contender& c : contenders) {
        if (c.seconds.empty()) continue;
        const double m = Median(c.seconds);
        char ratio[32] = "";
        if (findMedian) std::snprintf(ratio, sizeof ratio, "%.2fx", m / *findMedian);
        std::printf("%-22s %10.4f %10.4f %9ld %10s\n", c.name.c_str(), m,
                    *std::min_element(c.seconds.begin(), c.seconds.end()), c.count, ratio);
        countsAgree = countsAgree && c.count == expected;
    }
    std::printf("expected results: %ld\n", expected);
    if (!countsAgree) std::printf("WARNING: the result counts do not agree\n");
    if (findMedian) {
        const double ratio = Median(contenders[0].seconds) / *findMedian;
        std::printf("goal \"browser search at most 1.0x find's time\": %s (%.2fx)\n",
                    ratio <= 1.0 ? "met" : "NOT met", ratio);
    } else {
        std::printf("goal \"browser search at most 1.0x find's time\": not checked (no find)\n");
    }
    cleanUp();
    return countsAgree ? 0 : 1;
}

}  // namespace
}  // namespace Tarnivo

int main(int argc, char** argv) {
    return Tarnivo::Main(argc, argv);
}
