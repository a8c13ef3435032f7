#include "app/config/icon_pixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vorna::config {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(IconPixels, SwapsBlueAndRedAndKeepsAlphaWhenTheColourBitmapHasAlpha) {
  // Two pixels: half-transparent blue, opaque-ish red. The mask would make both transparent,
  // but a colour bitmap with alpha must not consult it.
  const Bytes colour = {0xff, 0x00, 0x00, 0x80, 0x00, 0x00, 0xff, 0x01};
  const Bytes mask = {0xc0, 0, 0, 0};
  auto icon = icon_from_bitmaps(2, 1, colour, mask);
  ASSERT_TRUE(icon) << icon.message();
  EXPECT_EQ(icon->width, 2u);
  EXPECT_EQ(icon->height, 1u);
  EXPECT_EQ(icon->rgba, (Bytes{0x00, 0x00, 0xff, 0x80, 0xff, 0x00, 0x00, 0x01}));
}

TEST(IconPixels, TakesTransparencyFromTheMaskWhenEveryAlphaIsZero) {
  // 3 x 2 pixels; each mask row is padded to 4 bytes. Mask 0 = opaque, 1 = transparent.
  Bytes colour(3 * 2 * 4, 0);
  for (std::size_t i = 0; i < 6; ++i) colour[i * 4] = static_cast<std::uint8_t>(i + 1);
  const Bytes mask = {0b0100'0000, 0xff, 0xff, 0xff,   // row 0: opaque, transparent, opaque
                      0b1010'0000, 0x00, 0x00, 0x00};  // row 1: transparent, opaque, transparent
  auto icon = icon_from_bitmaps(3, 2, colour, mask);
  ASSERT_TRUE(icon) << icon.message();
  const std::uint8_t expected_alpha[] = {255, 0, 255, 0, 255, 0};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(icon->rgba[i * 4 + 2], i + 1) << "blue moves to the third byte, pixel " << i;
    EXPECT_EQ(icon->rgba[i * 4 + 3], expected_alpha[i]) << "pixel " << i;
  }
}

TEST(IconPixels, ReadsMaskRowsWithTheirThirtyTwoBitPadding) {
  // 33 pixels wide: each mask row takes 8 bytes; the last pixel of each row is in byte 4.
  const std::uint32_t width = 33;
  Bytes colour(width * 2 * 4, 0);
  Bytes mask(mask_stride(width) * 2, 0);
  ASSERT_EQ(mask_stride(width), 8u);
  mask[4] = 0x80;      // row 0, x = 32: transparent
  mask[8 + 0] = 0x80;  // row 1, x = 0: transparent
  auto icon = icon_from_bitmaps(width, 2, colour, mask);
  ASSERT_TRUE(icon) << icon.message();
  for (std::uint32_t y = 0; y < 2; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const bool transparent = (y == 0 && x == 32) || (y == 1 && x == 0);
      EXPECT_EQ(icon->rgba[(y * width + x) * 4 + 3], transparent ? 0 : 255) << x << "," << y;
    }
  }
}

TEST(IconPixels, RefusesBitmapsOfTheWrongSize) {
  EXPECT_FALSE(icon_from_bitmaps(0, 0, {}, {}));
  EXPECT_FALSE(icon_from_bitmaps(2, 2, Bytes(15, 1), Bytes(8, 0)));
  // No alpha, so the mask is needed, and it is one row short.
  EXPECT_FALSE(icon_from_bitmaps(2, 2, Bytes(16, 0), Bytes(4, 0)));
}

}  // namespace
}  // namespace vorna::config
