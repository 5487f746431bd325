// Diamond: marks a course pick-up and whether it was counted in the current run. Data only; the
// rider's contact handler reads and sets it, the run controller clears it on a fresh run. It takes
// no steps of its own.
#pragma once

#include "platform/scene/Component.h"

namespace Tarnivo {

class Diamond : public Cloneable<Diamond> {
  public:
    // Counted in this run; cleared by GameController::ShowDiamonds.
    bool taken = false;
};

}  // namespace Tarnivo
