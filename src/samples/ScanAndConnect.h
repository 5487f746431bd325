// ScanAndConnect: the scan-and-chat console (ChatConsole) on asynchronous delivery. At creation it
// switches the Bluetooth package to Low-Energy mode, raises events on the radio's thread, takes
// the Low-Energy client role and, when the command line gives one (SampleSettings::leServer),
// reaches the devices through that peer server. Delivery goes back to what it was when the
// console goes: the scenes after it have handlers that expect the main thread. Logs the end of
// every scan. Depends on the package and the engine only.
#pragma once

#include "samples/ChatConsole.h"

namespace Tarnivo {

class ScanAndConnect : public Cloneable<ScanAndConnect, ChatConsole> {
  protected:
    void ApplyPackageSettings() override;
    void RestorePackageSettings() override;
    std::string ScanEndedLine() const override { return "scanning ended lost"; }

  private:
    // The delivery found at creation, put back when the console goes.
    bool asyncBefore_ = false;
};

}  // namespace Tarnivo
