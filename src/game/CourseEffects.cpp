#include "game/CourseEffects.h"

#include <algorithm>

#include "game/Diamond.h"

namespace Tarnivo {

void PlayPar::Start() {
    if (particle) particle->Play();
}

void CoinPlacer::Start() {
    counter = 0;
}

void CoinPlacer::Update() {
    counter = counter + 1 + static_cast<std::int32_t>(TakeMissedUpdates());
    if (counter == period) {
        counter = 0;
        if (coin) Spawn();
    }
    // Nothing happens before the next copy is due: the frames until then cost nothing.
    if (period > counter + 1) SleepUntil(engine().time().frameCount() + (period - counter));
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
    GameObject* reused = nullptr;
    if (live.size() > keep && Reusable(*live[live.size() - keep - 1])) {
        reused = live[live.size() - keep - 1];
    }
    for (std::size_t i = 0; i + keep < live.size(); ++i) {
        if (live[i] != reused) scene().Destroy(*live[i]);
    }
    if (reused) {
        reused->transform().SetAsLastSibling();
        reused->transform().SetPositionAndRotation(transform().position(),
                                                   coin->transform().rotation());
        if (auto* spin = reused->GetComponent<RotateMe>()) spin->Restart();
        return;
    }
    GameObject& copy = scene().Instantiate(*coin, &transform());
    copy.transform().SetPositionAndRotation(transform().position(), coin->transform().rotation());
}

bool CoinPlacer::Reusable(const GameObject& copy) const {
    if (!rider || !(Vector3::Distance(rider->position(), transform().position()) > reuseBeyond)) {
        return false;
    }
    // What a copy of the template would differ in: whether it is active and taken, its size, its
    // spin, what it holds.
    if (!coin->activeSelf() || Taken(*coin) || copy.tag != coin->tag || copy.name != coin->name ||
        !copy.transform().children().empty() || !coin->transform().children().empty() ||
        copy.transform().localScale() != coin->transform().localScale() ||
        copy.components().size() != coin->components().size()) {
        return false;
    }
    const RotateMe* spin = copy.GetComponent<RotateMe>();
    const RotateMe* model = coin->GetComponent<RotateMe>();
    if (!spin || !model) return !spin && !model;
    if (copy.GetComponents<RotateMe>().size() != 1) return false;
    return spin->enabled() == model->enabled() && spin->rotation == model->rotation &&
           spin->isActiveAndEnabled();
}

void RotateMe::OnEnable() {
    if (pass_) return;
    if (SpinPass* pass = SpinPass::Of(scene(), true)) pass->Add(*this);
}

void RotateMe::Restart() {
    if (pass_) pass_->Restart(*this);
}

void RotateMe::OnDisable() {
    if (pass_) pass_->Remove(*this);
}

void RotateMe::OnDestroy() {
    if (pass_) pass_->Remove(*this);
}

// A scene freed without its destroyed steps (tests) frees its objects in any order.
RotateMe::~RotateMe() {
    if (pass_) pass_->Remove(*this);
}

namespace {

// The scenes' passes: a handful at most (the persistent scene and the active one).
// Never freed: a pass may outlive static destruction in an engine that is itself static.
std::vector<SpinPass*>& Passes() {
    static auto* passes = new std::vector<SpinPass*>;
    return *passes;
}

}  // namespace

SpinPass::~SpinPass() {
    Release();
}

SpinPass* SpinPass::Of(Scene& scene, bool make) {
    for (SpinPass* p : Passes()) {
        if (&p->scene() == &scene && !p->gameObject().destroying()) return p;
    }
    // A scene being torn down makes no new pass.
    if (!make || !scene.live()) return nullptr;
    GameObject& host = scene.CreateGameObject("spin pass");
    auto& pass = host.AddComponent<SpinPass>();
    pass.registered_ = true;
    Passes().push_back(&pass);
    return &pass;
}

void SpinPass::Add(RotateMe& r) {
    // A RotateMe enabled for the first time (a spawner's copy) waits for the next frame, as a
    // new behaviour waits for its first step; one enabled again turns in the next pass.
    const std::int64_t frame = engine().time().frameCount();
    Transform::Spin spin;
    spin.ticks = &ticks_;
    spin.applied = ticks_;
    spin.unfolds = &unfolded_;
    const auto* before = spins_.data();
    spins_.push_back({&r.transform(), &r, spin, r.spunBefore_ ? frame : frame + 1, false, false});
    if (spins_.data() != before) Rebind(0);
    Entry& e = spins_.back();
    e.attached = e.transform->StartSpinning(e.spin);
    if (!e.attached) {
        e.spin.deferred = false;
        ++seconds_;
    }
    e.due = static_cast<std::int32_t>(due_.size());
    due_.push_back(static_cast<std::int32_t>(spins_.size() - 1));
    r.entry_ = spins_.size() - 1;
    r.pass_ = this;
    r.spunBefore_ = true;
}

void SpinPass::Remove(RotateMe& r) {
    const auto leave = [this](std::size_t i) {
        Entry& e = spins_[i];
        if (e.attached) e.transform->StopSpinning();
        if (!e.attached) --seconds_;
        if (e.due >= 0) due_[static_cast<std::size_t>(e.due)] = -1;
    };
    if (seconds_ == 0) {
        // One entry an object: the order of entries changes no turn, the last one takes the
        // place of the one that leaves.
        const std::size_t i = r.entry_;
        leave(i);
        if (i + 1 != spins_.size()) {
            spins_[i] = spins_.back();
            Entry& moved = spins_[i];
            moved.owner->entry_ = i;
            if (moved.attached) moved.transform->MoveSpin(moved.spin);
            if (moved.due >= 0) due_[static_cast<std::size_t>(moved.due)] = std::int32_t(i);
        }
        spins_.pop_back();
    } else {
        // In order: two turns of one object do not commute.
        for (std::size_t i = 0; i < spins_.size();) {
            if (spins_[i].owner != &r) {
                ++i;
                continue;
            }
            leave(i);
            spins_.erase(spins_.begin() + static_cast<std::ptrdiff_t>(i));
            Rebind(i);
        }
        Redue();
    }
    r.pass_ = nullptr;
}

void SpinPass::Restart(RotateMe& r) {
    Entry& e = spins_[r.entry_];
    e.from = engine().time().frameCount() + 1;
    e.fixed = false;
    e.spin.applied = std::max(e.spin.applied, ticks_);
    if (e.due < 0) {
        e.due = static_cast<std::int32_t>(due_.size());
        due_.push_back(static_cast<std::int32_t>(r.entry_));
    }
}

void SpinPass::Rebind(std::size_t first) {
    for (std::size_t i = first; i < spins_.size(); ++i) {
        spins_[i].owner->entry_ = i;
        if (spins_[i].attached) spins_[i].transform->MoveSpin(spins_[i].spin);
    }
}

void SpinPass::Redue() {
    due_.clear();
    for (std::size_t i = 0; i < spins_.size(); ++i) {
        Entry& e = spins_[i];
        const bool resting = e.fixed && e.spin.deferred;
        e.due = resting ? -1 : static_cast<std::int32_t>(due_.size());
        if (!resting) due_.push_back(static_cast<std::int32_t>(i));
    }
}

void SpinPass::Update() {
    ++ticks_;
    const std::int64_t frame = engine().time().frameCount();
    if (seenUnfolded_ != unfolded_) {
        seenUnfolded_ = unfolded_;
        Redue();
    }
    // Entries with nothing more to do for the ticks to come leave the list as it is walked.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < due_.size(); ++k) {
        const std::int32_t i = due_[k];
        if (i < 0) continue;
        Entry& e = spins_[static_cast<std::size_t>(i)];
        Transform::Spin& s = e.spin;
        bool stays = true;
        if (frame < e.from) {  // this tick is not one of its turns
            s.applied = ticks_;
        } else {
            if (!e.fixed) {
                e.fixed = true;
                s.turn = Quaternion::Euler(e.owner->rotation);
            }
            if (s.deferred) {
                stays = false;  // worked in when read
            } else {
                if (!e.transform->gameObject().destroying()) e.transform->Rotate(s.turn);
                s.applied = ticks_;
            }
        }
        e.due = stays ? static_cast<std::int32_t>(kept) : -1;
        if (stays) due_[kept++] = i;
    }
    due_.resize(kept);
}

void SpinPass::OnDestroy() {
    Release();
}

void SpinPass::Release() {
    for (Entry& e : spins_) {
        if (e.attached) e.transform->StopSpinning();
        e.owner->pass_ = nullptr;
    }
    spins_.clear();
    due_.clear();
    seconds_ = 0;
    if (registered_) {
        std::erase(Passes(), this);
        registered_ = false;
    }
}

}  // namespace Tarnivo
