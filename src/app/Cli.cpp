/*
 * Turns the program's argument list into one run and returns its exit code. CLI11 writes the
 * options into a few local structs while it parses, and the validators defined first refuse bad
 * single values at that point. After the parse, RunCommandLine hands the listing, peers and rides
 * subcommands straight to their own functions; for a scene or the game it settles the folders,
 * scene name and screen size, refuses options that do not go together, and picks a windowed,
 * rendered headless or plain headless run. A command line refused at either stage ends with exit
 * code 2.
 */
#include "app/Cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/HeadlessRun.h"
#ifndef __EMSCRIPTEN__
#include "app/PeersCommand.h"
#endif
#include "app/RidesCommand.h"
#include "app/WindowRun.h"
#include "platform/bluetooth/BluetoothLink.h"
#include "platform/bluetooth/RadioRegistry.h"
#ifndef __EMSCRIPTEN__
#include "platform/bluetooth/tcp/PeerProtocol.h"
#include "platform/bluetooth/tcp/Socket.h"
#endif
#include "platform/files/Files.h"
#include "platform/scene/SceneManager.h"
#include "rides/RideStore.h"
#include "samples/SampleEscape.h"
#include "samples/SampleSettings.h"

namespace Tarnivo {

namespace {

// CLI11's Range lets NaN through (every comparison with it is false).
CLI::Validator FiniteRange(double lo, double hi) {
    // The bounds become text once, and the lambda captures that text by value because the
    // validator outlives this call.
    const std::string range =
        "[" + CLI::detail::to_string(lo) + " - " + CLI::detail::to_string(hi) + "]";
    return CLI::Validator(
        [lo, hi, range](std::string& text) -> std::string {
            double value = 0;
            // Both bounds are inclusive: for --dt, with 1e-4 to 1, the text "1" passes while "0",
            // "nan" and "abc" are refused. The finiteness test has to be there because NaN would
            // pass both comparisons after it.
            if (!CLI::detail::lexical_cast(text, value) || !std::isfinite(value) || value < lo ||
                value > hi) {
                return "Value " + text + " not a number in range " + range;
            }
            // To CLI11 an empty string from a validator means the value is accepted, and any other
            // text is the error shown to the user. The validators below keep to the same rule.
            return {};
        },
        "FLOAT in " + range);
}

// An empty path would quietly mean "none" or "the default": refused instead.
const CLI::Validator kNonEmptyPath(
    [](std::string& text) -> std::string {
        // Only emptiness is tested, so a path that cannot be opened still passes the parse.
        // Options that must name a file already there use CLI::ExistingFile instead.
        return text.empty() ? "expected a file path, not an empty text" : std::string();
    },
    "PATH");

// A device name: an empty one would name no device.
const CLI::Validator kDeviceName(
    [](std::string& text) -> std::string {
        return text.empty() ? "expected a device name, not an empty text" : std::string();
    },
    "NAME");

// A window's frames a second at most: a whole number, 0 for no cap.
const CLI::Validator kFps(
    [](std::string& text) -> std::string {
        int value = 0;
        // Reading into an int refuses a fraction such as 59.5 as well as plain words; 0 and 1000
        // themselves are accepted.
        if (!CLI::detail::lexical_cast(text, value) || value < 0 || value > 1000) {
            return "expected a whole number of frames a second from 0 (no cap) to 1000, not \"" +
                   text + "\"";
        }
        return {};
    },
    "0-1000");

#ifndef __EMSCRIPTEN__
// The Low-Energy server address of the samples: the package's own rule for its form, and a host
// name that resolves to an IPv4 address, looked up now so that a wrong one stops the program
// before anything runs.
const CLI::Validator kServerAddress(
    [](std::string& text) -> std::string {
        // The form is checked before the lookup below, so malformed text gets the message about
        // HOST and PORT and never reaches name resolution.
        if (text.empty() || !BluetoothLink::IsServerAddressText(text)) {
            return "expected HOST or HOST:PORT (HOST an IPv4 address or a host name), not \"" +
                   text + "\"";
        }
        std::string error;
        // Only success or failure counts here. The endpoint found is dropped and the option keeps
        // the text as typed; the default port stands in when the text has none.
        return ResolveIpv4Endpoint(text, PeerProtocol::kDefaultPort, error) ? std::string() : error;
    },
    "HOST[:PORT]");

#endif

// Where the trainer is: auto or one of the registered radios (the package's rule for the text).
const CLI::Validator kTrainer(
    [](std::string& text) -> std::string {
        std::string error;
        // The parsed result is dropped here too: options.trainer keeps the text, and the
        // registry's own reason becomes the error message.
        return RadioRegistry::Parse(text, error) ? std::string() : error;
    },
    "WHERE");

// The radios as the registry has them, in the order auto asks them.
std::string TrainerHelp() {
    // This is a copy of the list, so sorting it leaves the registry's own order alone. The sort is
    // stable, so radios with equal autoOrder stay in registry order and the help text does not
    // change from run to run.
    std::vector<const RadioRegistry::Entry*> order = RadioRegistry::All();
    std::stable_sort(order.begin(), order.end(),
                     [](const auto* a, const auto* b) { return a->autoOrder < b->autoOrder; });
    std::string names, radios;
    for (const auto* entry : order) {
        // Only the radios auto asks go into the first list, while the second describes every one.
        // The separator goes in front of each item but the first, so two names a and b give "a, b"
        // with nothing trailing.
        if (entry->askedByAuto) names += (names.empty() ? "" : ", ") + entry->name;
        radios += (radios.empty() ? "" : "; ") + entry->Usage() + ", " + entry->description;
    }
    return "Where the trainer is: auto (the default: the first radio that answers here, asked in "
           "the order " +
           names + "), or one of: " + radios;
}

// The framers a serial sample can be told to install instead of its own framing.
const std::vector<std::string> kFramers = {"MyStreamManager"};

// Falls back to "Demo" when no scene called "Game" is registered. The fallback itself is not
// looked up, unlike a name given to the scene subcommand.
std::string DefaultPlayScene() {
    return SceneRegistry::Find("Game") ? "Game" : "Demo";
}

// Names are padded to 16 columns; a longer one pushes its description to the right and is not cut.
// The 0 returned serves as the exit code of the scenes subcommand, while the headless scene case
// ignores it and returns 2.
int ListScenes() {
    for (const auto* entry : SceneRegistry::All()) {
        std::printf("%-16s %s\n", entry->name.c_str(), entry->description.c_str());
    }
    return 0;
}

}  // namespace

// The options are bound by reference to locals of this function, so those must be declared before
// the parse and live until it is done. A variable whose option is not given keeps its initial
// value, which is how the defaults work. Help and version give 0, a refused command line gives 2,
// and otherwise the code of the chosen command or run is passed on unchanged.
int RunCommandLine(int argc, char** argv) {
    CLI::App app{"Tarnivo Ride: a riding game for elliptical trainers.", "tarnivo"};
    app.footer(std::string("\n") + WindowKeysHelp() + "\n\n" + GamepadHelp() +
               "\n\nThe scene picker (`tarnivo scene` in a window): click a scene to open it; "
               "Escape in a sample scene opened from it comes back, Escape in the picker quits."
               "\n\nWithout a subcommand, tarnivo plays the game (same as `tarnivo play`).");
    app.set_version_flag("--version", std::string("tarnivo ") + TARNIVO_VERSION);
    // No subcommand at all is allowed and means the game; two in one command line are refused.
    app.require_subcommand(0, 1);

    RunOptions options;
    app.add_flag("--headless", options.headless, "Run the frames without a window");
    app.add_option("--frames", options.frames, "Frames to run headless (0: until the game quits)")
        ->check(CLI::NonNegativeNumber);
    // The lower bound keeps out 0, with which game time would never advance.
    app.add_option("--dt", options.dt, "Frame time of a headless run, in seconds (default 1/60)")
        ->check(FiniteRange(1e-4, 1.0));
    app.add_flag("--realtime", options.realtime,
                 "Headless: pace the frames to the wall clock, each frame at least --dt of real "
                 "time, so the ride script's times are real seconds (game time still advances by "
                 "--dt a frame; a late frame is caught up, at most 5 frames behind). On by itself "
                 "when the trainer's radio answers in real time (every radio but sim)");
    app.add_option(
           "--ride", options.ridePath,
           "Ride script: input and devices by time (JSON). In a window it plays as "
           "headless (its input replaces the window's; Escape and closing the window still "
           "quit), on --dt frames paced to the wall clock, so a scripted ride can be watched")
        ->check(CLI::ExistingFile);
    app.add_option("--trace", options.tracePath, "Write one JSON line per frame to this file")
        ->check(kNonEmptyPath);
    app.add_option("--prefs", options.prefsPath,
                   "Preferences file (default: the user's data folder)")
        ->check(kNonEmptyPath);
    app.add_option("--log", options.logPath, "Append the log to this file as well")
        ->check(kNonEmptyPath);
    app.add_option("--course", options.coursePath,
                   "Course file for the game (default: the shipped Lakeside course)")
        ->check(CLI::ExistingFile);
    app.add_option("--workout", options.workoutPath,
                   "Workout file (JSON steps of friction levels, docs/workout-format.md) ridden "
                   "over the course: each step sets the trainer's friction as it begins")
        ->check(CLI::ExistingFile);
    app.add_option("--rides", options.ridesFolder,
                   "Folder where each run of the game is kept as a ride (default: "
                   "$XDG_DATA_HOME/tarnivo/rides, or ~/.local/share/tarnivo/rides)")
        ->check(kNonEmptyPath);
    app.add_option("--export-dir", options.exportFolder,
                   "Folder where each saved ride is also written as ID.fit, for a sync tool")
        ->check(kNonEmptyPath);
    app.add_option("--deny-permission", options.deniedPermissions,
                   "Refuse this runtime permission (repeatable)");
    app.add_option("--deny-permission-for-good", options.deniedForGood,
                   "Refuse this runtime permission and ask not to be asked again (repeatable)");

    WindowOptions window;
    bool render = false;
    app.add_flag("--fullscreen", window.fullscreen, "Open the window full screen (F11 toggles)");
    app.add_option("--width", window.width,
                   "Window width in pixels (default 1280); headless, the GUI's screen width")
        ->check(CLI::Range(64, 16384));
    app.add_option("--height", window.height,
                   "Window height in pixels (default 720); headless, the GUI's screen height")
        ->check(CLI::Range(64, 16384));
    app.add_option("--screenshot", window.screenshotPath,
                   "Write a PNG of the last frame to this file at the end")
        ->check(kNonEmptyPath);
    app.add_flag("--render", render,
                 "With --headless: draw every frame offscreen (so --screenshot works headless)");
    app.add_flag("--no-gyro", window.noGyro, "Keep the virtual phone upright (no tilt steering)");
    // The option pointer is kept because the check after the parse needs to know whether --fps was
    // given at all, which its value alone cannot tell.
    auto* fps = app.add_option("--fps", window.fps,
                               "Frames a second at most in a window (default: the display's "
                               "refresh rate, 60 when unknown; 0: no cap and no vsync). Vsync "
                               "keeps the cap where it works; elsewhere the frames sleep to their "
                               "time. Not headless, not with --ride")
                    ->check(kFps);

    // Fallthrough lets the program's own options follow the subcommand, as in `tarnivo play
    // --headless`. The scene subcommand has it too; scenes, peers and rides do not, so there those
    // options must come before the subcommand's name.
    auto* play = app.add_subcommand("play", "Play the game (the default)")->fallthrough();
    std::string sceneName;
    auto* scene =
        app.add_subcommand(
               "scene", "Open a scene by name; without a name, in a window, pick one from a list")
            ->fallthrough();
    scene->add_option("name", sceneName,
                      "Scene name (see `tarnivo scenes`); without one the scene picker opens "
                      "(headless: the list is printed and the exit code is 2)");
    auto* scenes = app.add_subcommand("scenes", "List the scenes");
#ifndef __EMSCRIPTEN__
    std::string listen = "127.0.0.1:47800", peersRide;
    auto* peers = app.add_subcommand("peers", "Serve the virtual peers over TCP (until Ctrl-C)");
    peers->add_option("--listen", listen,
                      "Address to listen on, A.B.C.D[:PORT] (default 127.0.0.1:47800)");
    peers
        ->add_option("--ride", peersRide,
                     "Ride script whose trainer and peers sections set up the devices")
        ->check(CLI::ExistingFile);
    double peersIdle = 15.0;
    peers
        ->add_option("--idle-seconds", peersIdle,
                     "Close a client that sends nothing for this long (default 15; clients of "
                     "protocol version 2 send keep-alives, older ones are held to it only while "
                     "they use no device)")
        ->check(FiniteRange(0.1, 86400.0));
#endif
    // The rides subcommand has a struct and a --rides option of its own, apart from the
    // program-wide --rides that a game run uses. Nothing here ties --format, --out or --force to
    // --export; RunRidesCommand gets the combination as given.
    RidesOptions ridesOptions;
    auto* rides = app.add_subcommand(
        "rides",
        "List the recorded rides, newest first (ID, date, duration, distance ridden, average "
        "speed and heart rate), or write one as a FIT or TCX file for a training site");
    rides
        ->add_option("--rides", ridesOptions.folder,
                     "Folder of the ride files (default: $XDG_DATA_HOME/tarnivo/rides, or "
                     "~/.local/share/tarnivo/rides)")
        ->check(kNonEmptyPath);
    rides->add_option("--export", ridesOptions.exportId,
                      "Write the ride with this ID (see the list) to --out, as --format");
    rides->add_option("--format", ridesOptions.format, "With --export: fit or tcx")
        ->check(CLI::IsMember({"fit", "tcx"}));
    rides->add_option("--out", ridesOptions.out, "With --export: the file to write (a new name)")
        ->check(kNonEmptyPath);
    rides->add_flag("--force", ridesOptions.force,
                    "With --export: replace the file --out names (never a ride of the folder)");
    // The help text is built at this point, whether or not help was asked for, so a radio
    // registered later would be missing from it.
    app.add_option("--trainer", options.trainer, TrainerHelp())->check(kTrainer);
    app.add_option("--trainer-name", options.trainerName,
                   "When no \"Elliptical\" box is found, the FTMS cross trainer to ride: the "
                   "device of this name (default: the first that offers the Fitness Machine "
                   "service)")
        ->check(kDeviceName);
    app.add_option("--strap-name", options.strapNames,
                   "A heart-rate strap to read beside the trainer, by the name it advertises "
                   "(repeatable, in order of preference; the virtual \"HR Strap\" is always "
                   "looked for last)")
        ->check(kDeviceName);
    // Declared outside the conditional block because the settings are assigned in both builds; in
    // the browser, where --le-server does not exist, leServer stays empty.
    std::string leServer, framer;
#ifndef __EMSCRIPTEN__
    app.add_option("--le-server", leServer,
                   "Sample scenes: the Low-Energy server address, HOST[:PORT] of a `tarnivo peers` "
                   "(HOST an IPv4 address or a host name such as localhost; default none: the "
                   "virtual devices in the program)")
        ->check(kServerAddress);
#endif
    app.add_option("--framer", framer,
                   "Sample scenes: the framer a serial sample installs on its link instead of its "
                   "own framing (MyStreamManager)")
        ->check(CLI::IsMember(kFramers));

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version requests also arrive here as exceptions. The exit call prints the
        // fitting text and gives 0 for those two; CLI11's various codes for real errors are all
        // turned into 2.
        int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }

