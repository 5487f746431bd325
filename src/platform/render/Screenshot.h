// Screenshots: the current framebuffer read back into memory (top row first) and written as a
// PNG with stb. Reading needs a current OpenGL context; the PNG side needs none. The render layer,
// the window run and the tests use it; nothing here touches the scene.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Tarnivo {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
};

// An RGBA8 picture, rows top to bottom.
struct PixelImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;

    Rgba at(int x, int y) const {
        const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

// The pixels of the framebuffer being drawn (the back buffer), width x height from the bottom
// left corner, turned so that the top row comes first.
PixelImage ReadFramebuffer(int width, int height);
// Writes the image as a PNG file. False, with `error` set, when the file cannot be written.
bool WritePng(const std::string& path, const PixelImage& image, std::string& error);

}  // namespace Tarnivo
