# Writes INPUT's bytes as a C++ array behind vorna::icons::mark_png().
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from the mark's 256 px image; do not edit.
#include \"app/icons/mark_icon.h\"

namespace vorna::icons {
namespace {
const unsigned char MARK_PNG[${size}] = {
${bytes}
};
}  // namespace

std::span<const unsigned char> mark_png() { return {MARK_PNG, sizeof MARK_PNG}; }

}  // namespace vorna::icons
")
