// A Bluetooth link's own small status GUI: the line the link reports (device and state), drawn by
// the immediate-mode GUI when a scene asks the link to draw itself.
#pragma once

namespace Tarnivo {

// Makes every link's OnGUI draw its status line in the running engine's GUI pass, one line per
// link id down the top-left corner.
void InstallLinkStatusGui();

}  // namespace Tarnivo
