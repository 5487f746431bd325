// One run of the program: the engine with everything it is wired to (preferences, permissions,
// the ride script, the Bluetooth package, the trace), and the scene to run. The headless runner
// and the window both start from here.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/HeadlessRun.h"
#include "platform/scene/Engine.h"
#include "platform/script/RideScript.h"
#include "platform/script/ScriptedPermissions.h"
#include "platform/trace/TraceWriter.h"

namespace Tarnivo {

class Session {
  public:
    // Sets everything up and loads the scene. Null, with `error` set (a message for the user),
    // when the options, the ride script, the trace file or the scene are not usable.
    // `person`, when given, answers the permission questions the ride script does not (the
    // window's prompt); it must outlive the session.
    static std::unique_ptr<Session> Create(const RunOptions& options, std::unique_ptr<Clock> clock,
                                           std::string& error,
                                           PermissionAnswerer* person = nullptr);
    ~Session();

    Engine& engine() { return *engine_; }
    // The ride script's input, when a script was given (the engine's input source until a window
    // puts its own in front of it).
    ScriptedInput* scriptedInput() { return input_.get(); }
    const TraceWriter& trace() const { return trace_; }

  private:
    Session() = default;
    std::unique_ptr<ScriptedInput> input_;
    // Outlives the engine, whose permission service points at it.
    std::unique_ptr<ScriptedPermissions> permissionAnswers_;
    TraceWriter trace_;
    std::unique_ptr<Engine> engine_;
};

}  // namespace Tarnivo
