// The frame's "ble" trace value. Kept apart so only this file of the link pays for the JSON
// library.
#include <nlohmann/json.hpp>

#include "platform/bluetooth/AsciiText.h"
#include "platform/bluetooth/BluetoothContext.h"
#include "platform/bluetooth/BluetoothLink.h"

namespace Tarnivo {

std::string BluetoothLink::TraceJson() {
    BluetoothContext& context = BluetoothContext::Get();
    nlohmann::json writes = nlohmann::json::array();
    for (const auto& w : context.TakeTraceWrites()) {
        writes.push_back({{"device", w.device}, {"uuid", w.uuid}, {"hex", HexText(w.bytes)}});
    }
    nlohmann::json links = nlohmann::json::array();
    for (const auto& l : context.LinkStates()) {
        links.push_back({{"name", l.name}, {"connected", l.connected}});
    }
    nlohmann::json out = {{"writes", std::move(writes)}, {"links", std::move(links)}};
    // Device names come from peers and scripts: invalid UTF-8 must not abort the trace.
    return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace Tarnivo
