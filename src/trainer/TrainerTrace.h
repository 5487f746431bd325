// The trainer link's and the ride bridge's fields of the per-frame trace ("link", "bridge").
#pragma once

namespace Tarnivo {

class TraceWriter;

void AddTrainerTraceFields(TraceWriter& trace);

}  // namespace Tarnivo
