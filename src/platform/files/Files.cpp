#include "platform/files/Files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace Tarnivo {

namespace {

std::atomic<HardLinkCall>& HardLink() {
    static std::atomic<HardLinkCall> call{::link};
    return call;
}

// link() failed because the file system makes no hard links (FAT, some FUSE file systems, and the
// web's in-memory and IndexedDB files, which answer EMLINK), not because of the name: a temp file
// just made has one link and is no folder.
bool NoHardLinks(int err) {
    return err == EPERM || err == EMLINK || err == ENOSYS || err == EOPNOTSUPP || err == ENOTSUP;
}

}  // namespace

HardLinkCall SetHardLinkForTests(HardLinkCall call) {
    return HardLink().exchange(call ? call : ::link);
}

std::string UserDataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    std::string home;
    if (const char* env = std::getenv("HOME"); env && env[0]) {
        home = env;
    } else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) {
        home = user->pw_dir;
    } else {
        home = ".";
    }
    return home + "/.local/share";
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

FileText ReadUserFile(const std::string& path, std::size_t maxBytes) {
    FileText out;
    auto fail = [&out](ReadProblem problem, std::string reason) {
        out.bytes.clear();
        out.problem = problem;
        out.reason = std::move(reason);
        return std::move(out);
    };
    // Without O_NONBLOCK opening a pipe waits for a writer; the kind is then taken from the open
    // descriptor, so nothing can be swapped in between a look at the name and the read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) return fail(ReadProblem::Missing, std::strerror(err));
        // A socket, or a device without its driver, cannot be opened at all.
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            return fail(ReadProblem::NotAFile, "not a file");
        }
        return fail(ReadProblem::Failed, std::strerror(err));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) return fail(ReadProblem::Failed, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail(ReadProblem::NotAFile, "not a file");
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const auto tooLarge = [&] {
        return fail(ReadProblem::TooLarge, "larger than " + std::to_string(maxBytes) + " bytes");
    };
    if (st.st_size > 0 && std::uintmax_t(st.st_size) > maxBytes) return tooLarge();
    out.bytes.reserve(std::size_t(st.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(ReadProblem::Failed, std::strerror(errno));
        if (n == 0) break;
        // A file may grow while it is read: the bound holds for what is read, not the size seen.
        if (std::size_t(n) > maxBytes - out.bytes.size()) return tooLarge();
        out.bytes.append(buffer, std::size_t(n));
    }
    return out;
}

std::string WriteFileAtomically(const std::string& path, std::string_view bytes,
                                Existing existing) {
    const std::filesystem::path target(path);
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    const std::string temp = path + ".tmp-" + std::to_string(::getpid());
    auto failed = [&](const std::string& what) {
        const std::string text = what + ": " + std::strerror(errno);
        const int err = errno;
        ::unlink(temp.c_str());
        errno = err;
        return text;
    };

    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot create " + temp + ": " + std::strerror(errno);
    const bool written = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    const int err = errno;
    if (::close(fd) != 0 && written) return failed("cannot write " + temp);
    if (!written) {
        errno = err;
        return failed("cannot write " + temp);
    }
    if (existing == Existing::Keep) {
        // link() takes the name only if nobody has it, where rename() would replace the file.
        if (HardLink().load()(temp.c_str(), path.c_str()) == 0) {
            ::unlink(temp.c_str());
        } else if (!NoHardLinks(errno)) {
            return failed("cannot name it " + path);
        } else {
            // Without hard links the name is claimed first, by a file only this call can have
            // made, and the whole file renamed over that empty one: a file someone else made is
            // still never replaced, and the name never holds part of the new one.
            const int claim = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (claim < 0) return failed("cannot name it " + path);
            ::close(claim);
            if (::rename(temp.c_str(), path.c_str()) != 0) {
                const int renameError = errno;
                ::unlink(path.c_str());
                errno = renameError;
                return failed("cannot name it " + path);
            }
        }
    } else if (::rename(temp.c_str(), path.c_str()) != 0) {
        return failed("cannot name it " + path);
    }
    // The new name is on the disk once the folder is.
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

std::string WritableFolder(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return ec ? ec.message() : std::string(std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode)) return "it is not a folder";
    if (::access(path.c_str(), W_OK | X_OK) != 0) {
        return std::string("cannot write there: ") + std::strerror(errno);
    }
    return {};
}

}  // namespace Tarnivo
