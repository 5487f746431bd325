/*
 * Answers permission questions from one queue per name, whose `next` moves on only when an answer
 * is given, so an answer that is not yet due stays at the front for later calls.
 */
#include "platform/script/ScriptedPermissions.h"

#include "platform/log/Log.h"

namespace Tarnivo {

ScriptedPermissions::ScriptedPermissions(
    std::map<std::string, std::vector<RideScript::PermissionAnswerAt>> answers) {
    for (auto& [name, list] : answers) queues_[name].answers = std::move(list);
}

bool ScriptedPermissions::Asks(std::string_view name) const {
    return queues_.find(name) != queues_.end();
}

std::optional<PermissionAnswer> ScriptedPermissions::Answer(const std::string& name, double shownAt,
                                                            double now) {
    auto it = queues_.find(name);
    if (it == queues_.end()) return std::nullopt;
    Queue& q = it->second;
    // `shownAt` tells one question from the next, so a later question about the same name warns
    // again.
    if (q.next >= q.answers.size()) {
        // A run that stalls on a question nobody answers says so once, not every frame.
        if (q.warnedFor != shownAt) {
            q.warnedFor = shownAt;
            Log::Warning("Permission " + name +
                         " is asked, but the ride script has no answer left for it");
        }
        return std::nullopt;
    }
    const RideScript::PermissionAnswerAt& a = q.answers[q.next];
    if (a.t > now) return std::nullopt;
    ++q.next;
    return a.answer;
}

}  // namespace Tarnivo
