/*
 * Goes through one folder, without entering subfolders, and deletes each entry that passes the
 * checks on name, caller, process and file type in turn. Filesystem errors go into error codes:
 * one from the listing ends the loop, and paths already removed are still returned.
 */
#include "platform/files/TempFiles.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace Tarnivo {

std::vector<std::string> RemoveLeftoverTempFiles(const std::string& folder,
                                                 const std::function<bool(std::string_view)>& owns,
                                                 OwnTempFiles own) {
    namespace fs = std::filesystem;
    constexpr std::string_view kMark = ".tmp-";
    std::vector<std::string> removed;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The last mark counts: "a.tmp-1.tmp-22" gives the name "a.tmp-1" and PID 22.
        const std::size_t mark = name.rfind(kMark);
        if (mark == std::string::npos || mark == 0) continue;
        const std::string digits = name.substr(mark + kMark.size());
        // Nine digits at most keep the number within 999999999, so std::stol cannot throw and a
        // 32-bit pid_t holds it.
        if (digits.empty() || digits.size() > 9 ||
            digits.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        if (!owns(std::string_view(name).substr(0, mark))) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        // Signal 0 delivers nothing and only asks whether the process exists. A failure such as
        // EPERM still means it does, so ESRCH alone counts as gone.
        if (pid == ::getpid() ? own == OwnTempFiles::Keep : ::kill(pid, 0) == 0 || errno != ESRCH) {
            continue;
        }
        // Only a file of its own kind is taken for a leftover: never a folder or a device.
        std::error_code kindError;
        if (!fs::is_regular_file(fs::symlink_status(it->path(), kindError))) continue;
        std::error_code removeError;
        if (fs::remove(it->path(), removeError)) removed.push_back(it->path().string());
    }
    return removed;
}

}  // namespace Tarnivo
