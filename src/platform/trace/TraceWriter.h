// The per-frame trace: one JSON object per line and frame, written after the frame, and a last row
// with "quit": true for what shutting down did. Fields beyond frame, t, dt and log come from
// providers that subsystems register. Each row is flushed as it is written, so a crash leaves every
// finished frame on disk. The log lines of a row are captured only while a file is open: a writer
// that was never opened holds nothing, however long the run. Main thread only.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/log/Log.h"
#include "platform/scene/Engine.h"
#include "platform/trace/JsonWriter.h"

namespace Tarnivo {

class TraceWriter final : public FrameObserver {
  public:
    using Provider = std::function<void(JsonWriter&)>;  // writes exactly one JSON value

    TraceWriter() = default;
    ~TraceWriter() override;
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    // Opens (truncates) the file; false with `error` set when it cannot be created.
    bool Open(const std::string& path, std::string& error);
    // Adds a field written in every row after the fixed ones, in the order added.
    void AddField(std::string name, Provider provider);

    void OnFrame(Engine& engine) override;
    void OnQuit(Engine& engine) override;

    std::int64_t rows() const { return rows_; }
    // Log lines captured and not yet written into a row.
    std::size_t heldLogLines() const { return log_ ? log_->size() : 0; }

  private:
    void WriteRow(Engine& engine, bool quit);
    std::FILE* file_ = nullptr;
    std::optional<LogCapture> log_;  // while file_ is open
    std::vector<std::pair<std::string, Provider>> fields_;
    JsonWriter json_;
    std::int64_t rows_ = 0;
};

}  // namespace Tarnivo
