#include "app/integration/single_instance/handoff_extras.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/integration/single_instance/handoff_payload.h"

namespace vorna::integration {
namespace {

using namespace std::string_literals;

TEST(HandoffExtras, AStartupIdRoundTripsAfterThePayloadWithoutChangingIt) {
  const std::string payload = build_handoff_payload("/home/u", {"vorna", "--x"});
  const std::string id = "launcher-1042-host-vorna-3_TIME8812345";
  const std::string frame = payload + encode_handoff_extras({id});
  EXPECT_EQ(frame, payload + "startup-id=" + id + "\0"s);
  EXPECT_EQ(parse_handoff_extras(frame).startup_id, id);
  // A running copy that reads only the payload sees exactly what it saw before.
  const auto copy = std::make_unique<char[]>(frame.size());
  std::memcpy(copy.get(), frame.data(), frame.size());
  EXPECT_EQ(parse_handoff_payload(copy.get(), frame.size()),
            parse_handoff_payload(payload.data(), payload.size()));
}

TEST(HandoffExtras, NothingIsSentWithoutAnAcceptableId) {
  EXPECT_EQ(encode_handoff_extras({}), "");
  EXPECT_EQ(encode_handoff_extras({"tab\there"}), "");
  EXPECT_EQ(encode_handoff_extras({std::string(HANDOFF_STARTUP_ID_MAX + 1, 'a')}), "");
  EXPECT_NE(encode_handoff_extras({std::string(HANDOFF_STARTUP_ID_MAX, 'a')}), "");
}

struct ParseCase {
  const char* name;
  std::string frame_payload;
  std::string startup_id;
};

TEST(HandoffExtras, ReadsOnlyCompleteKnownAcceptableFieldsAfterThePayload) {
  const std::vector<ParseCase> cases = {
      {"payload of an older copy", "/|vorna\0"s, ""},
      {"payload without its NUL", "/|vorna|startup-id=x"s, ""},
      {"field without its NUL", "/|vorna\0startup-id=abc"s, ""},
      {"unknown field skipped", "/|vorna\0colour=blue\0startup-id=abc_TIME1\0"s, "abc_TIME1"},
      {"empty fields skipped", "/|vorna\0\0\0startup-id=abc\0"s, "abc"},
      {"empty id", "/|vorna\0startup-id=\0"s, ""},
      {"control character", "/|vorna\0startup-id=a\nb\0"s, ""},
      {"DEL", "/|vorna\0startup-id=a\x7f\0"s, ""},
      {"invalid UTF-8", "/|vorna\0startup-id=a\xff\0"s, ""},
      {"Unicode id", "/|vorna\0startup-id=peluncur-\xC3\xA9_TIME5\0"s, "peluncur-\xC3\xA9_TIME5"},
      {"name must match whole", "/|vorna\0xstartup-id=abc\0"s, ""},
      {"last one wins", "/|vorna\0startup-id=a\0startup-id=b\0"s, "b"},
      {"too long", "/|vorna\0startup-id="s + std::string(HANDOFF_STARTUP_ID_MAX + 1, 'a') + "\0"s,
       ""},
  };
  for (const auto& c : cases) {
    // Exactly sized, so a read past the end is seen by the sanitizers.
    const auto copy = std::make_unique<char[]>(c.frame_payload.size());
    std::memcpy(copy.get(), c.frame_payload.data(), c.frame_payload.size());
    EXPECT_EQ(parse_handoff_extras(std::string_view(copy.get(), c.frame_payload.size())).startup_id,
              c.startup_id)
        << c.name;
  }
}

}  // namespace
}  // namespace vorna::integration
