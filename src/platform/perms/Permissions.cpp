#include "platform/perms/Permissions.h"

#include <exception>
#include <utility>

#include "platform/log/Log.h"

namespace Tarnivo {

Permissions::Permissions() = default;

void Permissions::Deny(std::string name, PermissionDenial kind) {
    denied_.insert_or_assign(std::move(name), kind);
}

void Permissions::Grant(std::string name) {
    auto it = denied_.find(name);
    if (it != denied_.end()) denied_.erase(it);
}

bool Permissions::HasUserAuthorizedPermission(std::string_view name) const {
    return denied_.find(name) == denied_.end();
}

void Permissions::RequestUserPermission(std::string name) {
    auto it = denied_.find(name);
    const char* outcome = it == denied_.end()                             ? "granted"
                          : it->second == PermissionDenial::DeniedForGood ? "denied for good"
                                                                          : "denied";
    Log::Info("Permission " + name + " requested: " + outcome);
    requested_.push_back(std::move(name));
}

void Permissions::RequestUserPermissions(std::vector<std::string> names,
                                         PermissionCallbacks callbacks) {
    requested_.insert(requested_.end(), names.begin(), names.end());
    pending_.push_back({std::move(names), std::move(callbacks)});
}

void Permissions::Dispatch() {
    // Swapped out first, so that requests made by the callbacks queue for the next frame and the
    // list is never changed while it is walked.
    std::vector<Request> due;
    due.swap(pending_);
    for (const auto& request : due) {
        for (const auto& name : request.names) {
            auto it = denied_.find(name);
            const auto& handler = it == denied_.end() ? request.callbacks.PermissionGranted
                                  : it->second == PermissionDenial::DeniedForGood
                                      ? request.callbacks.PermissionDeniedAndDontAskAgain
                                      : request.callbacks.PermissionDenied;
            if (!handler) continue;
            // One failing handler must not swallow the answers still due.
            try {
                handler(name);
            } catch (const std::exception& e) {
                Log::Error("Permission callback for " + name + " failed: " + e.what());
            } catch (...) {
                Log::Error("Permission callback for " + name + " failed");
            }
        }
    }
}

std::vector<std::string> Permissions::Requested() const {
    return requested_;
}

}  // namespace Tarnivo
