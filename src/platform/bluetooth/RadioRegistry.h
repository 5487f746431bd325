// The radio backends by name: what `--trainer` accepts, how each radio is made, and which one
// `auto` picks. Each backend defines its entry with one line in its own source file
// (TARNIVO_RADIO), and the build lists those lines for RadioRegistry.cpp so the linker keeps every
// backend. Depends on the Radio seam only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bluetooth/Radio.h"

namespace Tarnivo {

class RadioRegistry {
  public:
    // Makes a radio from the text after "NAME:" (empty when there is none). Throws
    // BluetoothError, in words fit for the user, when the text names nothing it can reach.
    using Factory = std::function<std::unique_ptr<Radio>(const std::string& argument)>;
    // "Does a device of this kind answer here?", for `auto`. Quick, and changes nothing.
    using Probe = std::function<bool()>;
    // A radio of this kind in a few words for the menu: "virtual (sim)", "tcp 127.0.0.1:7070".
    using Describer = std::function<std::string(const Radio&)>;

    struct Entry {
        // (Each member has an initialiser, so a TARNIVO_RADIO line may leave any out.)
        std::string name{};         // what `--trainer` takes, and the radio's Kind()
        std::string argument{};     // the form of the text after "NAME:"; empty: takes none
        std::string description{};  // one line, for `--help` and error messages
        Factory make{};
        Probe probe{};
        // `auto` asks the probes from the lowest rank up. The sim radio, which always answers, is
        // the last resort at 1000; the TCP radio never answers (a server is named, not sought).
        int autoOrder = 0;
        // False for a radio whose probe never answers (the TCP radio): `--help` leaves it out of
        // the radios auto asks.
        bool askedByAuto = true;
        Describer describe{};
        // Forgets what runs did to the process-wide state the backend keeps (the sim radio's
        // virtual devices); for tests, while no radio of the kind runs. May be left out.
        std::function<void()> reset{};

        // "sim", "tcp:HOST[:PORT]".
        std::string Usage() const;
    };

    // What a `--trainer` text asks for: `auto`, NAME or NAME:ARGUMENT.
    struct Request {
        bool automatic = false;
        const Entry* entry = nullptr;  // null for auto
        std::string argument;
    };

    // What `auto` found: the first entry in rank order whose probe answered (null when none
    // did) and the names of those asked before it.
    struct AutoChoice {
        const Entry* entry = nullptr;
        std::vector<std::string> silent;
    };

    // Adds a backend (a second one of a name is refused: false). Backends register through
    // TARNIVO_RADIO; tests pass entries to ChooseAuto instead.
    static bool Register(Entry entry);
    static const Entry* Find(std::string_view name);
    // Every registered radio, sorted by name.
    static std::vector<const Entry*> All();
    // Asks the registered probes in rank order (ties by name).
    static AutoChoice ChooseAuto();
    static AutoChoice ChooseAuto(std::span<const Entry* const> entries);

    // The radio a process holds before `--trainer` picks one: made with no argument by the last
    // resort of `auto`, the highest-ranked entry whose probe answers. Throws BluetoothError when
    // none does.
    static std::unique_ptr<Radio> MakeFallback();
    // Calls every registered entry's reset.
    static void ResetBackends();

    // Reads a `--trainer` text; nullopt with `error` set (naming every registered radio when the
    // name is unknown) for anything else. Makes no radio.
    static std::optional<Request> Parse(const std::string& text, std::string& error);
    // "auto, sim or tcp:HOST[:PORT]".
    static std::string Choices();
    // The menu's words for a radio, by its kind's entry; its Kind() for a kind not registered.
    static std::string Describe(const Radio& radio);
};

// Defines a radio backend's registry entry in its own source file, inside namespace Tarnivo, as
// the designated initialisers of an Entry after the name:
//   TARNIVO_RADIO(sim, .description = "...", .make = ..., .probe = ..., .autoOrder = 1000)
// The line must start a line of a .cpp file of the package: the build finds it there
// (scripts/radio-backends.cmake).
#define TARNIVO_RADIO(id, ...)                                          \
    void TarnivoRegisterRadio_##id() {                                  \
        ::Tarnivo::RadioRegistry::Register(                             \
            ::Tarnivo::RadioRegistry::Entry{.name = #id, __VA_ARGS__}); \
    }

}  // namespace Tarnivo
