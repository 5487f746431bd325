#include "platform/files/Files.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace Tarnivo {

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
        if (::link(temp.c_str(), path.c_str()) != 0) return failed("cannot name it " + path);
        ::unlink(temp.c_str());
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

}  // namespace Tarnivo
