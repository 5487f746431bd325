/*
 * Registers four trace fields, each as a callback that writes one JSON value when the trace runs
 * it. The callbacks capture nothing: each run asks for the current engine and collects the active
 * scene's traced behaviours afresh, so no pointer is kept from one scene to the next. With no
 * engine, no scene or no such behaviour, a field is written as null and not left out.
 */
#include "samples/SampleTrace.h"

#include "platform/gui/Gui.h"
#include "platform/scene/Engine.h"
#include "platform/trace/TraceWriter.h"
#include "samples/TracedSample.h"

namespace Tarnivo {

namespace {

std::vector<const TracedSample*> SamplesOf(Engine& engine) {
    std::vector<const TracedSample*> out;
    Scene* scene = engine.activeScene();
    if (!scene) return out;
    for (Behaviour* b : scene->behaviours()) {
        // The samples inherit Behaviour and TracedSample side by side, so only a run-time cast
        // gets from one to the other; it gives null for other behaviours.
        if (auto* s = dynamic_cast<const TracedSample*>(b)) out.push_back(s);
    }
    return out;
}

const char* KindName(GuiControl::Kind kind) {
    switch (kind) {
        case GuiControl::Kind::Button:
            return "button";
        case GuiControl::Kind::Label:
            return "label";
        case GuiControl::Kind::TextField:
            return "field";
        case GuiControl::Kind::TextArea:
            return "area";
        case GuiControl::Kind::Toggle:
            return "toggle";
        case GuiControl::Kind::Box:
            return "box";
        case GuiControl::Kind::ScrollView:
            return "scroll";
    }
    // Without a default label a compiler can warn about an unlisted Kind; such a value ends here.
    return "?";
}

}  // namespace

void AddSampleTraceFields(TraceWriter& trace) {
    trace.AddField("gui", [](JsonWriter& w) {
        Engine* engine = Engine::Current();
        // The samples only decide whether the field is filled; the controls come from the engine's
        // GUI.
        if (!engine || SamplesOf(*engine).empty()) {
            w.Null();
            return;
        }
        w.BeginArray();
        // [kind, text, x, y, width, height], then the icon's name and true for a toggle that is on
        // or the chosen cell of a grid, each only when it is there (an icon-less "on" row has "").
        for (const GuiControl& c : engine->gui().lastPass()) {
            w.BeginArray().Value(KindName(c.kind)).Value(c.text);
            w.Value(c.rect.x).Value(c.rect.y).Value(c.rect.width).Value(c.rect.height);
            // A plain row has six items, one with just an icon seven, and one that is on eight, so
            // true is at index 7 with or without an icon.
            if (!c.icon.empty() || c.on) w.Value(c.icon);
            if (c.on) w.Value(true);
            w.EndArray();
        }
        w.EndArray();
    });
    trace.AddField("colors", [](JsonWriter& w) {
        Engine* engine = Engine::Current();
        auto samples = engine ? SamplesOf(*engine) : std::vector<const TracedSample*>{};
        if (samples.empty()) {
            w.Null();
            return;
        }
        std::vector<std::pair<std::string, Color>> colors;
        // All samples append to one list, giving a single flat object in scene order.
        for (auto* s : samples) s->TraceColors(colors);
        w.BeginObject();
        for (auto& [name, c] : colors) {
            w.Key(name).BeginArray().Value(c.r).Value(c.g).Value(c.b).Value(c.a).EndArray();
        }
        w.EndObject();
    });
    trace.AddField("texts", [](JsonWriter& w) {
        Engine* engine = Engine::Current();
        auto samples = engine ? SamplesOf(*engine) : std::vector<const TracedSample*>{};
        if (samples.empty()) {
            w.Null();
            return;
        }
        std::vector<std::pair<std::string, std::string>> texts;
        for (auto* s : samples) s->TraceTexts(texts);
        w.BeginObject();
        for (auto& [name, text] : texts) w.Field(name, text);
        w.EndObject();
    });
    trace.AddField("console", [](JsonWriter& w) {
        Engine* engine = Engine::Current();
        const std::string* console = nullptr;
        if (engine) {
            for (auto* s : SamplesOf(*engine)) {
                // The first sample with a non-null console wins.
                if ((console = s->TraceConsole())) break;
            }
        }
        if (console) {
            w.Value(*console);
        } else {
            w.Null();
        }
    });
}

}  // namespace Tarnivo
