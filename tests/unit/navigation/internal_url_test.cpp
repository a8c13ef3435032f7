#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/navigation/internal_url.h"
#include "app/navigation/navigation_policy.h"
#include "url/url.h"

namespace vorna::navigation {
namespace {

constexpr std::string_view SERVICE = "app.vornasaham.com";
constexpr std::string_view INTERNAL = "vorna.localhost";
const NavigationContext CONTEXT{SERVICE, INTERNAL};

// Records every hand-off to the system; fails with `failure` when set.
class RecordingLauncher : public ExternalLauncher {
 public:
  explicit RecordingLauncher(std::optional<std::string> failure = std::nullopt)
      : failure_(std::move(failure)) {}
  Result<void> open(std::string_view url) override {
    opened.emplace_back(url);
    if (failure_) return make_error(*failure_);
    return success();
  }
  std::vector<std::string> opened;

 private:
  std::optional<std::string> failure_;
};

enum class Verdict { Internal, External, Unparsable };

struct Row {
  std::string_view target;
  Verdict verdict;
  std::string_view launched;  // what reaches the system handler for an external target
};

// One table of adversarial targets for a service host "app.vornasaham.com".
const Row ROWS[] = {
    // The service host and its subdomains, at any depth.
    {"https://app.vornasaham.com/select", Verdict::Internal, ""},
    {"https://app.vornasaham.com", Verdict::Internal, ""},
    {"https://eu.app.vornasaham.com/x", Verdict::Internal, ""},
    {"https://a.b.c.d.app.vornasaham.com/", Verdict::Internal, ""},
    // Port, case and scheme variants.
    {"https://app.vornasaham.com:8443/select", Verdict::Internal, ""},
    {"HTTPS://APP.VornaSaham.COM/Select", Verdict::Internal, ""},
    {"http://app.vornasaham.com/select", Verdict::Internal, ""},
    {"https://user:pw@app.vornasaham.com/", Verdict::Internal, ""},
    {"https://app.vorna\tsaham.com/", Verdict::Internal, ""},
    // Hosts that only look like the service host.
    {"https://evilapp.vornasaham.com/", Verdict::External, "https://evilapp.vornasaham.com/"},
    {"https://xapp.vornasaham.com/a#b", Verdict::External, "https://xapp.vornasaham.com/a#b"},
    {"https://vornasaham.com/", Verdict::External, "https://vornasaham.com/"},
    {"https://app.vornasaham.com.evil.example/", Verdict::External,
     "https://app.vornasaham.com.evil.example/"},
    {"https://app.vornasaham.co/", Verdict::External, "https://app.vornasaham.co/"},
    {"https://app.vornasaham.com./", Verdict::External, "https://app.vornasaham.com./"},
    {"https://app-vornasaham.com/", Verdict::External, "https://app-vornasaham.com/"},
    // Userinfo tricks: the host is what follows the last "@", and "\" ends the authority.
    {"https://app.vornasaham.com@evil.example/", Verdict::External,
     "https://app.vornasaham.com@evil.example/"},
    {"https://app.vornasaham.com:443@evil.example/", Verdict::External,
     "https://app.vornasaham.com:443@evil.example/"},
    {"https://evil.example\\@app.vornasaham.com/", Verdict::External,
     "https://evil.example/@app.vornasaham.com/"},
    {"https://evil.example/@app.vornasaham.com/", Verdict::External,
     "https://evil.example/@app.vornasaham.com/"},
    // Percent-encoded and full-width letters are normalised by the host parser first.
    {"https://%61pp.vornasaham.com/", Verdict::Internal, ""},
    {"https://app%2Evornasaham%2Ecom/", Verdict::Internal, ""},
    {"https://\xEF\xBD\x81pp.vornasaham.com/", Verdict::Internal, ""},
    {"https://ev%69l.example/", Verdict::External, "https://evil.example/"},
    {"https://evil.example%2Fapp.vornasaham.com/", Verdict::Unparsable, ""},
    // IPv4 and IPv6 forms.
    {"http://127.0.0.1/", Verdict::External, "http://127.0.0.1/"},
    {"http://2130706433/", Verdict::External, "http://127.0.0.1/"},
    {"http://0x7f.1/", Verdict::External, "http://127.0.0.1/"},
    {"https://[::1]:8080/", Verdict::External, "https://[::1]:8080/"},
    // The internal origin, with and without a port; plain localhost stays outside.
    {"http://vorna.localhost/index.html", Verdict::Internal, ""},
    {"http://vorna.localhost:8080/", Verdict::Internal, ""},
    {"https://VORNA.localhost/offline.js", Verdict::Internal, ""},
    {"http://x.vorna.localhost/", Verdict::External, "http://x.vorna.localhost/"},
    {"http://localhost/", Verdict::External, "http://localhost/"},
    {"http://vorna.localhost.evil.example/", Verdict::External,
     "http://vorna.localhost.evil.example/"},
    {"vorna://localhost/index.html", Verdict::Internal, ""},
    // Schemes always handed to the system.
    {"mailto:cs@vornasaham.com", Verdict::External, "mailto:cs@vornasaham.com"},
    {"MAILTO:cs@vornasaham.com?subject=Hi%20there", Verdict::External,
     "mailto:cs@vornasaham.com?subject=Hi%20there"},
    {"tel:+62-21-555-0100", Verdict::External, "tel:+62-21-555-0100"},
    {"whatsapp://send?phone=628111", Verdict::External, "whatsapp://send?phone=628111"},
    {"tg://resolve?domain=vorna", Verdict::External, "tg://resolve?domain=vorna"},
    // Every other scheme stays in the window.
    {"about:blank", Verdict::Internal, ""},
    {"data:text/html,<p>hi</p>", Verdict::Internal, ""},
    {"blob:https://evil.example/0b1c", Verdict::Internal, ""},
    {"file:///C:/Windows/", Verdict::Internal, ""},
    {"ftp://evil.example/", Verdict::Internal, ""},
    {"vornax:anything", Verdict::Internal, ""},
    {"tgx://resolve", Verdict::Internal, ""},
    // Fragments travel with the URL.
    {"https://evil.example/a?b=c#frag", Verdict::External, "https://evil.example/a?b=c#frag"},
    // Targets that do not parse reach nobody.
    {"not a url", Verdict::Unparsable, ""},
    {"https://", Verdict::Unparsable, ""},
    {"http://exa mple.com/", Verdict::Unparsable, ""},
    {"", Verdict::Unparsable, ""},
};

// Test names carry the target, with anything unusual escaped.
void PrintTo(const Row& row, std::ostream* os) {
  static const char hex[] = "0123456789ABCDEF";
  for (unsigned char c : row.target) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view(":/._-@?=%,+").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      *os << static_cast<char>(c);
    } else {
      *os << "\\x" << hex[c >> 4] << hex[c & 15];
    }
  }
}

