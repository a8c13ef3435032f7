// What the page packer needs to know about an HTML page's own markup.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorna::pages::packer {

// The text of every inline script element (a <script> start tag without a "src" attribute), in
// document order. Comments and the raw text of style, title and textarea elements are skipped.
std::vector<std::string> inline_scripts(std::string_view html);

// `html` with nonce="__PAGE_STYLE_NONCE__" added to every <style> start tag that has no nonce
// attribute; tags that carry one keep it.
std::string with_style_nonce_placeholders(std::string_view html);

}  // namespace vorna::pages::packer