    // The radios go while the process is whole (a radio's thread may still be finishing the
    // writes the game queued as it quit), not among the static objects at exit.
    struct ReleaseRadios {
        // Stays true except when a browser run goes on, so every other return below, refusals
        // included, shuts the radios down.
        bool armed = true;
        ~ReleaseRadios() {
            if (armed) BluetoothLink::Shutdown();
        }
    } releaseRadios;

    // The subcommands that start no run leave here, before the folder and scene checks, so an
    // unusable --export-dir does not stop them.
    if (*scenes) return ListScenes();
#ifndef __EMSCRIPTEN__
    if (*peers) return RunPeersCommand(listen, peersRide, peersIdle);
#endif
    if (*rides) return RunRidesCommand(ridesOptions);
    // These are static settings, not part of RunOptions, so they must be set before any run
    // starts.
    SampleSettings::leServer = leServer;
    SampleSettings::framer = framer;
    options.screenWidth = window.width;
    options.screenHeight = window.height;
    // Empty can only mean the option was not given, because its validator refuses an empty path.
    if (options.ridesFolder.empty()) options.ridesFolder = RideStore::DefaultFolder();
    if (!options.exportFolder.empty()) {
        // Tested before the run starts, so an unusable folder is reported at once and not after a
        // ride has been ridden.
        if (const std::string error = WritableFolder(options.exportFolder); !error.empty()) {
            std::fprintf(stderr, "tarnivo: --export-dir %s: %s\n", options.exportFolder.c_str(),
                         error.c_str());
            return 2;
        }
    }
    if (*scene && sceneName.empty()) {
        if (options.headless) {
            // The list goes to standard output and the explanation to standard error, so a script
            // can read the names by themselves.
            ListScenes();
            std::fprintf(stderr,
                         "tarnivo: scene: give a NAME (listed above) with --headless; without a "
                         "name the scene picker opens in a window\n");
            return 2;
        }
        // The picker is itself a scene, so from here it takes the same path as a typed name,
        // including the lookup below.
        sceneName = SampleEscape::kPickerScene;
    }
    if (*scene) {
        if (!SceneRegistry::Find(sceneName)) {
            std::fprintf(stderr, "tarnivo: no scene named \"%s\"; `tarnivo scenes` lists them\n",
                         sceneName.c_str());
            return 2;
        }
        options.scene = sceneName;
    } else {
        (void)play;
        // Reached both with `play` and with no subcommand, which is why the play pointer is never
        // tested.
        options.scene = DefaultPlayScene();
    }

