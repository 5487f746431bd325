// Demo: the scan-and-chat console (ChatConsole) on the package's settings as it finds them, but
// for Low-Energy mode, which it switches on at creation. Its handlers run on the main thread
// (ScanAndConnect puts delivery back when it goes). Logs nothing when a scan ends. Depends on the
// package and the engine only.
#pragma once

#include "samples/ChatConsole.h"

namespace Tarnivo {

class Demo : public Cloneable<Demo, ChatConsole> {
  protected:
    void ApplyPackageSettings() override;
    std::string ScanEndedLine() const override { return {}; }
};

}  // namespace Tarnivo
