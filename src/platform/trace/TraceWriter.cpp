/*
 * Builds one JSON object per frame in a reused buffer and writes it out as a single line. OnFrame
 * and OnQuit both go through WriteRow, which does nothing until Open has succeeded. Registered
 * providers run in the middle of a row, after the log lines and before the object is closed.
 */
#include "platform/trace/TraceWriter.h"

#include <cerrno>
#include <cstring>

namespace Tarnivo {

TraceWriter::~TraceWriter() {
    if (file_) std::fclose(file_);
}

bool TraceWriter::Open(const std::string& path, std::string& error) {
    if (file_) std::fclose(file_);
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        log_.reset();
        error = path + ": " + std::strerror(errno);
        return false;
    }
    log_.emplace();
    return true;
}

void TraceWriter::AddField(std::string name, Provider provider) {
    fields_.emplace_back(std::move(name), std::move(provider));
}

void TraceWriter::OnFrame(Engine& engine) {
    WriteRow(engine, false);
}

void TraceWriter::OnQuit(Engine& engine) {
    WriteRow(engine, true);
}

void TraceWriter::WriteRow(Engine& engine, bool quit) {
    if (!file_) return;
    const Time& time = engine.time();
    json_.Clear();
    json_.BeginObject();
    json_.Field("frame", time.frameCount());
    json_.Field("t", time.time());
    json_.Field("dt", time.deltaTimeExact());
    if (quit) json_.Field("quit", true);
    json_.Key("log").BeginArray();
    // log_ is set whenever file_ is: Open fills it after a successful fopen and resets it when
    // fopen fails.
    for (auto& line : log_->Take()) {
        json_.BeginArray().Value(LogLevelName(line.level)).Value(line.text).EndArray();
    }
    json_.EndArray();
    for (auto& [name, provider] : fields_) {
        json_.Key(name);
        // The key is already written, so a provider that wrote no value, or two, would break the
        // row.
        provider(json_);
    }
    json_.EndObject();
    std::fputs(json_.str().c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
    ++rows_;
}

}  // namespace Tarnivo
