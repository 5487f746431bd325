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
    transform().Rotate(rotation);
}

}  // namespace Tarnivo
