#!/usr/bin/python3
"""Reads each image file named on the command line with Pillow and writes FILE.pil beside it: the width and
height (two little-endian 32-bit words), then the first frame's pixels as R, G, B, A bytes (A is opacity).

Run under Debian's /usr/bin/python3, for which python3-pil is installed.
"""
import struct
import sys

from PIL import Image

for path in sys.argv[1:]:
    im = Image.open(path)
    im.seek(0)
    rgba = im.convert("RGBA")
    with open(path + ".pil", "wb") as f:
        f.write(struct.pack("<II", *rgba.size) + rgba.tobytes())
