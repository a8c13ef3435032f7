/*
 * Checks how choose_start_page edits a window entry in place: with false the start URL becomes the
 * built-in index.html, with true the hosted address stays. Each test works on its own fresh
 * hosted_entry().
 */
#include "app/probe/start_page.h"

#include <gtest/gtest.h>

namespace vorna::probe {
namespace {

shell::WindowConfigEntry hosted_entry() {
  shell::WindowConfigEntry entry;
  entry.label = "main";
  entry.start_url = shell::StartUrl::external("https://app.vornasaham.com/select");
  entry.title = "VORNA";
  entry.width = 1440.0;
  return entry;
}

TEST(StartPage, AnUnreachableServiceSwitchesToTheBuiltinOfflinePage) {
  shell::WindowConfigEntry copy = hosted_entry();
  choose_start_page(copy, false);
  EXPECT_EQ(copy.start_url.kind, shell::StartUrl::Kind::BuiltinPage);
  EXPECT_EQ(copy.start_url.value, "index.html");
  // Nothing but the start page changes.
  shell::WindowConfigEntry expected = hosted_entry();
  // The comparison goes field by field over the values hosted_entry() sets, so a field added there
  // needs its own check below.
  expected.start_url = copy.start_url;
  EXPECT_EQ(copy.label, expected.label);
  EXPECT_EQ(copy.title, expected.title);
  EXPECT_EQ(copy.width, expected.width);
}

TEST(StartPage, AReachableServiceKeepsTheHostedStartPage) {
  shell::WindowConfigEntry copy = hosted_entry();
  choose_start_page(copy, true);
  EXPECT_EQ(copy.start_url, shell::StartUrl::external("https://app.vornasaham.com/select"));
}

}  // namespace
}  // namespace vorna::probe
