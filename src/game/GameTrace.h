// The riding game's and the menus' fields of the per-frame trace ("run", "records", "labels",
// "menu"). Reads the registered controller and menu manager; writes null for what is absent and
// never changes the records while reading them.
#pragma once

namespace Tarnivo {

class TraceWriter;

void AddGameTraceFields(TraceWriter& trace);

}  // namespace Tarnivo
