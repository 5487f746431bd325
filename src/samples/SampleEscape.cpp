/*
 * On Escape or Pause, returns to the picker, or quits when not opened from there or loading fails.
 */
#include "samples/SampleEscape.h"

#include "platform/log/Log.h"

namespace Tarnivo {

void SampleEscape::Update() {
    const Input& input = engine().input();
    if (!input.GetKeyDown(Key::Escape) && !input.GetKeyDown(Key::Pause)) return;
    if (openedFromPicker && engine().sceneManager().LoadScene(kPickerScene)) return;
    engine().Quit();
}

}  // namespace Tarnivo
