/*
 * Writes the controller's speed to the label each frame once both are set.
 */
#include "game/SpeedReadout.h"

#include <algorithm>
#include <cmath>

#include "game/GameController.h"

namespace Tarnivo {

std::string SpeedReadout::Format(float metresPerSecond) {
    // 10.2 m/s is 36.72, shown as 37 km/h.
    const float kmh = std::max(0.0f, Kmh(metresPerSecond));
    return std::to_string(static_cast<long>(std::lround(kmh))) + " km/h";
}

void SpeedReadout::Update() {
    if (label && controller) label->text = Format(controller->speed);
}

}  // namespace Tarnivo
