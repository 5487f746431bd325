/*
 * Builds JSON text by appending to one string, placing commas as the calls arrive. Keys and values
 * first pass through BeforeValue, which consults a stack with one flag per open container; Begin
 * calls push a flag and End calls pop it. Callers must pair each Begin with its matching End and
 * follow each key with one value.
 */
#include "platform/trace/JsonWriter.h"

#include <cmath>
#include <cstdio>

#include "platform/math/NumberText.h"

namespace Tarnivo {

// A value straight after its key gets no comma, because Key already placed the one before the
// pair. In an array, writing 1 then 2 finds the flag true, clears it, then adds a comma: [1,2.
void JsonWriter::BeforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) out_ += ',';
        first_.back() = false;
    }
}

JsonWriter& JsonWriter::BeginObject() {
    BeforeValue();
    out_ += '{';
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    out_ += '}';
    // Needs an open container, since pop_back on an empty vector is undefined. The parent's flag
    // was cleared at the Begin call, so a following sibling gets its comma.
    first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    BeforeValue();
    out_ += '[';
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    out_ += ']';
    first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
    BeforeValue();
    AppendEscaped(out_, key);
    out_ += ':';
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::Value(std::string_view text) {
    BeforeValue();
    AppendEscaped(out_, text);
    return *this;
}

JsonWriter& JsonWriter::Value(bool b) {
    BeforeValue();
    out_ += b ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Value(std::int64_t v) {
    BeforeValue();
    out_ += std::to_string(v);
    return *this;
}

JsonWriter& JsonWriter::Value(double v) {
    BeforeValue();
    if (!std::isfinite(v)) {
        out_ += "null";
        return *this;
    }
    AppendShortest(out_, v);
    return *this;
}

JsonWriter& JsonWriter::Null() {
    BeforeValue();
    out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::Raw(std::string_view json) {
    BeforeValue();
    out_ += json;
    return *this;
}

// Dropping the flags and the pending key as well lets a new document start even after an
// unfinished one.
void JsonWriter::Clear() {
    out_.clear();
    first_.clear();
    afterKey_ = false;
}

void JsonWriter::AppendEscaped(std::string& out, std::string_view text) {
    out += '"';
    // Unsigned, so that UTF-8 bytes from 0x80 up are copied unchanged instead of turning negative
    // and passing the control-character test.
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

}  // namespace Tarnivo
