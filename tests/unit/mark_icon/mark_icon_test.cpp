#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "app/config/default_window_icon.h"
#include "app/icons/mark_icon.h"
#include "app/icons/mark_pixels.h"

namespace vorna::icons {
namespace {

std::array<int, 4> pixel(const shell::Icon& icon, int x, int y) {
  const auto* p = icon.pixels().data() + (static_cast<std::size_t>(y) * icon.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(MarkIcon, DefaultWindowIconIsTheDecodedMarkAt256Pixels) {
  auto icon = config::load_default_window_icon();
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 256u);
  EXPECT_EQ(icon->height, 256u);
  ASSERT_EQ(icon->pixels().size(), 256u * 256u * 4u);
  // Read where the program carries them, never copied at start-up.
  EXPECT_EQ(icon->pixels().data(), mark_pixels().rgba.data());
  EXPECT_TRUE(icon->rgba.empty());
  // The rounded square leaves its corners transparent...
  EXPECT_EQ(pixel(*icon, 0, 0)[3], 0);
  // ...is filled with the dark tile colour inside...
  EXPECT_EQ(pixel(*icon, 128, 20), (std::array<int, 4>{0x06, 0x0c, 0x1a, 255}));
  // ...and the "V" stroke passes through its lowest point (32, 46 of 64).
  EXPECT_EQ(pixel(*icon, 128, 180), (std::array<int, 4>{0x38, 0xd5, 0xf7, 255}));
}

// The pixels decoded at build time are exactly what the PNG decoder makes of the image.
TEST(MarkIcon, BuiltInPixelsAreTheMarkImageDecoded) {
  const auto icon = config::load_default_window_icon();
  const auto decoded = decode_png_rgba(mark_png());
  ASSERT_TRUE(icon.has_value());
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(icon->width, decoded->width);
  EXPECT_EQ(icon->height, decoded->height);
  EXPECT_TRUE(std::ranges::equal(icon->pixels(), decoded->pixels())) << "the pixels differ";
}

TEST(MarkIcon, BytesThatAreNoReadablePngGiveNothing) {
  auto png = mark_png();
  std::vector<unsigned char> truncated(png.begin(), png.begin() + png.size() / 2);
  std::vector<unsigned char> garbage(512, 0x5a);
  std::vector<unsigned char> header_only(png.begin(), png.begin() + 8);
  EXPECT_FALSE(decode_png_rgba({}).has_value());
  EXPECT_FALSE(decode_png_rgba(truncated).has_value());
  EXPECT_FALSE(decode_png_rgba(garbage).has_value());
  EXPECT_FALSE(decode_png_rgba(header_only).has_value());
}

}  // namespace
}  // namespace vorna::icons
