#include "app/integration/single_instance/handoff_frame.h"

#include <gtest/gtest.h>

#include <string>

#include "app/integration/single_instance/handoff_payload.h"

namespace vorna::integration {
namespace {

using namespace std::string_literals;

TEST(HandoffFrame, HeaderIsLittleEndianTagThenLength) {
  EXPECT_EQ(encode_handoff_frame(HANDOFF_TAG, "ab"), "\x06\x06\0\0\0\0\0\0\x02\0\0\0ab"s);
}

TEST(HandoffFrameReader, CollectsAFrameThatArrivesByteByByte) {
  const std::string frame = encode_handoff_frame(HANDOFF_TAG, "/d|vorna\0"s) + "extra";
  HandoffFrameReader reader;
  std::size_t used = 0;
  for (std::size_t i = 0; i < frame.size(); ++i) used += reader.feed(frame.data() + i, 1);
  EXPECT_EQ(reader.state(), HandoffFrameReader::State::Complete);
  EXPECT_EQ(reader.tag(), HANDOFF_TAG);
  EXPECT_EQ(reader.payload(), "/d|vorna\0"s);
  EXPECT_EQ(used, frame.size() - 5) << "bytes after the frame are left alone";
}

TEST(HandoffFrameReader, KeepsOtherTagsForTheCallerToIgnore) {
  const std::string frame = encode_handoff_frame(7, "x");
  HandoffFrameReader reader;
  reader.feed(frame.data(), frame.size());
  ASSERT_EQ(reader.state(), HandoffFrameReader::State::Complete);
  EXPECT_EQ(reader.tag(), 7u);
}

TEST(HandoffFrameReader, RefusesALengthOverTheLimitBeforeReadingIt) {
  std::string header = encode_handoff_frame(HANDOFF_TAG, "");
  const std::uint32_t length = HANDOFF_MAX_PAYLOAD + 1;
  for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  HandoffFrameReader reader;
  reader.feed(header.data(), header.size());
  EXPECT_EQ(reader.state(), HandoffFrameReader::State::TooLarge);

  const std::string largest =
      encode_handoff_frame(HANDOFF_TAG, std::string(HANDOFF_MAX_PAYLOAD, 'a'));
  HandoffFrameReader accepts;
  accepts.feed(largest.data(), largest.size());
  EXPECT_EQ(accepts.state(), HandoffFrameReader::State::Complete);
}

TEST(HandoffFrameReader, EmptyPayloadCompletesWithTheHeader) {
  const std::string frame = encode_handoff_frame(HANDOFF_TAG, "");
  HandoffFrameReader reader;
  reader.feed(frame.data(), frame.size());
  EXPECT_EQ(reader.state(), HandoffFrameReader::State::Complete);
  EXPECT_EQ(reader.payload(), "");
}

}  // namespace
}  // namespace vorna::integration
