/*
 * Registers seven named callbacks with the trace writer, each turning one piece of live game or
 * menu state into a single JSON value. The callbacks capture nothing: each looks up its static
 * pointer or the current engine when it is called, so registration can come before those objects
 * exist and holds no pointer to them. Where that lookup fails, the callback writes one null and
 * returns; otherwise it opens an object and closes it on its only other way out. A new field must
 * keep this balance, as an unmatched key or bracket would spoil the output around it.
 */
#include "game/GameTrace.h"

#include "game/GameController.h"
#include "game/WorkoutPlayer.h"
#include "menu/CoursePicker.h"
#include "menu/DataSave.h"
#include "menu/MenuManager.h"
#include "menu/RidesPage.h"
#include "platform/trace/TraceWriter.h"

namespace Tarnivo {

namespace {

void WriteVector(JsonWriter& w, const Vector3& v) {
    w.BeginArray().Value(v.x).Value(v.y).Value(v.z).EndArray();
}

// The key goes out before the label is tested, so an unset label still appears as a null and the
// set of keys stays the same.
void WriteLabel(JsonWriter& w, const char* key, const Text* label) {
    w.Key(key);
    if (label) {
        w.Value(label->text);
    } else {
        w.Null();
    }
}

}  // namespace

void AddGameTraceFields(TraceWriter& trace) {
    trace.AddField("run", [](JsonWriter& w) {
        const GameController* c = GameController::gameC;
        if (!c) {
            w.Null();
            return;
        }
        // The object stays open past this chain because the position and angles below are nested
        // arrays that need a key and then a value of their own. A player at x 1, y 2, z 3 gives
        // "pos" as [1,2,3].
        w.BeginObject()
            .Field("game", c->game)
            .Field("restart", c->restart)
            .Field("endPoint", c->endPoint)
            .Field("paused", c->paused)
            .Field("btspeed", c->btspeed)
            .Field("bspeedStarted", c->bspeedStarted)
            .Field("speed", c->speed)
            .Field("score", c->score)
            .Field("degree", c->degree)
            .Field("wheel", c->lastWheel());
        w.Key("pos");
        if (c->player) {
            WriteVector(w, c->player->transform().position());
        } else {
            w.Null();
        }
        w.Key("euler");
        if (c->player) {
            WriteVector(w, c->player->transform().eulerAngles());
        } else {
            w.Null();
        }
        w.EndObject();
    });
    trace.AddField("workout", [](JsonWriter& w) {
        const WorkoutPlayer* p = WorkoutPlayer::current;
        // A player with no workout loaded counts as absent too; the lookups below dereference the
        // workout without testing it again.
        if (!p || !p->workout) {
            w.Null();
            return;
        }
        // Read once, so name and friction come from the same step. It must be tested before each
        // use as an index, since it is empty when no step is current.
        const std::optional<int> step = p->step();
        w.BeginObject();
        w.Key("step");
        if (step) {
            w.Value(*step);
        } else {
            w.Null();
        }
        w.Key("name");
        if (step) {
            w.Value(p->workout->steps[std::size_t(*step)].name);
        } else {
            w.Null();
        }
        // Written whether or not there is a current step, unlike the name and friction around it.
        w.Field("remaining", p->remaining());
        w.Key("friction");
        if (step) {
            w.Value(p->workout->steps[std::size_t(*step)].friction);
        } else {
            w.Null();
        }
        w.EndObject();
    });
    trace.AddField("records", [](JsonWriter& w) {
        // Straight from the store: DataSave's reads would create missing keys.
        Engine* engine = Engine::Current();
        if (!engine) {
            w.Null();
            return;
        }
        const Prefs& prefs = engine->prefs();
        w.BeginObject();
        w.Key("best");
        // Asking for the key first keeps a record never stored (null) apart from a stored 0.
        if (prefs.HasKey(DataSave::kBestKey)) {
            w.Value(prefs.GetFloat(DataSave::kBestKey));
        } else {
            w.Null();
        }
        w.Key("coins");
        if (prefs.HasKey(DataSave::kCoinsKey)) {
            w.Value(prefs.GetInt(DataSave::kCoinsKey));
        } else {
            w.Null();
        }
        w.EndObject();
    });
    trace.AddField("labels", [](JsonWriter& w) {
        const MenuManager* m = MenuManager::ui_mgr;
        if (!m) {
            w.Null();
            return;
        }
        w.BeginObject();
        WriteLabel(w, "score", m->score);
        WriteLabel(w, "coins", m->coins);
        WriteLabel(w, "meters", m->meters);
        WriteLabel(w, "bestmeters", m->bestmeters);
        WriteLabel(w, "coins_over", m->coins_over);
        w.EndObject();
    });
    trace.AddField("course", [](JsonWriter& w) {
        const CoursePicker* p = CoursePicker::current;
        if (!p) {
            w.Null();
            return;
        }
        w.BeginObject().Field("file", p->coursePath).Field("open", p->isOpen());
        w.Key("label");
        if (p->courseLabel) {
            w.Value(p->courseLabel->text);
        } else {
            w.Null();
        }
        w.Key("problem");
        // An empty problem text is written as null, so a reader tests for null and not for "".
        if (p->problem.empty()) {
            w.Null();
        } else {
            w.Value(p->problem);
        }
        w.Key("highlighted");
        // A missing browser and a browser with nothing highlighted both end up as null.
        if (const auto lit = p->browser ? p->browser->HighlightedText() : std::nullopt) {
            w.Value(*lit);
        } else {
            w.Null();
        }
        w.EndObject();
    });
    trace.AddField("rides", [](JsonWriter& w) {
        const RidesPage* p = RidesPage::current;
        if (!p) {
            w.Null();
            return;
        }
        // The count is the size of rides() while the lines come from shown(), so the two need not
        // agree.
        w.BeginObject()
            .Field("open", p->isOpen())
            .Field("picking", p->isPickingFolder())
            .Field("count", static_cast<std::int64_t>(p->rides().size()))
            .Field("status", p->status());
        w.Key("lines").BeginArray();
        for (const std::string& line : p->shown()) w.Value(line);
        w.EndArray().EndObject();
    });
    trace.AddField("menu", [](JsonWriter& w) {
        // Pages are reached through statics, yet without a menu manager the whole field is null
        // even if some are registered.
        if (!MenuManager::ui_mgr) {
            w.Null();
            return;
        }
        using Page = MenuManager::MenuPage;
        w.BeginObject();
        w.Key("active");
        if (Page::active) {
            w.Value(Page::active->ClassName());
        } else {
            w.Null();
        }
        // With no page registered this is an empty array, not null.
        w.Key("pages").BeginArray();
        for (const Page* p : Page::Registered()) {
            w.BeginObject()
                .Field("name", p->ClassName())
                .Field("stage", p->stage)
                .Field("realstage", p->realstageValue())
                .Field("animate", p->animate)
                .Field("visible", p->visible)
                .EndObject();
        }
        w.EndArray().EndObject();
    });
}

}  // namespace Tarnivo
