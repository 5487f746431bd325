// ScanAndConnect: the scan-and-chat console (ChatConsole) on asynchronous delivery. At creation it
// switches the Bluetooth package to Low-Energy mode, raises events on the radio's thread, takes
// the Low-Energy client role and, when the command line gives one (SampleSettings::leServer),
// reaches the devices through that peer server. Logs the end of every scan. Depends on the
// package and the engine only.
#pragma once

#include "samples/ChatConsole.h"

namespace Tarnivo {

class ScanAndConnect : public Cloneable<ScanAndConnect, ChatConsole> {
  protected:
    void ApplyPackageSettings() override;
    std::string ScanEndedLine() const override { return "scanning ended lost"; }
};

}  // namespace Tarnivo
