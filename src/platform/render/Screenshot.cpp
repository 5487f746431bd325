/*
 * Copies the back buffer into an opaque RGBA image in memory and encodes such an image as a PNG on
 * disk. A size of zero or less gives an empty PixelImage, which WritePng turns down with an error.
 * The read has to come before the buffers are swapped, since a swap leaves the back buffer's
 * content undefined.
 */
#include "platform/render/Screenshot.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/render/Gl.h"

namespace Tarnivo {

PixelImage ReadFramebuffer(int width, int height) {
    PixelImage image;
    if (width <= 0 || height <= 0) return image;
    image.width = width;
    image.height = height;
    const std::size_t row = std::size_t(width) * 4;
    std::vector<std::uint8_t> raw(row * std::size_t(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    image.rgba.resize(raw.size());
    for (int y = 0; y < height; ++y) {
        // OpenGL returns the bottom row first, so the rows are mirrored: with a height of 3, row 0
        // comes from raw row 2.
        std::memcpy(&image.rgba[std::size_t(y) * row], &raw[std::size_t(height - 1 - y) * row],
                    row);
    }
    // The framebuffer's alpha is what blending left behind; a picture is opaque.
    for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
    return image;
}

bool WritePng(const std::string& path, const PixelImage& image, std::string& error) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != std::size_t(image.width) * std::size_t(image.height) * 4) {
        error = path + ": nothing to write (no frame was drawn)";
        return false;
    }
    int length = 0;
    unsigned char* png = stbi_write_png_to_mem(image.rgba.data(), image.width * 4, image.width,
                                               image.height, 4, &length);
    if (!png) {
        error = path + ": the PNG cannot be encoded";
        return false;
    }
    // Through a stream, so a failed write (full disk, missing folder) is reported, not ignored.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(png), length);
    // Closing flushes what the stream still holds, so a write that fails only at this point is
    // caught by the test of the stream below.
    out.close();
    STBIW_FREE(png);
    if (!out) {
        error = path + ": cannot be written (" + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

}  // namespace Tarnivo
