/*
 * Works out where a permission stands from three sources in turn: a configured denial, an earlier
 * answer, then whether an answerer asks the name. Requests are only queued here, and Dispatch
 * settles them from the front, name by name, with at most one question open at a time. An answer
 * is stored before its handler runs, so that later checks and requests already see it.
 */
#include "platform/perms/Permissions.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/log/Log.h"

namespace Tarnivo {

const char* PermissionAnswerText(PermissionAnswer answer) {
    switch (answer) {
        case PermissionAnswer::Grant:
            return "granted";
        case PermissionAnswer::Deny:
            return "denied";
        case PermissionAnswer::DenyForGood:
            return "denied for good";
    }
    return "denied";
}

Permissions::Permissions() = default;

// The erase comes first because the name is moved into the map afterwards.
void Permissions::Deny(std::string name, PermissionDenial kind) {
    answered_.erase(name);
    denied_.insert_or_assign(std::move(name), kind);
}

// Kept as an answer, which StandingOf finds before it considers an answerer, so nobody is asked.
// The denial has to go, since it would be looked up first and win.
void Permissions::Grant(std::string name) {
    auto it = denied_.find(name);
    if (it != denied_.end()) denied_.erase(it);
    answered_.insert_or_assign(std::move(name), PermissionAnswer::Grant);
}

void Permissions::AddAnswerer(PermissionAnswerer* answerer) {
    if (answerer && std::find(answerers_.begin(), answerers_.end(), answerer) == answerers_.end()) {
        answerers_.push_back(answerer);
    }
}

// Dropping the question keeps Dispatch from calling through the removed pointer. The next Dispatch
// decides the name anew: another answerer gets it with a fresh start time, and if none asks it, an
// unanswered name counts as granted.
void Permissions::RemoveAnswerer(PermissionAnswerer* answerer) {
    std::erase(answerers_, answerer);
    if (question_ && question_->answerer == answerer) question_.reset();
}

PermissionAnswerer* Permissions::AnswererFor(std::string_view name) const {
    for (PermissionAnswerer* a : answerers_) {
        if (a->Asks(name)) return a;
    }
    return nullptr;
}

Permissions::Standing Permissions::StandingOf(std::string_view name) const {
    // A configured denial is the person's standing answer: it is never asked.
    if (auto it = denied_.find(name); it != denied_.end()) {
        return it->second == PermissionDenial::DeniedForGood ? Standing::DeniedForGood
                                                             : Standing::Denied;
    }
    // Needed in two cases below: after a plain denial the name is Ask with an answerer and Denied
    // without one; never answered, it is Ask or Granted.
    const bool asked = AnswererFor(name) != nullptr;
    if (auto it = answered_.find(name); it != answered_.end()) {
        switch (it->second) {
            case PermissionAnswer::Grant:
                return Standing::Granted;
            case PermissionAnswer::DenyForGood:
                return Standing::DeniedForGood;
            // A plain denial is asked again, as long as someone can answer.
            case PermissionAnswer::Deny:
                return asked ? Standing::Ask : Standing::Denied;
        }
    }
    return asked ? Standing::Ask : Standing::Granted;
}

// Ask counts as not granted, so this stays false while the question is open.
bool Permissions::HasUserAuthorizedPermission(std::string_view name) const {
    return StandingOf(name) == Standing::Granted;
}

void Permissions::RequestUserPermission(std::string name) {
    const Standing standing = StandingOf(name);
    const char* outcome = standing == Standing::Granted         ? "granted"
                          : standing == Standing::DeniedForGood ? "denied for good"
                          : standing == Standing::Denied        ? "denied"
                                                                : "asking";
    Log::Info("Permission " + name + " requested: " + outcome);
    requested_.push_back(name);
    // Nobody waits for the answer, but the person still sees the question.
    if (standing == Standing::Ask) pending_.push_back({{std::move(name)}, {}, 0, true});
}

// The names are copied to the record before the move empties them. No standing is read yet;
// Dispatch does that for each name when its turn comes.
void Permissions::RequestUserPermissions(std::vector<std::string> names,
                                         PermissionCallbacks callbacks) {
    requested_.insert(requested_.end(), names.begin(), names.end());
    pending_.push_back({std::move(names), std::move(callbacks)});
}

// Expects a settled standing: Ask would fall through to the denied handler, so Dispatch resolves
// it first.
void Permissions::Deliver(const Request& request, const std::string& name, Standing standing) {
    if (request.single) return;
    const auto& handler = standing == Standing::Granted ? request.callbacks.PermissionGranted
                          : standing == Standing::DeniedForGood
                              ? request.callbacks.PermissionDeniedAndDontAskAgain
                              : request.callbacks.PermissionDenied;
    if (!handler) return;
    // One failing handler must not swallow the answers still due.
    try {
        handler(name);
    } catch (const std::exception& e) {
        Log::Error("Permission callback for " + name + " failed: " + e.what());
    } catch (...) {
        Log::Error("Permission callback for " + name + " failed");
    }
}

void Permissions::Dispatch(double now) {
    // Only the requests queued before this call: those the callbacks make wait for the next
    // frame. A deque keeps the front request in place while callbacks append.
    std::size_t due = pending_.size();
    // With two requests queued and a callback adding a third, two are handled and the third stays.
    while (due > 0) {
        Request& request = pending_.front();
        while (request.next < request.names.size()) {
            const std::string name = request.names[request.next];
            Standing standing = StandingOf(name);
            if (standing == Standing::Ask) {
                // A question already open for this name is kept, so shownAt remains the time it
                // was first put.
                if (!question_ || question_->name != name) {
                    question_ = PermissionQuestion{name, AnswererFor(name), now};
                }
                auto answer = question_->answerer->Answer(name, question_->shownAt, now);
                // One question at a time, in request order: everything behind it waits.
                if (!answer) return;
                question_.reset();
                // The standing is then taken from the answer itself, because StandingOf would turn
                // a plain denial straight back into Ask.
                answered_.insert_or_assign(name, *answer);
                Log::Info("Permission " + name + " answered: " + PermissionAnswerText(*answer));
                standing = *answer == PermissionAnswer::Grant         ? Standing::Granted
                           : *answer == PermissionAnswer::DenyForGood ? Standing::DeniedForGood
                                                                      : Standing::Denied;
            }
            ++request.next;
            Deliver(request, name, standing);
        }
        pending_.pop_front();
        --due;
    }
}

std::vector<std::string> Permissions::Requested() const {
    return requested_;
}

}  // namespace Tarnivo
