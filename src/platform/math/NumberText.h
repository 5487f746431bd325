// Numbers as text, the same in every build: traces, logs and labels print the same digits on the
// desktop and in the browser, whose C++ library has no floating-point std::to_chars. The text is
// exactly what std::to_chars writes: the shortest digits that read back as the same value, in
// fixed or scientific form, whichever is shorter (fixed on a tie); "inf", "-inf", "nan", "-nan"
// for the values that are not finite.
#pragma once

#include <string>

namespace Tarnivo {

// As std::to_chars(first, last, v).
void AppendShortest(std::string& out, double v);
void AppendShortest(std::string& out, float v);
std::string ShortestText(double v);
std::string ShortestText(float v);

// As std::to_chars(first, last, v, std::chars_format::fixed, decimals): the exact value rounded
// to `decimals` places (half to even), e.g. "0.12" for 0.125f with two.
void AppendFixed(std::string& out, float v, int decimals);

}  // namespace Tarnivo
