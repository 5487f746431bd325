// A small streaming JSON writer for the per-frame trace and other machine-readable output. It
// writes numbers in their shortest round-trip form and escapes text. No parsing, no allocation
// beyond the output string. Not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Tarnivo {

class JsonWriter {
  public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    // The key of the next value inside an object.
    JsonWriter& Key(std::string_view key);

    JsonWriter& Value(std::string_view text);
    JsonWriter& Value(const char* text) { return Value(std::string_view(text)); }
    JsonWriter& Value(const std::string& text) { return Value(std::string_view(text)); }
    JsonWriter& Value(bool b);
    JsonWriter& Value(int v) { return Value(static_cast<std::int64_t>(v)); }
    JsonWriter& Value(std::int64_t v);
    JsonWriter& Value(double v);  // non-finite numbers are written as null
    JsonWriter& Value(float v) { return Value(static_cast<double>(v)); }
    JsonWriter& Null();
    // Already-formed JSON text, inserted as one value.
    JsonWriter& Raw(std::string_view json);

    template <class T>
    JsonWriter& Field(std::string_view key, const T& value) {
        Key(key);
        return Value(value);
    }

    const std::string& str() const { return out_; }
    void Clear();

    static void AppendEscaped(std::string& out, std::string_view text);

  private:
    void BeforeValue();
    std::string out_;
    std::vector<bool> first_;  // per open container: no element written yet
    bool afterKey_ = false;
};

}  // namespace Tarnivo