    // Counting uses, not comparing values, means --fps is refused here even when it repeats the
    // default. With both --headless and --ride given, the message is the headless one.
    if (fps->count() > 0 && (options.headless || !options.ridePath.empty())) {
        std::fprintf(stderr, "tarnivo: --fps caps a window's own frames; %s\n",
                     options.headless ? "a headless run is paced by --realtime"
                                      : "a ride script's are paced by --dt");
        return 2;
    }
    if (!options.headless) {
        // A ride script in a window also goes this way. --render is not looked at on this path,
        // since it only matters to a headless run.
        const int code = RunWindowed(options, window);
        // A browser's run goes on after this returns, with its radios.
        if (code == kStillRunning) releaseRadios.armed = false;
        return code;
    }
    if (render) {
        // Only the flag itself is refused here; the trainer chosen plays no part in this check.
        if (options.realtime) {
            std::fprintf(stderr, "tarnivo: --realtime paces a headless run without --render\n");
            return 2;
        }
        return RunHeadlessRendered(options, window);
    }
    // Only a headless run without --render gets this far. It draws no frames, so there would be no
    // picture to write, and the run is refused before it begins.
    if (!window.screenshotPath.empty()) {
        std::fprintf(stderr, "tarnivo: --screenshot needs a window, or --render with --headless\n");
        return 2;
    }
    return RunHeadless(options);
}

}  // namespace Tarnivo
