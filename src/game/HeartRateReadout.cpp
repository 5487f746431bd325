/*
 * Polls the registered strap on each update and rewrites the label from scratch, so a lost strap
 * turns into "--" by the next one.
 */
#include "game/HeartRateReadout.h"

#include "rides/Ride.h"
#include "trainer/HeartRateLink.h"

namespace Tarnivo {

std::string HeartRateReadout::Format(std::optional<int> bpm) {
    bpm = HeartRateOrNone(bpm);
    return bpm ? std::to_string(*bpm) + " bpm" : std::string("--");
}

void HeartRateReadout::Update() {
    if (!label) return;
    const HeartRateLink* strap = HeartRateLink::Registered();
    label->text = Format(strap ? strap->Bpm() : std::nullopt);
}

}  // namespace Tarnivo
