#include "game/CourseEffects.h"

#include "game/Diamond.h"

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
    Spawn();
}

namespace {

bool Taken(const GameObject& copy) {
    if (!copy.activeSelf()) return true;
    const Diamond* mark = copy.GetComponent<Diamond>();
    return mark && mark->taken;
}

}  // namespace

std::vector<GameObject*> CoinPlacer::LiveCopies() const {
    std::vector<GameObject*> live;
    for (Transform* child : transform().children()) {
        GameObject& copy = child->gameObject();
        if (!copy.destroying() && !Taken(copy)) live.push_back(&copy);
    }
    return live;
}

void CoinPlacer::Spawn() {
    // Taken copies are never shown again (a fresh run brings back only the course's own
    // diamonds): they go now, or a long ride would keep every coin it ever collected.
    for (Transform* child : transform().children()) {
        GameObject& copy = child->gameObject();
        if (!copy.destroying() && Taken(copy)) scene().Destroy(copy);
    }
    if (maxLive <= 0) return;
    // Without a bound the copies pile up on one spot until the rider sweeps them all at once.
    std::vector<GameObject*> live = LiveCopies();
    const std::size_t keep = static_cast<std::size_t>(maxLive) - 1;
    for (std::size_t i = 0; i + keep < live.size(); ++i) scene().Destroy(*live[i]);

    GameObject& copy = scene().Instantiate(*coin, &transform());
    copy.transform().SetPositionAndRotation(transform().position(), coin->transform().rotation());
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
