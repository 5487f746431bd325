/*
 * Moves a workout's clock on by frame time and begins each step whose start the clock has reached.
 * The step index goes from -1 (not begun) through the steps to StepCount() (done), and Begin makes
 * each of these moves: it sends the friction, then tells `stepBegins`. The labels are rebuilt from
 * that state at the end of each Update.
 */
#include "game/WorkoutPlayer.h"

#include <cmath>
#include <cstdio>

#include "game/GameController.h"
#include "game/SectionFriction.h"
#include "platform/log/Log.h"
#include "trainer/BikeManager.h"

namespace Tarnivo {

// Clears the pointer only if it is still this player's, so one started since stays registered.
WorkoutPlayer::~WorkoutPlayer() {
    if (current == this) current = nullptr;
}

void WorkoutPlayer::Start() {
    current = this;
    ShowLabels();
}

std::optional<int> WorkoutPlayer::step() const {
    if (!holdsFriction()) return std::nullopt;
    return step_;
}

// Counts from the workout's beginning and includes `step` itself: with steps of 60 and 90 s, step
// 0 ends at 60 and step 1 at 150.
double WorkoutPlayer::StepEnd(int step) const {
    double end = 0;
    for (int i = 0; i <= step && i < StepCount(); ++i)
        end += workout->steps[std::size_t(i)].seconds;
    return end;
}

double WorkoutPlayer::remaining() const {
    if (!holdsFriction()) return 0;
    return std::max(0.0, StepEnd(step_) - clock_);
}

// 64.2 s rounds up to 65 and reads "1:05". Minutes are not carried into hours, so 3600 s reads
// "60:00".
std::string WorkoutPlayer::ClockText(double seconds) {
    const long long whole = static_cast<long long>(std::ceil(std::max(0.0, seconds)));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

void WorkoutPlayer::Update() {
    if (!workout) return;
    const GameController* controller = GameController::gameC;
    const bool running = controller && controller->game;
    if (running && !wasRunning_ && !controller->lastRunResumed()) {
        // A fresh run rides the workout from its start; a resumed one goes on with it.
        clock_ = 0;
        step_ = -1;
    }
    // Follows the run flag and not the pause, so coming out of a pause does not restart the
    // workout.
    wasRunning_ = running;
    if (running && !controller->paused) {
        if (step_ < 0) {
            // The frame that begins the first step adds no time, so the clock starts from 0.
            Begin(0);
        } else if (step_ < StepCount()) {
            clock_ += engine().time().deltaTime();
        }
        // A frame longer than a step passes through it: every step begins, in order.
        while (step_ < StepCount() && clock_ >= StepEnd(step_)) Begin(step_ + 1);
    }
    ShowLabels();
}

void WorkoutPlayer::Begin(int step) {
    // Set before ApplySection below: holdsFriction() must already be false, or the section's level
    // would be held back.
    step_ = step;
    if (step_ >= StepCount()) {
        Log::Info("workout done: " + workout->name);
        if (sections) sections->ApplySection();
        return;
    }
    const WorkoutStep& s = workout->steps[std::size_t(step_)];
    Log::Info("workout step " + std::to_string(step_ + 1) + ": " + s.name + ", level " +
              std::to_string(s.friction));
    if (bmanager) bmanager->SetFriction(s.friction);
    if (stepBegins) stepBegins(step_, s.name);
}

void WorkoutPlayer::ShowLabels() {
    if (!workout) {
        if (stepLabel) stepLabel->text.clear();
        if (nextLabel) nextLabel->text.clear();
        return;
    }
    // Before the first step begins it is shown with its full length, as remaining() is 0 then.
    const int shown = std::max(step_, 0);
    std::string now, next;
    if (shown >= StepCount()) {
        now = workout->name + " done";
    } else {
        const WorkoutStep& s = workout->steps[std::size_t(shown)];
        now = s.name + "  " + ClockText(step_ < 0 ? s.seconds : remaining());
        next = shown + 1 < StepCount() ? "Next: " + workout->steps[std::size_t(shown + 1)].name
                                       : "Next: the course";
    }
    if (stepLabel) stepLabel->text = now;
    if (nextLabel) nextLabel->text = next;
}

}  // namespace Tarnivo
