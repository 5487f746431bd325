// WorkoutPlayer: a workout ridden over the course. Its clock runs with the run: a fresh run starts
// it from its first step, a resumed run goes on where the last run ended, and it waits while the
// run is paused or over. Each step sets the trainer's friction as it begins (through
// BikeManager::SetFriction, as every friction command), over the course's sections: the sections
// set none while a step lasts. After the last step the section the rider is in sets its friction
// again, and the course's sections go on as without a workout. Each step's beginning is told to
// `stepBegins` (the ride marks a lap there). The run view shows the step's name and time left and
// the step after it. Without a workout (none given) it does nothing.
// Depends on GameController::gameC, BikeManager and SectionFriction.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "game/WorkoutFile.h"
#include "platform/scene/Engine.h"
#include "platform/ui/Widgets.h"

namespace Tarnivo {

class BikeManager;
class SectionFriction;

class WorkoutPlayer : public Cloneable<WorkoutPlayer, Behaviour> {
  public:
    BikeManager* bmanager = nullptr;      // required
    SectionFriction* sections = nullptr;  // takes the friction back after the last step
    Text* stepLabel = nullptr;            // "Warm-up  1:05" (optional)
    Text* nextLabel = nullptr;            // "Next: Climb" (optional)
    std::optional<WorkoutSpec> workout;
    // Called as each step begins, with the step (its index in the workout).
    std::function<void(int step, const std::string& name)> stepBegins;

    // The player of the running game scene, or null (the trace).
    static inline WorkoutPlayer* current = nullptr;
    ~WorkoutPlayer() override;

    void Start() override;
    void Update() override;

    // A step is in progress: the course's sections leave the friction to it.
    bool holdsFriction() const { return workout && step_ >= 0 && step_ < StepCount(); }
    // The step in progress; none before the workout's first run and after its last step.
    std::optional<int> step() const;
    // Seconds left of the step in progress (0 without one).
    double remaining() const;
    // The workout's clock: seconds of run time since its first step began.
    double clock() const { return clock_; }

    // "1:05": whole seconds left, rounded up, as minutes and seconds.
    static std::string ClockText(double seconds);

  private:
    int StepCount() const { return workout ? int(workout->steps.size()) : 0; }
    double StepEnd(int step) const;  // the clock when `step` ends
    void Begin(int step);
    void ShowLabels();

    double clock_ = 0;
    int step_ = -1;  // -1: not begun; StepCount(): done
    bool wasRunning_ = false;
};

}  // namespace Tarnivo
