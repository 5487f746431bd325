#include "platform/bluetooth/RadioRegistry.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/bluetooth/BluetoothError.h"

namespace Tarnivo {

// Every radio backend, by the name of its TARNIVO_RADIO line. The package is a static library: a
// backend registering itself from a static initialiser would be lost whenever nothing else in a
// program refers to its object file (a test of the registry alone, or a backend only `--trainer`
// reaches), and the order of such initialisers across files is unspecified. So each backend's
// line defines a function, and the build lists those lines (RadioBackends.inc, one
// TARNIVO_RADIO_BACKEND(id) each) for the registry to call the first time it is read: the
// reference keeps every backend in every program, and registration never runs before main.
#define TARNIVO_RADIO_BACKEND(id) void TarnivoRegisterRadio_##id();
#include "platform/bluetooth/RadioBackends.inc"
#undef TARNIVO_RADIO_BACKEND

namespace {

struct Table {
    std::mutex mutex;
    // Node-based: entries keep their address while others are added.
    std::map<std::string, RadioRegistry::Entry, std::less<>> entries;
};

Table& Raw() {
    static Table table;
    return table;
}

// The table with the listed backends in it.
Table& Registered() {
    static std::once_flag once;
    std::call_once(once, [] {
#define TARNIVO_RADIO_BACKEND(id) TarnivoRegisterRadio_##id();
#include "platform/bluetooth/RadioBackends.inc"
#undef TARNIVO_RADIO_BACKEND
    });
    return Raw();
}

bool AutoBefore(const RadioRegistry::Entry* a, const RadioRegistry::Entry* b) {
    if (a->autoOrder != b->autoOrder) return a->autoOrder < b->autoOrder;
    return a->name < b->name;
}

}  // namespace

std::string RadioRegistry::Entry::Usage() const {
    return argument.empty() ? name : name + ":" + argument;
}

bool RadioRegistry::Register(Entry entry) {
    Table& t = Raw();
    std::lock_guard lock(t.mutex);
    if (t.entries.contains(entry.name)) return false;
    std::string key = entry.name;
    t.entries.emplace(std::move(key), std::move(entry));
    return true;
}

const RadioRegistry::Entry* RadioRegistry::Find(std::string_view name) {
    Table& t = Registered();
    std::lock_guard lock(t.mutex);
    auto it = t.entries.find(name);
    return it == t.entries.end() ? nullptr : &it->second;
}

std::vector<const RadioRegistry::Entry*> RadioRegistry::All() {
    Table& t = Registered();
    std::lock_guard lock(t.mutex);
    std::vector<const Entry*> out;
    for (auto& [name, entry] : t.entries) out.push_back(&entry);
    return out;
}

RadioRegistry::AutoChoice RadioRegistry::ChooseAuto() {
    const std::vector<const Entry*> all = All();
    return ChooseAuto(all);
}

RadioRegistry::AutoChoice RadioRegistry::ChooseAuto(std::span<const Entry* const> entries) {
    std::vector<const Entry*> order(entries.begin(), entries.end());
    std::stable_sort(order.begin(), order.end(), AutoBefore);
    AutoChoice choice;
    for (const Entry* e : order) {
        if (e->probe && e->probe()) {
            choice.entry = e;
            return choice;
        }
        choice.silent.push_back(e->name);
    }
    return choice;
}

std::unique_ptr<Radio> RadioRegistry::MakeFallback() {
    std::vector<const Entry*> order = All();
    std::stable_sort(order.begin(), order.end(), AutoBefore);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const Entry* e = *it;
        if (e->make && e->probe && e->probe()) return e->make({});
    }
    throw BluetoothError("no radio answers");
}

void RadioRegistry::ResetBackends() {
    for (const Entry* e : All()) {
        if (e->reset) e->reset();
    }
}

std::optional<RadioRegistry::Request> RadioRegistry::Parse(const std::string& text,
                                                           std::string& error) {
    const std::size_t colon = text.find(':');
    const std::string name = text.substr(0, colon);
    const bool hasArgument = colon != std::string::npos;
    const std::string argument = hasArgument ? text.substr(colon + 1) : std::string();
    Request request;
    if (name == "auto") {
        if (hasArgument) {
            error = "auto takes nothing after it; expected " + Choices();
            return std::nullopt;
        }
        request.automatic = true;
        return request;
    }
    request.entry = Find(name);
    if (!request.entry) {
        error = "no radio named \"" + name + "\"; expected " + Choices();
        return std::nullopt;
    }
    if (request.entry->argument.empty() && hasArgument) {
        error = name + " takes nothing after it; expected " + Choices();
        return std::nullopt;
    }
    if (!request.entry->argument.empty() && argument.empty()) {
        error = "expected " + request.entry->Usage();
        return std::nullopt;
    }
    request.argument = argument;
    return request;
}

std::string RadioRegistry::Choices() {
    std::vector<std::string> forms{"auto"};
    for (const Entry* e : All()) forms.push_back(e->Usage());
    std::string out;
    for (std::size_t i = 0; i < forms.size(); ++i) {
        if (i > 0) out += i + 1 == forms.size() ? " or " : ", ";
        out += forms[i];
    }
    return out;
}

std::string RadioRegistry::Describe(const Radio& radio) {
    const std::string kind = radio.Kind();
    const Entry* e = Find(kind);
    return e && e->describe ? e->describe(radio) : kind;
}

}  // namespace Tarnivo
