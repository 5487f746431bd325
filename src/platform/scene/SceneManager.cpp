/*
 * Keeps one process-wide table of scene builders, sorted by name, and for each manager at most one
 * load request, which waits until TakePending collects it.
 */
#include "platform/scene/SceneManager.h"

#include <algorithm>
#include <map>
#include <utility>

#include "platform/log/Log.h"

namespace Tarnivo {

namespace {
std::map<std::string, SceneRegistry::Entry, std::less<>>& Registry() {
    // Built on first use, so builders registering from static initialisers in other source files
    // find it ready in whatever order those run.
    static std::map<std::string, SceneRegistry::Entry, std::less<>> registry;
    return registry;
}
}  // namespace

bool SceneRegistry::Register(std::string name, std::string description, SceneBuilder build) {
    auto& r = Registry();
    if (r.contains(name)) return false;
    std::string key = name;
    r.emplace(std::move(key), Entry{std::move(name), std::move(description), std::move(build)});
    return true;
}

const SceneRegistry::Entry* SceneRegistry::Find(std::string_view name) {
    auto& r = Registry();
    auto it = r.find(name);
    return it == r.end() ? nullptr : &it->second;
}

std::vector<const SceneRegistry::Entry*> SceneRegistry::All() {
    std::vector<const Entry*> out;
    for (auto& [name, entry] : Registry()) out.push_back(&entry);
    return out;
}

bool SceneManager::LoadScene(std::string_view name) {
    if (!SceneRegistry::Find(name)) {
        Log::Error("no scene named \"" + std::string(name) + "\"");
        return false;
    }
    // A later request replaces an earlier one that has not been taken yet; an unknown name leaves
    // the earlier one in place.
    pending_ = std::string(name);
    return true;
}

std::optional<std::string> SceneManager::TakePending() {
    return std::exchange(pending_, std::nullopt);
}

}  // namespace Tarnivo