class InternalUrlTable : public testing::TestWithParam<Row> {};

TEST_P(InternalUrlTable, DecidesWhereTheTargetGoes) {
  const Row& row = GetParam();
  const std::string target(row.target);  // exactly sized: over-reads show under ASan

  const std::optional<url::Url> parsed = url::parse(target);
  ASSERT_EQ(parsed.has_value(), row.verdict != Verdict::Unparsable) << target;
  if (parsed) {
    EXPECT_EQ(is_internal_url(*parsed, SERVICE, INTERNAL), row.verdict == Verdict::Internal)
        << target << " parsed to host " << parsed->host.value_or("(none)");
  }

  const std::vector<std::string> expected_launch =
      row.verdict == Verdict::External ? std::vector<std::string>{std::string(row.launched)}
                                       : std::vector<std::string>{};
  RecordingLauncher navigation_launcher;
  std::ostringstream err;
  EXPECT_EQ(
      decide_navigation(target, CONTEXT, navigation_launcher, err),
      row.verdict == Verdict::Internal ? NavigationDecision::Allow : NavigationDecision::Refuse);
  EXPECT_EQ(navigation_launcher.opened, expected_launch);

  RecordingLauncher window_launcher;
  EXPECT_EQ(decide_new_window(target, CONTEXT, window_launcher, err),
            row.verdict == Verdict::Internal ? NewWindowDecision::Allow : NewWindowDecision::Deny);
  EXPECT_EQ(window_launcher.opened, expected_launch);
  EXPECT_EQ(err.str(), "");
}

INSTANTIATE_TEST_SUITE_P(Adversarial, InternalUrlTable, testing::ValuesIn(ROWS));

TEST(NavigationPolicy, AFailedLaunchWritesOneLineAndStillRefuses) {
  RecordingLauncher launcher("Operation not supported");
  std::ostringstream err;
  EXPECT_EQ(decide_navigation("whatsapp://send?phone=1", CONTEXT, launcher, err),
            NavigationDecision::Refuse);
  EXPECT_EQ(err.str(), "Gagal membuka tautan di browser: Operation not supported\n");
  EXPECT_EQ(launcher.opened, std::vector<std::string>{"whatsapp://send?phone=1"});

  std::ostringstream window_err;
  EXPECT_EQ(decide_new_window("https://evil.example/#x", CONTEXT, launcher, window_err),
            NewWindowDecision::Deny);
  EXPECT_EQ(window_err.str(), "Gagal membuka tautan di browser: Operation not supported\n");
}

TEST(NavigationPolicy, ComparesHostsAgainstTheGivenServiceHost) {
  const NavigationContext other{"svc.test", INTERNAL};
  RecordingLauncher launcher;
  std::ostringstream err;
  EXPECT_EQ(decide_navigation("https://svc.test/", other, launcher, err),
            NavigationDecision::Allow);
  EXPECT_EQ(decide_navigation("https://app.vornasaham.com/", other, launcher, err),
            NavigationDecision::Refuse);
  EXPECT_EQ(launcher.opened, std::vector<std::string>{"https://app.vornasaham.com/"});
}

TEST(NavigationPolicy, TheProgramsContextUsesTheCompiledInHosts) {
  const NavigationContext context = program_navigation_context();
  EXPECT_EQ(context.service_host, config::SERVICE_HOST);
  EXPECT_EQ(context.internal_host, "vorna.localhost");
  RecordingLauncher launcher;
  std::ostringstream err;
  EXPECT_EQ(decide_navigation("https://" + std::string(config::SERVICE_HOST) + "/select", context,
                              launcher, err),
            NavigationDecision::Allow);
  EXPECT_EQ(decide_navigation("vorna://localhost/index.html", context, launcher, err),
            NavigationDecision::Allow);
  EXPECT_TRUE(launcher.opened.empty());
}

}  // namespace
}  // namespace vorna::navigation
