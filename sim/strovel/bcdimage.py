#!/usr/bin/env python3
"""Stand-in streaming-module firmware images: files with the 32-byte header
strovel's pre-update run reads to decide whether the module needs new
firmware, and a few bytes of payload.

Header: bytes 0-3 the magic "bCoD", 8-15 and 16-19 the version text (12
characters, zero-padded when shorter), 24-27 a signed 32-bit number and
28-29 an unsigned 16-bit number, both little-endian; the other bytes are 0.
The boot loader's version text is the 12 characters; the application's adds
the 16-bit and then the 32-bit number in decimal.

  python3 sim/strovel/bcdimage.py FILE --text TEXT [--build N] [--stamp N]
                                       [--magic MAGIC] [--size N]

writes FILE and prints the application's version text as strovel reads it;
with --images ROOT --bsl TEXT --app TEXT,BUILD,STAMP both images go under
ROOT/opt/halvaine/images/bc.
"""
import argparse
import os
import struct

HEADER_SIZE = 32
MAGIC = b"bCoD"
TEXT_SIZE = 12
IMAGE_DIR = os.path.join("opt", "halvaine", "images", "bc")
BOOT_LOADER = "bsl.bcd"
APPLICATION = "app.bcd"


def header(text, build=0, stamp=0, magic=MAGIC):
    """The 32 header bytes; text is at most 12 characters."""
    raw = text.encode("latin-1")
    if len(raw) > TEXT_SIZE:
        raise ValueError("version text longer than %d characters" % TEXT_SIZE)
    if len(magic) != 4:
        raise ValueError("the magic is four bytes")
    raw = raw.ljust(TEXT_SIZE, b"\0")
    return (magic + bytes(4) + raw[:8] + raw[8:] + bytes(4)
            + struct.pack("<iH", stamp, build) + bytes(2))


def application_version(text, build, stamp):
    return text + str(build) + str(stamp)


def write_image(path, text, build=0, stamp=0, magic=MAGIC, size=HEADER_SIZE + 16):
    """Writes an image of size bytes (a shorter size cuts the header)."""
    data = header(text, build, stamp, magic) + bytes(range(16))
    data = data[:size] if size <= len(data) else data + bytes(size - len(data))
    folder = os.path.dirname(path)
    if folder:
        os.makedirs(folder, exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def write_images(root, bsl_text, app_text, build, stamp):
    """Both images under the device tree root; returns their paths."""
    folder = os.path.join(root, IMAGE_DIR)
    bsl = os.path.join(folder, BOOT_LOADER)
    app = os.path.join(folder, APPLICATION)
    write_image(bsl, bsl_text)
    write_image(app, app_text, build, stamp)
    return bsl, app


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("file", nargs="?")
    parser.add_argument("--text", default="")
    parser.add_argument("--build", type=int, default=0)
    parser.add_argument("--stamp", type=int, default=0)
    parser.add_argument("--magic", default=MAGIC.decode())
    parser.add_argument("--size", type=int, default=HEADER_SIZE + 16)
    parser.add_argument("--images", metavar="ROOT")
    parser.add_argument("--bsl", default="")
    parser.add_argument("--app", default=",0,0", metavar="TEXT,BUILD,STAMP")
    args = parser.parse_args()
    if args.images:
        text, build, stamp = args.app.rsplit(",", 2)
        write_images(args.images, args.bsl, text, int(build), int(stamp))
        print(application_version(text, int(build), int(stamp)))
        return
    if not args.file:
        parser.error("a file or --images is needed")
    write_image(args.file, args.text, args.build, args.stamp, args.magic.encode("latin-1"), args.size)
    print(application_version(args.text, args.build, args.stamp))


if __name__ == "__main__":
    main()
