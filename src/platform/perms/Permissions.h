// The runtime-permission service: whether a named permission is granted, and requests whose
// answers arrive later, from the engine's per-frame Dispatch. A permission is granted unless
// configured denied (settings, tests) or put to the person by an answerer (the window's prompt,
// a ride script): such a permission starts not granted and a request asks "Allow NAME?", one
// permission at a time. Answers hold for the process only. Depends on the log only; never
// draws. Main thread only; a callback never runs inside the call that made the request.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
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

// The person's answer to "Allow NAME?": Allow, Deny (asked again next time), or Deny and don't
// ask again (every later request is denied for good without asking).
enum class PermissionAnswer { Grant, Deny, DenyForGood };

// "granted", "denied" or "denied for good", as the log writes them.
const char* PermissionAnswerText(PermissionAnswer answer);

// Puts questions to the person. Not owned by the service; remove it before it goes.
class PermissionAnswerer {
  public:
    virtual ~PermissionAnswerer() = default;
    // Whether this answerer puts `name` to the person; if so the permission starts not granted.
    virtual bool Asks(std::string_view name) const = 0;
    // Called from Dispatch once per frame while "Allow NAME?" waits on this answerer: the answer
    // by game time `now` (seconds), or nullopt while there is none yet. `shownAt` is the game
    // time the question was first put.
    virtual std::optional<PermissionAnswer> Answer(const std::string& name, double shownAt,
                                                   double now) = 0;
};

// The question waiting for an answer.
struct PermissionQuestion {
    std::string name;
    PermissionAnswerer* answerer = nullptr;
    double shownAt = 0;
};

class Permissions {
  public:
    // Every permission granted, no answerer.
    Permissions();

    // Configures the permission as denied; later answers and checks follow it without asking.
    void Deny(std::string name, PermissionDenial kind = PermissionDenial::Denied);
    // Configures the permission as granted (also over an earlier answer).
    void Grant(std::string name);

    // Answerers in the order added; the first that asks a name owns its questions.
    void AddAnswerer(PermissionAnswerer* answerer);
    // Also drops the question waiting on it (the request stays queued for another answerer).
    void RemoveAnswerer(PermissionAnswerer* answerer);

    // True when configured or answered granted, or when nothing configures or asks it.
    bool HasUserAuthorizedPermission(std::string_view name) const;

    // Asks for one permission without wanting the answer; logs an info line with the outcome,
    // or, when the permission is asked, that it is asking and later the answer.
    void RequestUserPermission(std::string name);
    // Asks for several; Dispatch later calls one handler per name, in this order.
    void RequestUserPermissions(std::vector<std::string> names, PermissionCallbacks callbacks);

    // Delivers the answers to the requests made before this call, oldest first, each decided by
    // the configuration at delivery. A permission that is asked waits for its answerer: it and
    // every request after it wait for a later Dispatch. `now` is the game time in seconds.
    // Requests made by the callbacks wait for the next Dispatch. A callback that throws is
    // logged as an error; the other answers are still delivered.
    void Dispatch(double now = 0);

    // The question waiting for an answer now, or null.
    const PermissionQuestion* Question() const { return question_ ? &*question_ : nullptr; }

    // Every name requested so far, by either request call, in order.
    std::vector<std::string> Requested() const;

  private:
    enum class Standing { Granted, Denied, DeniedForGood, Ask };
    struct Request {
        std::vector<std::string> names;
        PermissionCallbacks callbacks;
        std::size_t next = 0;  // names before it are answered
        bool single = false;   // RequestUserPermission: logged, no callbacks
    };

    Standing StandingOf(std::string_view name) const;
    PermissionAnswerer* AnswererFor(std::string_view name) const;
    void Deliver(const Request& request, const std::string& name, Standing standing);

    std::map<std::string, PermissionDenial, std::less<>> denied_;
    std::map<std::string, PermissionAnswer, std::less<>> answered_;
    std::vector<PermissionAnswerer*> answerers_;
    std::deque<Request> pending_;
    std::optional<PermissionQuestion> question_;
    std::vector<std::string> requested_;
};

}  // namespace Tarnivo
