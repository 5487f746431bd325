#include "platform/assets/Assets.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace Tarnivo {

std::string AssetPath(const std::string& relative) {
    namespace fs = std::filesystem;
    std::vector<fs::path> roots;
    if (const char* env = std::getenv("TARNIVO_ASSETS"); env && *env) roots.emplace_back(env);
    std::error_code ec;
#ifdef __EMSCRIPTEN__
    // The page's files hold them there (preloaded with the program).
    roots.emplace_back("/assets");
#endif
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        // Beside the executable, or up to three folders up (build/release/src/tarnivo).
        fs::path dir = exe.parent_path();
        for (int i = 0; i < 4 && !dir.empty(); ++i, dir = dir.parent_path()) {
            roots.push_back(dir / "assets");
            if (dir == dir.root_path()) break;
        }
    }
#ifdef TARNIVO_SOURCE_ASSETS
    roots.emplace_back(TARNIVO_SOURCE_ASSETS);
#endif
    for (const auto& root : roots) {
        if (fs::exists(root / relative, ec)) return (root / relative).string();
    }
    return roots.empty() ? relative : (roots.front() / relative).string();
}

}  // namespace Tarnivo
