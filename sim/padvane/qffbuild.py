#!/usr/bin/env python3
"""Writes a QFF keypad firmware image: a 14-byte header (format id 2, magic
0x08675309, product id, section count), the section table ({offset, size}
per section, little-endian) and the sections one after the other. The last
four bytes of section 0 are replaced by the CRC-32C register (reflected,
initial 0xFFFFFFFF, no final XOR) over sections n-1 .. 1 and the rest of
section 0, so the register over all sections ends at 0.

Each section is given as a file name, or as "pattern:SIZE" for SIZE bytes of
a fixed pattern (seeded by the section number).

  qffbuild.py OUT --product 55 pattern:0x18000 pattern:0x1FFFF0
"""
import argparse
import struct
import sys

FORMAT_ID = 2
MAGIC = 0x08675309
CRC_SIZE = 4


def _table_entry(index):
    crc = index
    for _ in range(8):
        crc = (crc >> 1) ^ (0x82F63B78 if crc & 1 else 0)
    return crc


_TABLE = [_table_entry(i) for i in range(256)]


def crc32c(crc, data):
    """The CRC-32C register over data, without a final XOR."""
    for byte in data:
        crc = (crc >> 8) ^ _TABLE[(crc ^ byte) & 0xFF]
    return crc


def pattern(size, seed):
    return bytes((seed * 31 + i * 7 + (i >> 8)) & 0xFF for i in range(size))


def image(product, sections, format_id=FORMAT_ID, magic=MAGIC):
    """The whole file, with the CRC stored at the end of section 0."""
    sections = [bytearray(s) for s in sections]
    if sections:
        if len(sections[0]) < CRC_SIZE:
            raise ValueError("section 0 needs room for the CRC")
        crc = 0xFFFFFFFF
        for s in reversed(sections[1:]):
            crc = crc32c(crc, s)
        crc = crc32c(crc, sections[0][:-CRC_SIZE])
        sections[0][-CRC_SIZE:] = struct.pack("<I", crc)
    header = struct.pack("<HIII", format_id, magic, product, len(sections))
    offset = len(header) + 8 * len(sections)
    table = b""
    for s in sections:
        table += struct.pack("<II", offset, len(s))
        offset += len(s)
    return header + table + b"".join(bytes(s) for s in sections)


def section_bytes(spec, index):
    if spec.startswith("pattern:"):
        return pattern(int(spec[len("pattern:"):], 0), index)
    with open(spec, "rb") as f:
        return f.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out", help="the image file to write")
    parser.add_argument("sections", nargs="*", metavar="SECTION",
                        help="section 0 first, each a file name (its bytes) or pattern:SIZE "
                             "(SIZE bytes, decimal or 0x hex, of a pattern seeded by the "
                             "section's number)")
    parser.add_argument("--product", type=lambda v: int(v, 0), default=55,
                        help="the product id the header carries (%(default)s)")
    args = parser.parse_intermixed_args()
    try:
        data = image(args.product, [section_bytes(s, i) for i, s in enumerate(args.sections)])
    except (OSError, ValueError) as error:
        print(f"qffbuild: {error}", file=sys.stderr)
        return 1
    with open(args.out, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
