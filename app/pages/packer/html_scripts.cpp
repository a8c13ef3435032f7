/*
 * Scans HTML for start tags in a single forward pass and hands each one to a callback, together
 * with its raw text where the element has any. Both public functions are built on that scan: one
 * collects the text of inline scripts, the other notes offsets and then inserts a nonce attribute
 * at them. No tree is built and the input is not changed.
 */
#include "app/pages/packer/html_scripts.h"

#include <algorithm>
#include <functional>

namespace vorna::pages::packer {
namespace {

// Enough of the HTML tokenizer to find start tags and the raw text behind them; the packer only
// reads the project's own pages.
struct StartTag {
  std::string name;  // lower case
  // Names only, in lower case and document order; values are skipped over and not kept.
  std::vector<std::string> attributes;
  // Counted from the start of the whole page, not from the tag, so text can be inserted there
  // directly.
  std::size_t name_end = 0;  // offset just past the tag name
};

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), lower);
  return result;
}

// Only the text is folded, so the needle must already be in lower case.
std::size_t find_ignoring_case(std::string_view text, std::string_view lower_needle,
                               std::size_t from) {
  if (lower_needle.size() > text.size()) return std::string_view::npos;
  for (std::size_t at = from; at + lower_needle.size() <= text.size(); ++at) {
    bool same = true;
    for (std::size_t i = 0; i < lower_needle.size() && same; ++i) {
      same = lower(text[at + i]) == lower_needle[i];
    }
    if (same) return at;
  }
  return std::string_view::npos;
}

// Parses the start tag whose "<" is at `at`; returns the offset just past its ">".
std::size_t parse_start_tag(std::string_view html, std::size_t at, StartTag& tag) {
  std::size_t i = at + 1;
  while (i < html.size() && !is_space(html[i]) && html[i] != '/' && html[i] != '>') ++i;
  tag.name = lowered(html.substr(at + 1, i - at - 1));
  tag.name_end = i;
  while (i < html.size()) {
    while (i < html.size() && (is_space(html[i]) || html[i] == '/')) ++i;
    if (i >= html.size()) break;
    if (html[i] == '>') return i + 1;
    std::size_t name_start = i;
    while (i < html.size() && !is_space(html[i]) && html[i] != '/' && html[i] != '>' &&
           html[i] != '=') {
      ++i;
    }
    // Without this step the loop would stand still, since "=" ends a name before it has begun.
    if (i == name_start) {  // a stray "="
      ++i;
      continue;
    }
    tag.attributes.push_back(lowered(html.substr(name_start, i - name_start)));
    while (i < html.size() && is_space(html[i])) ++i;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && is_space(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        // Only the same quote character closes the value, so a ">" or the other kind of quote
        // inside it does not end the tag. With no closing quote the rest of the page belongs to
        // the tag.
        std::size_t close = html.find(html[i], i + 1);
        i = close == std::string_view::npos ? html.size() : close + 1;
      } else {
        while (i < html.size() && !is_space(html[i]) && html[i] != '>') ++i;
      }
    }
  }
  // An unterminated tag takes up the rest of the page; it is still passed to the callback, and the
  // scan then ends.
  return html.size();
}

bool has_attribute(const StartTag& tag, std::string_view name) {
  return std::find(tag.attributes.begin(), tag.attributes.end(), name) != tag.attributes.end();
}

// Calls `visit` with each start tag and, for elements whose content is raw text,
// that text.
void for_each_start_tag(std::string_view html,
                        const std::function<void(const StartTag&, std::string_view)>& visit) {
  static constexpr std::string_view kRawTextElements[] = {"script", "style", "title", "textarea"};
  std::size_t i = 0;
  while (i < html.size()) {
    std::size_t open = html.find('<', i);
    if (open == std::string_view::npos) return;
    // Skipping comments whole keeps tags that are commented out from being reported.
    if (html.substr(open).starts_with("<!--")) {
      std::size_t close = html.find("-->", open + 4);
      i = close == std::string_view::npos ? html.size() : close + 3;
      continue;
    }
    // End tags, doctypes and a lone "<" fail the letter test; the scan moves on by one character.
    if (open + 1 >= html.size() || !is_letter(html[open + 1])) {
      i = open + 1;
      continue;
    }
    StartTag tag;
    i = parse_start_tag(html, open, tag);
    std::string_view raw_text;
    // Markup inside these elements is plain text: a "<style>" within a script's string must not be
    // reported as a tag.
    if (std::find(std::begin(kRawTextElements), std::end(kRawTextElements), tag.name) !=
        std::end(kRawTextElements)) {
      std::size_t close = find_ignoring_case(html, "</" + tag.name, i);
      if (close == std::string_view::npos) close = html.size();
      raw_text = html.substr(i, close - i);
      // The scan resumes at the end tag itself, whose "/" fails the letter test above.
      i = close;
    }
    visit(tag, raw_text);
  }
}

}  // namespace

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> scripts;
  for_each_start_tag(html, [&](const StartTag& tag, std::string_view text) {
    // The text is kept exactly, white space included, because a digest of it must match the script
    // as the page holds it.
    if (tag.name == "script" && !has_attribute(tag, "src")) scripts.emplace_back(text);
  });
  return scripts;
}

std::string with_style_nonce_placeholders(std::string_view html) {
  std::vector<std::size_t> insertions;
  for_each_start_tag(html, [&](const StartTag& tag, std::string_view) {
    if (tag.name == "style" && !has_attribute(tag, "nonce")) {
      // For "<style>" at offset 0 this is 6, so the attribute lands between the name and the ">".
      insertions.push_back(tag.name_end);
    }
  });
  std::string result;
  std::size_t copied = 0;
  // The offsets rise because the scan runs forward, so each piece between them is copied once.
  for (std::size_t at : insertions) {
    result.append(html.substr(copied, at - copied));
    result.append(" nonce=\"__PAGE_STYLE_NONCE__\"");
    copied = at;
  }
  result.append(html.substr(copied));
  return result;
}

}  // namespace vorna::pages::packer
