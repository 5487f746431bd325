/*
 * Turns key presses into friction commands, then refreshes the label from the manager, in a run or
 * not.
 */
#include "game/ResistanceKeys.h"

#include <algorithm>

#include "game/GameController.h"
#include "game/WorkoutFile.h"
#include "platform/log/Log.h"
#include "trainer/BikeManager.h"

namespace Tarnivo {

std::string ResistanceKeys::LevelText(std::int32_t level) {
    return "Level " + std::to_string(level);
}

void ResistanceKeys::Update() {
    if (!bmanager) return;
    const GameController* controller = GameController::gameC;
    if (controller && controller->game && !controller->paused) {
        const Input& input = engine().input();
        const int step =
            (input.GetKeyDown(Key::Plus) ? 1 : 0) - (input.GetKeyDown(Key::Minus) ? 1 : 0);
        const std::int32_t level = bmanager->frictionLevel();
        // At level 0, Minus gives -1, clamped back to 0, so nothing is sent or logged. Both keys
        // in one frame cancel out.
        const std::int32_t wanted = std::clamp(level + step, 0, kMaxFrictionLevel);
        if (wanted != level) {
            bmanager->SetFriction(wanted);
            Log::Info("friction level " + std::to_string(wanted) + " by hand");
        }
    }
    // Read again, after any command above.
    if (label) label->text = LevelText(bmanager->frictionLevel());
}

}  // namespace Tarnivo
