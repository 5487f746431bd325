// The order rules of component steps, in one place: what activation, deactivation, enabling and
// destruction run. Used by GameObject, Scene and Engine; components never call it.
#pragma once

#include <exception>
#include <string>

namespace Tarnivo {

class Switchable;

struct Lifecycle {
    // Object became active in a running scene (or its scene started): a behaviour's Awake once,
    // then OnEnable if enabled.
    static void Activate(Switchable& c);
    // Object became inactive: OnDisable if OnEnable ran.
    static void Deactivate(Switchable& c);
    // OnDisable (if enabled) then OnDestroy (if it was activated); a behaviour's routines end.
    static void Destroy(Switchable& c);
    static void ReportError(Switchable& c, const char* step, const std::string& what);
};

template <class F>
void SafeStep(Switchable& c, const char* step, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        Lifecycle::ReportError(c, step, e.what());
    } catch (...) {
        Lifecycle::ReportError(c, step, "unknown exception");
    }
}

}  // namespace Tarnivo
