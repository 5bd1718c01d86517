#!/usr/bin/env python3
"""Wraps a PNG picture into an .ico file (one entry holding the PNG, as Windows reads
icons since Vista). Usage: png-to-ico.py PICTURE.png OUT.ico"""
import struct
import sys


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, "rb") as f:
        png = f.read()
    if png[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit("not a PNG picture: " + source)
    width, height = struct.unpack(">II", png[16:24])
    # 256 and more are written as 0.
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(png), 6 + 16)
    with open(target, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, 1) + entry + png)


if __name__ == "__main__":
    main()
