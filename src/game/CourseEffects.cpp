#include "game/CourseEffects.h"

namespace Tarnivo {

void PlayPar::Start() {
    if (particle) particle->Play();
}

void CoinPlacer::Start() {
    counter = 0;
}

void CoinPlacer::Update() {
    counter = counter + 1;
    if (counter != period) return;
    counter = 0;
    if (!coin) return;
    GameObject& copy = scene().Instantiate(*coin);
    copy.transform().SetPosition(transform().position());
}

void RotateMe::Update() {
    // The same turn every frame: its quaternion is worked out once per value of `rotation`.
    if (rotation != turnFor_) {
        turnFor_ = rotation;
        turn_ = Quaternion::Euler(rotation);
    }
    transform().Rotate(turn_);
}

}  // namespace Tarnivo
