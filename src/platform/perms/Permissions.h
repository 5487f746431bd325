// The runtime-permission service: whether a named permission is granted, and requests whose
// answers arrive later, from the engine's per-frame Dispatch. On the desktop every permission is
// granted unless configured denied (settings, tests). Depends on the log only. Main thread only;
// a callback never runs inside the call that made the request.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Tarnivo {

// Handlers for the answers to a request, each called with one permission name. Empty ones are
// skipped.
struct PermissionCallbacks {
    std::function<void(const std::string&)> PermissionGranted, PermissionDenied,
        PermissionDeniedAndDontAskAgain;
};

// How a configured denial answers: Denied asks again next time, DeniedForGood is the user's
// "don't ask again".
enum class PermissionDenial { Denied, DeniedForGood };

class Permissions {
  public:
    // Every permission granted.
    Permissions();

    // Configures the permission as denied; later answers and checks follow it.
    void Deny(std::string name, PermissionDenial kind = PermissionDenial::Denied);
    // Configures the permission as granted again.
    void Grant(std::string name);

    // True unless the permission is configured denied.
    bool HasUserAuthorizedPermission(std::string_view name) const;

    // Asks for one permission without wanting the answer; logs an info line with the outcome.
    void RequestUserPermission(std::string name);
    // Asks for several; Dispatch later calls one handler per name, in this order.
    void RequestUserPermissions(std::vector<std::string> names, PermissionCallbacks callbacks);

    // Delivers the answers to every request made before this call, oldest first, each decided by
    // the configuration at delivery. Requests made by the callbacks wait for the next Dispatch.
    // A callback that throws is logged as an error; the other answers are still delivered.
    void Dispatch();

    // Every name requested so far, by either request call, in order.
    std::vector<std::string> Requested() const;

  private:
    struct Request {
        std::vector<std::string> names;
        PermissionCallbacks callbacks;
    };

    std::map<std::string, PermissionDenial, std::less<>> denied_;
    std::vector<Request> pending_;
    std::vector<std::string> requested_;
};

}  // namespace Tarnivo
