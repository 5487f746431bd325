// SectionFriction: the trainer's friction follows the course. A section that carries a friction
// level (Biom::friction) sets it as the rider enters the section (EnterBiom), and the section a
// run starts in sets its own when the run starts (the controller's run flag turning on): the
// first section for a fresh run; for a resumed one, the section the rider was in when the
// checkpoint it resumes at was passed (the first section when none was). Sections without a
// level change nothing. While a workout's step lasts (WorkoutPlayer) the step's level holds and
// sections set none; after its last step ApplySection gives the section the rider is in its
// level again. Sent through BikeManager::SetFriction, as every friction command; leaving
// the game puts the trainer back to level 0 there, as before. Depends on GameController::gameC.
#pragma once

#include "platform/scene/Engine.h"

namespace Tarnivo {

class Biom;
class BikeManager;
class WorkoutPlayer;

class SectionFriction : public Cloneable<SectionFriction, Behaviour> {
  public:
    BikeManager* bmanager = nullptr;         // required
    const WorkoutPlayer* workout = nullptr;  // optional: its steps hold the friction

    // The rider came into `section`.
    void Entered(const Biom& section);
    void Update() override;
    // The section the rider is in: the one last entered, or the one the run started in; null
    // before any run.
    const Biom* section() const { return current_; }
    // The section the rider is in sets its level now (a workout has ended).
    void ApplySection();

  private:
    void Apply(const Biom& section);
    const Biom* current_ = nullptr;            // the section last entered
    const Biom* checkpointSection_ = nullptr;  // the section of the checkpoint passed last
    int checkpointsSeen_ = 0;                  // the controller's respawn stores seen
    bool wasRunning_ = false;
};

}  // namespace Tarnivo
