#include "menu/RecordsNotice.h"

namespace Tarnivo {

void RecordsNotice::Start() {
    Show();
}

void RecordsNotice::Update() {
    // A number compare a frame; the text is copied only when the problem changed.
    if (engine().prefs().ProblemVersion() != shown_) Show();
}

void RecordsNotice::Show() {
    const Prefs& prefs = engine().prefs();
    shown_ = prefs.ProblemVersion();
    if (label) label->text = prefs.Problem();
}

}  // namespace Tarnivo
