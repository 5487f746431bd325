/*
 * Decodes PNG files to RGBA bytes and swaps environment variables for an object's lifetime;
 * stb_image is compiled in here, so its macros must precede the include.
 */
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include "e2e/WindowRuns.h"

#include <stb_image.h>

#include <cstdlib>

namespace Tarnivo::Testing {

std::optional<Png> LoadPng(const std::string& path) {
    Png png;
    int n = 0;
    unsigned char* data = stbi_load(path.c_str(), &png.width, &png.height, &n, 4);
    if (!data) return std::nullopt;
    png.rgba.assign(data, data + std::size_t(png.width) * png.height * 4);
    stbi_image_free(data);
    return png;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied before the change, because setenv or unsetenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        setenv(name_, old_->c_str(), 1);
    } else {
        unsetenv(name_);
    }
}

}  // namespace Tarnivo::Testing
