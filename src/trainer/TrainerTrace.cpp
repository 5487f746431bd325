/*
 * Adds the "link", "bridge" and "hr" fields to the trace, each as a callback that writes one JSON
 * value. The callbacks capture nothing and look their source up whenever they run, so a link or
 * scene that comes or goes between writes leaves no stale pointer behind. A source that is absent
 * is written as null.
 */
#include "trainer/TrainerTrace.h"

#include "platform/trace/TraceWriter.h"
#include "trainer/BikeManager.h"
#include "trainer/HeartRateLink.h"

namespace Tarnivo {

namespace {

// Searches the active scene's behaviours by dynamic type and returns the first match; null without
// an engine, an active scene or a match.
BikeManager* FindBridge() {
    Engine* engine = Engine::Current();
    if (!engine || !engine->activeScene()) return nullptr;
    for (auto* b : engine->activeScene()->behaviours()) {
        if (auto* bridge = dynamic_cast<BikeManager*>(b)) return bridge;
    }
    return nullptr;
}

// A null object counts as inactive, so a button that is not set is traced as false.
bool ActiveObject(const GameObject* go) {
    return go && go->activeSelf();
}

// The menu's label of the radio the trainer link is on; empty in a scene without one.
std::string RadioLabel() {
    Engine* engine = Engine::Current();
    const GameObject* go =
        engine && engine->activeScene() ? engine->activeScene()->Find("radioLabel") : nullptr;
    const Text* label = go ? go->GetComponent<Text>() : nullptr;
    return label ? label->text : std::string();
}

}  // namespace

void AddTrainerTraceFields(TraceWriter& trace) {
    trace.AddField("link", [](JsonWriter& w) {
        const BLEServices* s = BLEServices::Registered();
        if (!s) {
            w.Null();
            return;
        }
        w.BeginObject()
            .Field("comments", s->comments)
            .Field("connectedOn", s->connectedOn)
            .Field("speed", s->speed)
            .Field("speedGet", s->speedGetValue())
            .Field("smoothSpeed", s->SmoothSpeed())
            .Field("batteryLavel", s->batteryLavel)
            .Field("batteryLavelI", s->batteryLavelI)
            .Field("vibrationOn", s->vibrationOn)
            .Field("frictionNO", s->frictionNO)
            .Key("kind");
        // The chain above ends with an open key, so exactly one value has to follow before
        // EndObject: the kind's text, or null when there is none.
        if (auto kind = s->Kind()) {
            w.Value(BLEServices::KindText(*kind));
        } else {
            w.Null();
        }
        w.EndObject();
    });
    trace.AddField("bridge", [](JsonWriter& w) {
        const BikeManager* b = FindBridge();
        if (!b) {
            w.Null();
            return;
        }
        w.BeginObject()
            .Field("deviceSpeed", b->deviceSpeed)
            .Field("menuText", b->menuText ? b->menuText->text : std::string())
            .Field("OkFirst", b->okFirst())
            .Field("playButton", ActiveObject(b->playButton))
            .Field("ConnectButtonObject", ActiveObject(b->ConnectButtonObject))
            .Field("radio", RadioLabel())
            .EndObject();
    });
    trace.AddField("hr", [](JsonWriter& w) {
        const HeartRateLink* h = HeartRateLink::Registered();
        // No registered link, no connected strap and a stale or contactless reading all end as
        // null. The test is on the optional, not the number, so a rate of 0 would be written as 0.
        const std::optional<int> bpm = h ? h->Bpm() : std::nullopt;
        if (bpm) {
            w.Value(*bpm);
        } else {
            w.Null();
        }
    });
}

}  // namespace Tarnivo
