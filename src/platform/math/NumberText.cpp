#include "platform/math/NumberText.h"

#include <cmath>
#include <cstdlib>
#include <iterator>

// Headers only, in both builds, so both format with the same code.
#ifndef FMT_HEADER_ONLY
#define FMT_HEADER_ONLY 1
#endif
#include <fmt/format.h>

namespace Tarnivo {

namespace {

// Appends "inf", "-inf", "nan" or "-nan" for a value that is not finite; false for one that is.
template <class T>
bool AppendNotFinite(std::string& out, T v) {
    if (std::isnan(v)) {
        out += std::signbit(v) ? "-nan" : "nan";
        return true;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
        return true;
    }
    return false;
}

template <class T>
void AppendShortestOf(std::string& out, T v) {
    if (AppendNotFinite(out, v)) return;
    // fmt finds the shortest digits that read back as `v` (the closest such on a tie, as
    // std::to_chars does), but lays them out by rules of its own: only the digits and the
    // exponent are taken from its text.
    char text[64];
    char* const end = fmt::format_to_n(text, sizeof text - 1, "{}", v).out;
    *end = '\0';  // for atoi below
    const char* p = text;
    const bool negative = *p == '-';
    if (negative) ++p;
    char digits[32];
    int count = 0;
    int beforePoint = -1;  // digits before the point in fmt's text
    int leadingZeros = 0;
    for (; p != end && *p != 'e'; ++p) {
        if (*p == '.') {
            beforePoint = count + leadingZeros;
        } else if (*p == '0' && count == 0) {
            ++leadingZeros;
        } else {
            digits[count++] = *p;
        }
    }
    if (beforePoint < 0) beforePoint = count + leadingZeros;
    int exponent = p != end ? std::atoi(p + 1) : 0;
    if (count == 0) {  // zero, of either sign
        out += negative ? "-0" : "0";
        return;
    }
    while (digits[count - 1] == '0') --count;
    // The value is d.ddd x 10^exponent from here on.
    exponent += beforePoint - leadingZeros - 1;

    const int absExponent = std::abs(exponent);
    const int scientificLength = count + (count > 1 ? 1 : 0) + 2 + (absExponent >= 100 ? 3 : 2);
    int fixedLength;
    if (exponent >= 0) {
        fixedLength = exponent + 1 >= count ? exponent + 1 : count + 1;
    } else {
        fixedLength = 2 + (-exponent - 1) + count;
    }
    if (negative) out += '-';
    if (fixedLength <= scientificLength) {
        if (exponent + 1 > count) {
            // A whole number wider than its digits: std::to_chars writes its exact value there,
            // not the digits padded with zeros.
            fmt::format_to(std::back_inserter(out), "{:.0f}", std::fabs(v));
        } else if (exponent >= 0) {
            out.append(digits, static_cast<size_t>(exponent + 1));
            if (count > exponent + 1) {
                out += '.';
                out.append(digits + exponent + 1, static_cast<size_t>(count - exponent - 1));
            }
        } else {
            out += "0.";
            out.append(static_cast<size_t>(-exponent - 1), '0');
            out.append(digits, static_cast<size_t>(count));
        }
        return;
    }
    out += digits[0];
    if (count > 1) {
        out += '.';
        out.append(digits + 1, static_cast<size_t>(count - 1));
    }
    out += exponent < 0 ? "e-" : "e+";
    if (absExponent < 10) out += '0';
    out += std::to_string(absExponent);
}

}  // namespace

void AppendShortest(std::string& out, double v) {
    AppendShortestOf(out, v);
}

void AppendShortest(std::string& out, float v) {
    AppendShortestOf(out, v);
}

std::string ShortestText(double v) {
    std::string out;
    AppendShortest(out, v);
    return out;
}

std::string ShortestText(float v) {
    std::string out;
    AppendShortest(out, v);
    return out;
}

void AppendFixed(std::string& out, float v, int decimals) {
    if (AppendNotFinite(out, v)) return;
    fmt::format_to(std::back_inserter(out), "{:.{}f}", v, decimals);
}

}  // namespace Tarnivo
