// Reads the ride script's "trainer" and "peers" sections into a VirtualPeerWorld, and its "radio"
// section into an adapter script, so a headless run or a test can make any virtual device appear,
// vanish, refuse or drop, and the local adapter switch off or refuse scans, by game time. The only
// place that parses them; it never touches a radio.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "platform/bluetooth/AdapterScript.h"
#include "platform/bluetooth/peers/VirtualPeerWorld.h"

namespace Tarnivo {

// Applies both sections (either may be null); returns an error text naming the entry and the
// problem (like "trainer.speed[2]: expected [time, value]"), or nullopt when all was applied.
// On an error the world may hold the entries applied before it.
std::optional<std::string> ConfigurePeersFromScript(const nlohmann::json& trainer,
                                                    const nlohmann::json& peers,
                                                    VirtualPeerWorld& world);

// Applies the "radio" section (null: nothing) to the adapter script; errors as above
// ("radio.adapter[1]: times must not decrease").
std::optional<std::string> ConfigureAdapterFromScript(const nlohmann::json& radio,
                                                      AdapterScript& adapter);

}  // namespace Tarnivo
