#include "platform/scene/Engine.h"

#include <algorithm>

#include "platform/log/Log.h"

namespace Tarnivo {

namespace {
Engine* current = nullptr;
// Sums of frame times may land a hair short of a wait's end; that frame still counts.
constexpr double kWaitTolerance = 1e-9;
}  // namespace

Engine::Engine(std::unique_ptr<Clock> clock)
    : clock_(std::move(clock)),
      writer_(std::make_unique<InlineWriter>()),
      prefs_(std::make_unique<Prefs>("")),
      persistent_(std::make_unique<Scene>(*this, "DontDestroyOnLoad")) {
    current = this;
    persistent_->Start();
}

Engine::~Engine() {
    if (!ended_) {
        // No quit steps here, but every behaviour still gets its disabled and destroyed steps so
        // that it lets go of what it holds outside the scene.
        if (active_) active_->DestroyAll();
        persistent_->DestroyAll();
    }
    active_.reset();
    persistent_.reset();
    writer_->Flush();
    if (current == this) current = nullptr;
}

void Engine::SetPrefs(std::unique_ptr<Prefs> prefs) {
    prefs_ = std::move(prefs);
    prefs_->SetWriter(writer_.get());
}

void Engine::SetWriter(std::unique_ptr<BackgroundWriter> writer) {
    writer_->Flush();
    writer_ = std::move(writer);
    prefs_->SetWriter(writer_.get());
}

Engine* Engine::Current() {
    return current;
}

bool Engine::LoadSceneNow(std::string_view name) {
    const auto* entry = SceneRegistry::Find(name);
    if (!entry) {
        Log::Error("no scene named \"" + std::string(name) + "\"");
        return false;
    }
    LoadSceneNow(entry->name, entry->build);
    return true;
}

Scene& Engine::LoadSceneNow(std::string name, const SceneBuilder& build) {
    if (active_) {
        replacingScene_ = true;
        active_->DestroyAll();
        active_.reset();
        replacingScene_ = false;
    }
    active_ = std::make_unique<Scene>(*this, std::move(name));
    build(*active_);
    active_->Start();
    return *active_;
}

GameObject* Engine::Find(std::string_view name) {
    if (active_) {
        if (auto* go = active_->Find(name)) return go;
    }
    return persistent_->Find(name);
}

void Engine::RemoveObserver(FrameObserver* observer) {
    std::erase(observers_, observer);
}

void Engine::StepList::Insert(Behaviour& b) {
    auto at = std::upper_bound(items_.begin(), items_.end(), b.order_,
                               [](std::uint64_t order, Behaviour* x) { return order < x->order_; });
    // An insertion at or before the visited slot pushes that behaviour one place on. With cursor_
    // 2 and an insertion at 1 it moves to 3, and cursor_ follows, so it is not visited twice.
    if (walking_ && at - items_.begin() <= cursor_) ++cursor_;
    items_.insert(at, &b);
}

void Engine::StepList::Erase(Behaviour& b) {
    auto at = std::lower_bound(items_.begin(), items_.end(), b.order_,
                               [](Behaviour* x, std::uint64_t order) { return x->order_ < order; });
    if (at == items_.end() || *at != &b) return;
    // With cursor_ 2 and slot 2 erased, cursor_ drops to 1 and the loop's increment lands on 2
    // again, where the next behaviour now stands.
    if (walking_ && at - items_.begin() <= cursor_) --cursor_;
    items_.erase(at);
}

template <class F>
void Engine::StepList::Walk(F&& visit) {
    // There is one cursor per list, so a walk begun inside another visits nothing.
    if (walking_) return;
    walking_ = true;
    for (cursor_ = 0; cursor_ < static_cast<std::ptrdiff_t>(items_.size()); ++cursor_) {
        visit(*items_[cursor_]);
    }
    walking_ = false;
}

void Engine::Enlist(Behaviour& b, const Scene& scene) {
    // The persistent scene's behaviours come first, each scene's in the order they came.
    static std::uint64_t count = 0;
    // The top bit separates the scenes: the ninth addition gets order 9 in the persistent scene
    // but 2^63 + 9 elsewhere, after every persistent one.
    const std::uint64_t order =
        ++count | (&scene == persistent_.get() ? 0 : std::uint64_t(1) << 63);
    // Given once, so a behaviour that changes scene keeps its value and its Start is not put off.
    if (b.added_ == 0) b.added_ = ++lastAdded_;
    const std::uint8_t listed = b.listed_;
    // Cleared so that Relist sees every wanted list as a change and inserts afresh. Erase searches
    // by order_, hence the old value must stay until the erasures are done.
    b.listed_ = 0;
    // Taken out under the old order, put back under the new one.
    if (listed & kToStart) toStartList_.Erase(b);
    if (listed & kUpdate) updateList_.Erase(b);
    if (listed & kGui) guiList_.Erase(b);
    if (listed & kRoutines) routineList_.Erase(b);
    b.order_ = order;
    Relist(b);
}

void Engine::Sleep(Behaviour& b, std::int64_t frame) {
    if (b.wakeAt_ >= 0) Wake(b);
    const std::int64_t now = time_.frameCount();
    if (frame <= now + 1 || b.destroying_ || !b.enabledDelivered_) return;
    b.wakeAt_ = frame;
    b.sleptAt_ = now;
    sleepers_.emplace(frame, &b);
    Relist(b);
}

bool Engine::UpdatePassed(const Behaviour& b) const {
    if (updatesWalked_ != time_.frameCount()) return false;
    const Behaviour* at = updateList_.current();
    return !updateList_.walking() || (at && b.order_ < at->order_);
}

void Engine::Wake(Behaviour& b) {
    if (b.wakeAt_ < 0) return;
    const std::int64_t now = time_.frameCount();
    // Every frame since it fell asleep whose steps went past its place would have stepped it;
    // woken at its frame, that is all the frames before it.
    const std::int64_t through =
        b.wakeAt_ <= now ? b.wakeAt_ - 1 : (UpdatePassed(b) ? now : now - 1);
    b.missedUpdates_ += std::max<std::int64_t>(0, through - b.sleptAt_);
    for (auto [it, end] = sleepers_.equal_range(b.wakeAt_); it != end; ++it) {
        if (it->second == &b) {
            sleepers_.erase(it);
            break;
        }
    }
    b.wakeAt_ = -1;
    b.sleptAt_ = -1;
}

void Engine::Relist(Behaviour& b) {
    const bool on = !b.destroying_ && b.enabledDelivered_;
    // Disabled, deactivated or destroyed, it sleeps no more.
    if (!on && b.wakeAt_ >= 0) Wake(b);
    std::uint8_t want = 0;
    if (on && !b.started_) want |= kToStart;
    if (on && b.started_ && !b.noUpdate_ && b.wakeAt_ < 0) want |= kUpdate;
    if (on && b.started_ && !b.noGUI_) want |= kGui;
    if (!b.destroying_ && !b.routines_.empty()) want |= kRoutines;
    const std::uint8_t change = want ^ b.listed_;
    if (!change) return;
    b.listed_ = want;
    const std::pair<List, StepList*> lists[] = {{kToStart, &toStartList_},
                                                {kUpdate, &updateList_},
                                                {kGui, &guiList_},
                                                {kRoutines, &routineList_}};
    for (auto [bit, list] : lists) {
        if (!(change & bit)) continue;
        if (want & bit) {
            list->Insert(b);
        } else {
            list->Erase(b);
        }
    }
}

void Engine::Step() {
    if (ended_) return;

    // 1. Time and input: every behaviour of the frame sees the same values.
    time_.Advance(clock_->NextFrameTime());
    if (inputSource_) inputSource_->Poll(time_.time(), inputFrame_);
    input_.BeginFrame(inputFrame_);
    inputFrame_.ui.clear();

    // 2. Answers of the permission service, what the background writer finished (a failed save
    //    told), then the Bluetooth package's event dispatch.
    permissions_.Dispatch(time_.time());
    writer_->Deliver();
    if (deviceDispatch_) deviceDispatch_(time_.time());

    // 3. Pointer events and clicks on the user interface.
    DeliverUiEvents();

    // 4. Start steps of behaviours that have not had one, then the per-frame steps, in the order
    //    the behaviours were added.
    //    A behaviour added during the Start steps waits for the next frame's.
    const std::uint64_t addedBefore = lastAdded_;
    toStartList_.Walk([&](Behaviour& b) {
        if (b.added_ > addedBefore || b.started_ || !b.enabledDelivered_ || !b.isActiveAndEnabled())
            return;
        b.started_ = true;
        SafeStep(b, "Start", [&b] { b.Start(); });
        Relist(b);
    });
    // Behaviours whose sleep ends in this frame take their place in it again.
    while (!sleepers_.empty() && sleepers_.begin()->first <= time_.frameCount()) {
        Behaviour& b = *sleepers_.begin()->second;
        Wake(b);
        Relist(b);
    }
    updatesWalked_ = time_.frameCount();
    updateList_.Walk([&](Behaviour& b) {
        if (b.noUpdate_ || !b.started_ || !b.isActiveAndEnabled()) return;
        SafeStep(b, "Update", [&b] { b.Update(); });
        if (b.noUpdate_) Relist(b);
    });

    // 5. Routines whose wait has ended.
    ResumeRoutines();

    // 6. Physics and its contact steps.
    if (auto* s = persistent_->system()) s->Step(time_.deltaTime());
    if (active_) {
        if (auto* s = active_->system()) s->Step(time_.deltaTime());
    }

    // 7. The immediate-mode GUI pass, then drawing.
    gui_.BeginPass();
    guiList_.Walk([&](Behaviour& b) {
        if (b.noGUI_ || !b.started_ || !b.isActiveAndEnabled()) return;
        SafeStep(b, "OnGUI", [&b] { b.OnGUI(); });
        if (b.noGUI_) Relist(b);
    });
    gui_.EndPass();
    if (render_) render_(*this);

    for (auto* o : std::vector(observers_)) o->OnFrame(*this);
    EndOfFrame();
}

void Engine::DeliverUiEvents() {
    for (const auto& e : input_.uiEvents()) {
        if (e.kind == UiEvent::Kind::Type) {
            gui_.QueueTyping(e.target);
            continue;
        }
        GameObject* go = active_ ? active_->FindActive(e.target) : nullptr;
        if (!go) go = persistent_->FindActive(e.target);
        UiEventRouter* router = go ? uiRouter_ : nullptr;
        bool reached = false;
        switch (e.kind) {
            case UiEvent::Kind::Click:
                reached = router && router->Click(*go);
                // Not a retained button: an immediate-mode button may carry that caption.
                if (!reached) gui_.QueueClick(e.target);
                reached = true;
                break;
            case UiEvent::Kind::PointerDown:
                reached = router && router->PointerDown(*go);
                break;
            case UiEvent::Kind::PointerUp:
                reached = router && router->PointerUp(*go);
                break;
            case UiEvent::Kind::PointerRelease:
                reached = router && router->PointerRelease(*go);
                break;
            case UiEvent::Kind::Type:
                break;
        }
        if (!reached) Log::Warning("ui: no active element named \"" + e.target + "\"");
    }
}

void Engine::ResumeRoutines() {
    const double now = time_.time();
    const long long frame = time_.frameCount();
    routineList_.Walk([&](Behaviour& behaviour) {
        Behaviour* b = &behaviour;
        if (b->destroying_ || b->routines_.empty() || !b->gameObject().activeInHierarchy()) return;
        // Resuming may start routines (the vector grows): index, and take each handle afresh.
        b->resuming_ = true;
        for (std::size_t i = 0; i < b->routines_.size() && !b->stopRequested_; ++i) {
            auto h = b->routines_[i].handle();
            if (!h || h.done()) continue;
            auto& p = h.promise();
            // A routine suspended in this frame waits for a later one, even with its time reached.
            // The tolerance matters for sums: ten frames of 0.1 add up to just under 1.0, and a
            // wait until 1.0 still ends there.
            if (p.suspendedFrame >= frame || now + kWaitTolerance + p.wakeSlack < p.wakeAt)
                continue;
            h.resume();
            if (p.error) {
                auto error = std::exchange(p.error, nullptr);
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& ex) {
                    Lifecycle::ReportError(*b, "routine", ex.what());
                } catch (...) {
                    Lifecycle::ReportError(*b, "routine", "unknown exception");
                }
            }
        }
        b->resuming_ = false;
        // A stop asked for during a resume is carried out here, once no routine of this behaviour
        // is being resumed.
        if (std::exchange(b->stopRequested_, false)) {
            b->routines_.clear();
        } else {
            std::erase_if(b->routines_, [](const Routine& r) { return r.done(); });
        }
        if (b->routines_.empty()) Relist(*b);
    });
}

void Engine::EndOfFrame() {
    persistent_->FlushDestroyed();
    if (active_) active_->FlushDestroyed();
    // TakePending runs even when quitting, which drops the request instead of loading a scene only
    // to destroy it.
    if (auto pending = sceneManager_.TakePending(); pending && !quitRequested_) {
        LoadSceneNow(*pending);
    }
    if (quitRequested_) Shutdown();
}

void Engine::Shutdown() {
    if (ended_) return;
    quitRequested_ = true;
    std::vector<Behaviour*> all = persistent_->behaviours();
    if (active_) all.insert(all.end(), active_->behaviours().begin(), active_->behaviours().end());
    for (auto* b : all) {
        if (b->awoken_ && !b->destroying_) {
            SafeStep(*b, "OnApplicationQuit", [b] { b->OnApplicationQuit(); });
        }
    }
    if (active_) active_->DestroyAll();
    persistent_->DestroyAll();
    // The program ends after this: what is still to be written (the ride of a run quit in) is.
    writer_->Flush();
    ended_ = true;
    for (auto* o : std::vector(observers_)) o->OnQuit(*this);
}

}  // namespace Tarnivo
