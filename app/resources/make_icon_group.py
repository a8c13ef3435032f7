#!/usr/bin/env python3
"""Writes an .ico file whose images are the given PNG files, stored as PNG.

windres turns every image of an .ico into one RT_ICON resource and the directory into the
RT_GROUP_ICON, so this file decides the group's order, sizes and bit depths. Each input must
be a square 8-bit RGBA PNG (colour type 6); anything else is refused rather than converted.
"""
import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_header(path, data):
    if not data.startswith(PNG_SIGNATURE) or data[12:16] != b"IHDR":
        sys.exit(f"{path}: not a PNG file")
    width, height, bit_depth, colour_type = struct.unpack(">IIBB", data[16:26])
    if bit_depth != 8 or colour_type != 6:
        sys.exit(f"{path}: needs 8-bit RGBA, has bit depth {bit_depth}, colour type {colour_type}")
    if width != height or not 1 <= width <= 256:
        sys.exit(f"{path}: needs a square image of at most 256 px, is {width}x{height}")
    return width


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: make_icon_group.py OUTPUT.ico IMAGE.png...")
    output, inputs = sys.argv[1], sys.argv[2:]
    images = []
    for path in inputs:
        with open(path, "rb") as f:
            data = f.read()
        images.append((png_header(path, data), data))

    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, payloads = b"", b""
    for size, data in images:
        # A dimension of 256 is written as 0 in the one-byte fields.
        dim = 0 if size == 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        payloads += data
        offset += len(data)
    with open(output, "wb") as f:
        f.write(header + entries + payloads)


if __name__ == "__main__":
    main()
