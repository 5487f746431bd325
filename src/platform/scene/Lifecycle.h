// The order rules of behaviour steps, in one place: what activation, deactivation, enabling and
// destruction run. Used by GameObject, Scene and Engine; behaviours never call it.
#pragma once

#include <exception>
#include <string>

namespace Tarnivo {

class Behaviour;

struct Lifecycle {
    // Object became active in a running scene (or its scene started): Awake once, then OnEnable
    // if enabled.
    static void Activate(Behaviour& b);
    // Object became inactive: OnDisable if OnEnable ran.
    static void Deactivate(Behaviour& b);
    // OnDisable (if enabled) then OnDestroy (if Awake ran); routines end.
    static void Destroy(Behaviour& b);
    static void ReportError(Behaviour& b, const char* step, const std::string& what);
};

template <class F>
void SafeStep(Behaviour& b, const char* step, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        Lifecycle::ReportError(b, step, e.what());
    } catch (...) {
        Lifecycle::ReportError(b, step, "unknown exception");
    }
}

}  // namespace Tarnivo
