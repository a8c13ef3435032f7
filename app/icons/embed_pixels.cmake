# Writes INPUT's raw RGBA bytes (WIDTH x HEIGHT pixels) as a C++ array behind
# vorna::icons::mark_pixels().
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
math(EXPR expected "${WIDTH} * ${HEIGHT} * 4")
if(NOT size EQUAL expected)
  message(FATAL_ERROR "${INPUT} holds ${size} bytes, not ${WIDTH} x ${HEIGHT} RGBA pixels")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from the mark's ${WIDTH} px image; do not edit.
#include \"app/icons/mark_pixels.h\"

namespace vorna::icons {
namespace {
const unsigned char MARK_RGBA[${size}] = {
${bytes}
};
}  // namespace

MarkPixels mark_pixels() { return {${WIDTH}, ${HEIGHT}, {MARK_RGBA, sizeof MARK_RGBA}}; }

}  // namespace vorna::icons
")
