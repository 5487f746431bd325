// The sample scenes' fields of the per-frame trace: "gui" (every immediate-mode control of the
// frame's GUI pass, in drawing order), "colors", "texts" and "console" (what the active scene's
// TracedSample behaviours report). Null in a scene without sample behaviours. Reads only.
#pragma once

namespace Tarnivo {

class TraceWriter;

void AddSampleTraceFields(TraceWriter& trace);

}  // namespace Tarnivo
