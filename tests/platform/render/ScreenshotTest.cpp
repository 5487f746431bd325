/*
 * Writes small images as PNG files, checking that the pixels survive a round trip through an
 * independent decoder and that a failed write returns false with a telling message.
 */
#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>

#include "platform/render/Screenshot.h"

namespace Tarnivo {
namespace {

TEST(Screenshot, APngReadsBackPixelForPixel) {
    PixelImage image;
    image.width = 3;
    image.height = 2;
    image.rgba = {255, 0,  0,  255, 0,  255, 0,  255, 0,  0,  255, 255,
                  10,  20, 30, 255, 40, 50,  60, 255, 70, 80, 90,  255};
    const auto path = (std::filesystem::temp_directory_path() / "tarnivo-shot-test.png").string();
    std::string error;
    ASSERT_TRUE(WritePng(path, image, error)) << error;
    int w = 0, h = 0, n = 0;
    // The last argument asks for four channels whatever the file holds, so the buffer has 3 * 2 *
    // 4 = 24 bytes, the length compared below.
    unsigned char* back = stbi_load(path.c_str(), &w, &h, &n, 4);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(back, back + 24), image.rgba);
    // The decoder allocated this buffer, so its own function must free it.
    stbi_image_free(back);
    std::filesystem::remove(path);
}

TEST(Screenshot, AFileThatCannotBeWrittenOrAnEmptyImageIsAnErrorNotASilentSuccess) {
    PixelImage image;
    image.width = image.height = 1;
    image.rgba = {1, 2, 3, 255};
    std::string error;
    EXPECT_FALSE(WritePng("/nonexistent-folder/x.png", image, error));
    EXPECT_NE(error.find("/nonexistent-folder/x.png"), std::string::npos);
    // The path is writable in form here, so the message has to blame the image.
    EXPECT_FALSE(WritePng("unused.png", PixelImage{}, error));
    EXPECT_NE(error.find("no frame"), std::string::npos);
}

}  // namespace
}  // namespace Tarnivo
