// The ride script's "permissions" section as the person who answers "Allow NAME?": each name it
// lists starts not granted, and each question about it takes that name's next answer, given at
// the answer's time or, when the question comes later, as soon as it is shown. Headless runs and
// tests; never draws. Main thread only (the permission service's Dispatch).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/perms/Permissions.h"
#include "platform/script/RideScript.h"

namespace Tarnivo {

class ScriptedPermissions final : public PermissionAnswerer {
  public:
    explicit ScriptedPermissions(
        std::map<std::string, std::vector<RideScript::PermissionAnswerAt>> answers);

    bool Asks(std::string_view name) const override;
    std::optional<PermissionAnswer> Answer(const std::string& name, double shownAt,
                                           double now) override;

  private:
    struct Queue {
        std::vector<RideScript::PermissionAnswerAt> answers;
        std::size_t next = 0;
        double warnedFor = -1;  // the question already warned about as unanswerable
    };
    std::map<std::string, Queue, std::less<>> queues_;
};

}  // namespace Tarnivo
