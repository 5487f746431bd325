// Shared pieces of the engine tests: an engine on a fixed clock and a behaviour that records the
// steps it runs into a journal shared by all recorders of a test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/scene/Engine.h"

namespace Tarnivo::Testing {

using Journal = std::vector<std::string>;

class Recorder : public Cloneable<Recorder, Behaviour> {
  public:
    Recorder(Journal* j = nullptr, std::string l = {}) : journal(j), label(std::move(l)) {}
    Journal* journal = nullptr;
    std::string label;
    bool logUpdates = true;

    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void Update() override {
        ++updates;
        if (logUpdates) Note("Update");
    }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void OnApplicationQuit() override { Note("OnApplicationQuit"); }

    int updates = 0;

  private:
    void Note(const char* step) {
        if (journal) journal->push_back(label + "." + step);
    }
};

inline std::unique_ptr<Engine> MakeEngine(double dt = 1.0 / 60.0) {
    return std::make_unique<Engine>(std::make_unique<FixedClock>(dt));
}

inline Recorder& AddRecorder(GameObject& go, Journal& journal, std::string label) {
    return go.AddComponent<Recorder>(&journal, std::move(label));
}

}  // namespace Tarnivo::Testing
