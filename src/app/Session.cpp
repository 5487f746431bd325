#include "app/Session.h"

#include "app/LinkStatus.h"
#include "game/GameTrace.h"
#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/RadioRegistry.h"
#include "platform/bluetooth/sim/SimRadio.h"
#ifndef __EMSCRIPTEN__
#include "platform/bluetooth/tcp/TcpRadio.h"
#endif
#include "platform/log/Log.h"
#include "samples/SampleTrace.h"
#include "scenes/GameScene.h"
#include "trainer/BLEServices.h"
#include "trainer/HeartRateLink.h"
#include "trainer/TrainerTrace.h"

namespace Tarnivo {

namespace {

// Makes the radio `--trainer` asks for (auto: the first registered one that answers here) the
// package's local radio, and says which in the log. False, with `error` set, when it cannot.
bool InstallTrainerRadio(const std::string& trainer, std::string& error) {
    auto request = RadioRegistry::Parse(trainer, error);
    if (!request) return false;
    const RadioRegistry::Entry* entry = request->entry;
    std::string why = "as asked";
    if (request->automatic) {
        RadioRegistry::AutoChoice choice = RadioRegistry::ChooseAuto();
        if (!choice.entry) {
            error = "no radio responded";
            return false;
        }
        entry = choice.entry;
        why = choice.silent.empty() ? "the first radio it asks" : "no other radio responded";
    }
    std::unique_ptr<Radio> radio;
    try {
        radio = entry->make(request->argument);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    if (!radio) {
        error = entry->name + " made no radio";
        return false;
    }
    BluetoothLink::InstallRadio(std::move(radio));
    Log::Info("radio: " + (request->automatic ? "auto chose " + entry->name : trainer) + " (" +
              why + ")");
    return true;
}

}  // namespace

std::unique_ptr<Session> Session::Create(const RunOptions& options, std::unique_ptr<Clock> clock,
                                         std::string& error, PermissionAnswerer* person) {
    std::unique_ptr<Session> session(new Session());
    std::optional<RideScript> script;
    if (!options.ridePath.empty()) {
        script = LoadRideScript(options.ridePath, error);
        if (!script) return nullptr;
    }
    if (!options.logPath.empty() && !Log::SetFile(options.logPath)) {
        error = options.logPath + ": the log file cannot be opened";
        return nullptr;
    }
    // Low-Energy links given a server address reach it over TCP; links draw their status line.
#ifndef __EMSCRIPTEN__
    InstallTcpServerRadioFactory();
#endif
    InstallLinkStatusGui();
    // Before the trace opens, so the radio's line is the console's and the log file's only: the
    // rows of a run log the same on every radio (their bridge field names it).
    if (!InstallTrainerRadio(options.trainer, error)) {
        error = "--trainer " + options.trainer + ": " + error;
        return nullptr;
    }
    if (!options.tracePath.empty() && !session->trace_.Open(options.tracePath, error)) {
        error = "cannot write the trace: " + error;
        return nullptr;
    }

    session->engine_ = std::make_unique<Engine>(std::move(clock));
    Engine& engine = *session->engine_;
    engine.gui().SetScreenSize(options.screenWidth, options.screenHeight);
    auto prefs = std::make_unique<Prefs>(options.prefsPath.empty() ? Prefs::DefaultPath()
                                                                   : options.prefsPath);
    prefs->Load();
    engine.SetPrefs(std::move(prefs));
    // Saves leave the frame (to a thread, or to slices of the next frames where none can start):
    // the program's exit (Engine::Shutdown) waits for what is left.
    engine.SetWriter(MakeBackgroundWriter());
    for (auto& name : options.deniedPermissions) engine.permissions().Deny(name);
    for (auto& name : options.deniedForGood) {
        engine.permissions().Deny(name, PermissionDenial::DeniedForGood);
    }

    if (script) {
        if (auto problem =
                ApplyDeviceSections(*script, SimWorld(), BluetoothLink::LocalAdapter())) {
            error = options.ridePath + ": " + *problem;
            return nullptr;
        }
        if (!script->permissions.empty()) {
            session->permissionAnswers_ =
                std::make_unique<ScriptedPermissions>(script->permissions);
            engine.permissions().AddAnswerer(session->permissionAnswers_.get());
        }
        session->input_ = std::make_unique<ScriptedInput>(*script);
        engine.SetInputSource(session->input_.get());
    }
    // After the script's answers, before the scene: what the script answers is never put to the
    // person, and the scene's first checks already see what is asked.
    engine.permissions().AddAnswerer(person);
    engine.SetDeviceDispatch([](double t) { BluetoothLink::Tick(t); });

    if (!options.tracePath.empty()) {
        session->trace_.AddField("ble", [](JsonWriter& w) { w.Raw(BluetoothLink::TraceJson()); });
        session->trace_.AddField("scene", [&engine](JsonWriter& w) {
            if (const Scene* scene = engine.activeScene()) {
                w.Value(scene->name());
            } else {
                w.Null();
            }
        });
        session->trace_.AddField("screen", [&engine](JsonWriter& w) {
            w.BeginArray().Value(engine.gui().width()).Value(engine.gui().height()).EndArray();
        });
        AddTrainerTraceFields(session->trace_);
        AddGameTraceFields(session->trace_);
        AddSampleTraceFields(session->trace_);
        engine.AddObserver(&session->trace_);
    }

    SetGameCoursePath(options.coursePath);
    SetGameWorkoutPath(options.workoutPath);
    SetGameRidesFolder(options.ridesFolder);
    SetGameExportFolder(options.exportFolder);
    BLEServices::SetTrainerName(options.trainerName);
    std::vector<std::string> straps = options.strapNames;
    for (const std::string& name : HeartRateLink::DefaultStrapNames()) straps.push_back(name);
    HeartRateLink::SetStrapNames(std::move(straps));
    try {
        if (!engine.LoadSceneNow(options.scene)) {
            error = "no scene named \"" + options.scene + "\"";
            return nullptr;
        }
    } catch (const std::exception& e) {
        error = "scene \"" + options.scene + "\" cannot be built: " + e.what();
        return nullptr;
    }
    return session;
}

Session::~Session() {
    if (engine_) engine_->RemoveObserver(&trace_);
}

}  // namespace Tarnivo
