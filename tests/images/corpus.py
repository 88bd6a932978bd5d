#!/usr/bin/python3
"""Writes the image files the codec tests decode, into the directory given.

For each file NAME it writes NAME.expect: the width and height (two little-endian 32-bit words) and then the
pixels as R, G, B, A bytes (A is opacity). PNG files are made here with zlib and struct, in every colour
type and bit depth, with and without Adam7 and tRNS; their expectation is computed from the samples written,
and Pillow must read the same (where its own conversion to RGBA is faithful). GIF, TIFF, BMP and JPEG files
are made by Pillow (and a few BMP and GIF layouts it cannot write, by hand); their expectation is what
Pillow reads. Broken files are named broken-*: they must not decode. Files named nosig-* start with no
image signature.

Run under Debian's /usr/bin/python3, for which python3-pil is installed.
"""
import io
import os
import random
import struct
import sys
import zlib

from PIL import Image

OUT = sys.argv[1]
rng = random.Random(38)


def put(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def expect(name, width, height, rgba):
    assert len(rgba) == width * height * 4, name
    put(name + ".expect", struct.pack("<II", width, height) + bytes(rgba))


def pillow_rgba(data):
    im = Image.open(io.BytesIO(data))
    im.seek(0)
    return im.size, im.convert("RGBA").tobytes()


# --- PNG, by hand

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filtered(rows, bpp):
    """Each row with a filter byte before it; the filters cycle through the five kinds."""
    out = bytearray()
    prior = bytes(len(rows[0])) if rows else b""
    for n, row in enumerate(rows):
        kind = n % 5
        out.append(kind)
        for i, x in enumerate(row):
            a = row[i - bpp] if i >= bpp else 0
            b = prior[i]
            c = prior[i - bpp] if i >= bpp else 0
            predictor = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
            out.append((x - predictor) & 0xFF)
        prior = row
    return bytes(out)


def pack_row(samples, depth):
    """Samples of one row at the bit depth: packed from the high bits for depths below 8, big-endian for 16."""
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out = bytearray()
    per_byte = 8 // depth
    for i in range(0, len(samples), per_byte):
        byte = 0
        for k, s in enumerate(samples[i:i + per_byte]):
            byte |= s << (8 - depth * (k + 1))
        out.append(byte)
    return bytes(out)


CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png_bytes(width, height, ctype, depth, samples, interlaced, plte=None, trns=None):
    """samples[y][x] is a tuple of the pixel's samples."""
    channels = CHANNELS[ctype]
    bpp = max(1, channels * depth // 8)

    def rows_of(xs, ys):
        return [pack_row([s for x in xs for s in samples[y][x]], depth) for y in ys]

    if interlaced:
        data = b""
        for x0, y0, dx, dy in ADAM7:
            xs, ys = range(x0, width, dx), range(y0, height, dy)
            if len(xs) and len(ys):
                data += filtered(rows_of(xs, ys), bpp)
    else:
        data = filtered(rows_of(range(width), range(height)), bpp)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, ctype, 0, 0, int(interlaced)))
    if plte:
        out += chunk(b"PLTE", b"".join(bytes(c) for c in plte))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    return out + chunk(b"IDAT", zlib.compress(data, 9)) + chunk(b"IEND", b"")


def eight(v, depth):
    """A sample scaled to 8 bits as the decoder does: small depths spread over 0..255, 16 bits keep the high byte."""
    if depth == 16:
        return v >> 8
    return v * 255 // ((1 << depth) - 1)


def png_case(ctype, depth, interlaced, with_trns):
    width, height = 13, 11
    top = (1 << depth) - 1
    samples, rgba = [], bytearray()
    plte = trns = None
    if ctype == 3:
        colours = 1 << depth
        plte = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(colours)]
        alphas = [rng.randrange(256) for _ in range(max(1, colours // 2))] if with_trns else []
        trns = bytes(alphas) if with_trns else None
    key = None
    if with_trns and ctype == 0:
        key = (rng.randrange(top + 1),)
        trns = struct.pack(">H", key[0])
    elif with_trns and ctype == 2:
        key = tuple(rng.randrange(top + 1) for _ in range(3))
        trns = struct.pack(">HHH", *key)
    for y in range(height):
        row = []
        for x in range(width):
            if key is not None and rng.random() < 0.3:
                pixel = key
            else:
                pixel = tuple(rng.randrange(top + 1) for _ in range(CHANNELS[ctype]))
            row.append(pixel)
            if ctype == 0:
                g = eight(pixel[0], depth)
                rgba += bytes([g, g, g, 0 if pixel == key else 255])
            elif ctype == 2:
                rgba += bytes([eight(s, depth) for s in pixel] + [0 if pixel == key else 255])
            elif ctype == 3:
                i = pixel[0]
                a = alphas[i] if with_trns and i < len(alphas) else 255
                rgba += bytes(list(plte[i]) + [a])
            elif ctype == 4:
                g = eight(pixel[0], depth)
                rgba += bytes([g, g, g, eight(pixel[1], depth)])
            else:
                rgba += bytes([eight(s, depth) for s in pixel])
        samples.append(row)
    data = png_bytes(width, height, ctype, depth, samples, interlaced, plte, trns)
    name = "png-c%d-d%d%s%s.png" % (ctype, depth, "-adam7" if interlaced else "", "-trns" if with_trns else "")
    put(name, data)
    expect(name, width, height, rgba)
    # Pillow reads 16-bit grey as 32-bit integers, which it clips rather than scales, and compares a tRNS key
    # with samples it has scaled already (grey below 8 bits, anything at 16): there its reading is no oracle.
    faithful = not (depth == 16 and (ctype == 0 or with_trns)) and not (ctype == 0 and with_trns and depth < 8)
    if faithful:
        size, pixels = pillow_rgba(data)
        assert size == (width, height) and pixels == bytes(rgba), "Pillow reads %s otherwise" % name
    return data


DEPTHS = {0: [1, 2, 4, 8, 16], 2: [8, 16], 3: [1, 2, 4, 8], 4: [8, 16], 6: [8, 16]}
for ctype, depths in DEPTHS.items():
    for depth in depths:
        for interlaced in (False, True):
            for with_trns in (False, True) if ctype in (0, 2, 3) else (False,):
                png_case(ctype, depth, interlaced, with_trns)

# Broken PNG files, from a sound one.
good = png_case(2, 8, False, False)
idat = good.index(b"IDAT") - 4
idat_length = struct.unpack(">I", good[idat:idat + 4])[0]
idat_end = idat + 12 + idat_length
bad_crc = bytearray(good)
bad_crc[idat_end - 1] ^= 0xFF
put("broken-bad-crc.png", bytes(bad_crc))
put("broken-truncated-idat.png", good[:idat + 8 + idat_length // 2])
put("broken-no-iend.png", good[:idat_end])
put("broken-header-only.png", good[:33])
# A sound file but for its size: 70000 x 1 overflows the 16 bits an image's side has.
wide = png_bytes(70000, 1, 0, 8, [[(0,)] * 70000], False)
put("broken-70000x1.png", wide)
put("nosig-text.png", b"this is not an image at all\n")
put("nosig-empty.png", b"")

# --- GIF, TIFF, JPEG and BMP written by Pillow, read by Pillow for the expectation


def noise(mode, size, colours=None):
    width, height = size
    if colours:
        im = Image.new("P", size)
        im.putpalette([rng.randrange(256) for _ in range(3 * colours)])
        im.putdata([rng.randrange(colours) for _ in range(width * height)])
        return im if mode == "P" else im.convert(mode)
    bands = len(Image.new(mode, (1, 1)).getbands())
    raw = bytes(rng.randrange(256) for _ in range(width * height * bands))
    return Image.frombytes(mode, size, raw)


def smooth(mode, size):
    """Gradients: what lossy formats are made for."""
    width, height = size
    im = Image.new("RGB", size)
    im.putdata([((x * 255) // width, (y * 255) // height, ((x + y) * 127) // (width + height)) for y in range(height)
                for x in range(width)])
    return im.convert(mode)


def pillow_case(name, im, fmt, **options):
    buffer = io.BytesIO()
    im.save(buffer, fmt, **options)
    data = buffer.getvalue()
    put(name, data)
    size, pixels = pillow_rgba(data)
    expect(name, size[0], size[1], pixels)
    return data


gif_frames = [noise("P", (17, 9), 40) for _ in range(3)]
pillow_case("gif-palette.gif", noise("P", (17, 9), 200), "GIF")
pillow_case("gif-grey.gif", noise("L", (8, 5)), "GIF")
pillow_case("gif-transparent.gif", noise("P", (17, 9), 16), "GIF", transparency=3)
pillow_case("gif-interlaced.gif", noise("P", (20, 37), 64), "GIF", interlace=True)
pillow_case("gif-animated.gif", gif_frames[0], "GIF", save_all=True, append_images=gif_frames[1:], duration=50)

pillow_case("tiff-rgb.tif", noise("RGB", (19, 7)), "TIFF")
pillow_case("tiff-rgba.tif", noise("RGBA", (19, 7)), "TIFF")
pillow_case("tiff-rgba-lzw.tif", noise("RGBA", (19, 7)), "TIFF", compression="tiff_lzw")
pillow_case("tiff-rgb-deflate.tif", noise("RGB", (33, 21)), "TIFF", compression="tiff_adobe_deflate")
pillow_case("tiff-rgb-packbits.tif", noise("RGB", (33, 21)), "TIFF", compression="packbits")
pillow_case("tiff-grey.tif", noise("L", (19, 7)), "TIFF")
pillow_case("tiff-grey-alpha.tif", noise("LA", (19, 7)), "TIFF")
pillow_case("tiff-palette.tif", noise("P", (19, 7), 100), "TIFF")
pillow_case("tiff-bilevel.tif", noise("L", (29, 7)).convert("1"), "TIFF")
pillow_case("tiff-bilevel-g4.tif", noise("L", (29, 7)).convert("1"), "TIFF", compression="group4")
pillow_case("tiff-cmyk.tif", noise("CMYK", (19, 7)), "TIFF")
pillow_case("tiff-jpeg.tif", smooth("RGB", (32, 16)), "TIFF", compression="jpeg")
pillow_case("tiff-pages.tif", noise("RGB", (9, 4)), "TIFF", save_all=True, append_images=[noise("RGB", (9, 4))])

pillow_case("jpeg-rgb.jpg", smooth("RGB", (40, 24)), "JPEG", quality=90)
pillow_case("jpeg-rgb-444.jpg", smooth("RGB", (41, 23)), "JPEG", quality=95, subsampling=0)
pillow_case("jpeg-grey.jpg", smooth("L", (33, 17)), "JPEG")
pillow_case("jpeg-cmyk.jpg", smooth("CMYK", (24, 16)), "JPEG")
pillow_case("jpeg-progressive.jpg", smooth("RGB", (48, 32)), "JPEG", progressive=True)
pillow_case("jpeg-optimised.jpg", smooth("RGB", (17, 9)), "JPEG", optimize=True, quality=60)

pillow_case("bmp-rgb.bmp", noise("RGB", (7, 5)), "BMP")
pillow_case("bmp-palette.bmp", noise("P", (9, 5), 200), "BMP")
pillow_case("bmp-grey.bmp", noise("L", (9, 5)), "BMP")
pillow_case("bmp-bilevel.bmp", noise("L", (13, 5)).convert("1"), "BMP")
pillow_case("bmp-rgba.bmp", noise("RGBA", (7, 5)), "BMP")


# --- BMP layouts Pillow does not write, by hand (Pillow reads them for the expectation)

def bmp_file(width, height, bits, rows, compression=0, header=40, palette=b"", masks=b"", top_down=False):
    stride = (width * bits + 31) // 32 * 4
    body = b"".join(r.ljust(stride, b"\0") for r in (rows if top_down else rows[::-1]))
    info = struct.pack("<IiiHHIIiiII", header, width, -height if top_down else height, 1, bits, compression,
                       len(body), 2835, 2835, len(palette) // 4, 0)
    if header > 40:
        info += masks.ljust(header - 40, b"\0")[:header - 40]
        masks = b""
    offset = 14 + len(info) + len(masks) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(body), 0, 0, offset) + info + masks + palette + body


def hand_bmp(name, width, height, bits, **kw):
    pixels = [[rng.randrange(1 << min(bits, 16)) for _ in range(width)] for _ in range(height)]
    if bits == 4:
        rows = [bytes((r[i] << 4 | (r[i + 1] if i + 1 < width else 0)) for i in range(0, width, 2)) for r in pixels]
        kw["palette"] = bytes(rng.randrange(256) for _ in range(64))
    elif bits == 16:
        rows = [b"".join(struct.pack("<H", v) for v in r) for r in pixels]
    else:
        rows = [b"".join(struct.pack("<I", rng.randrange(1 << 32)) for _ in r) for r in pixels]
    data = bmp_file(width, height, bits, rows, **kw)
    put(name, data)
    size, rgba = pillow_rgba(data)
    expect(name, size[0], size[1], rgba)


hand_bmp("bmp-4bit.bmp", 11, 5, 4)
hand_bmp("bmp-16bit-555.bmp", 9, 4, 16)
hand_bmp("bmp-16bit-565.bmp", 9, 4, 16, compression=3, masks=struct.pack("<III", 0xF800, 0x07E0, 0x001F))
hand_bmp("bmp-top-down.bmp", 9, 4, 16, top_down=True)
hand_bmp("bmp-v4-32bit-alpha.bmp", 6, 3, 32, compression=3, header=108,
         masks=struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000))
hand_bmp("bmp-v5-32bit-alpha.bmp", 6, 3, 32, compression=3, header=124,
         masks=struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000))
# Run-length encoding is refused.
put("broken-rle8.bmp", bmp_file(4, 2, 8, [b"\x02\x01\x02\x02", b"\x04\x03\x00\x01"], compression=1,
                                 palette=bytes(range(16))))


# --- a GIF whose first frame covers part of the screen, by hand (LZW with a clear code before the codes
# grow, so every pixel is a literal)

def gif_partial():
    screen_w, screen_h, left, top, w, h = 5, 4, 1, 1, 3, 2
    palette = [(10, 20, 30), (200, 100, 50), (0, 255, 0), (1, 2, 3)]
    indexes = [rng.randrange(4) for _ in range(w * h)]
    codes, clear, end = [], 4, 5
    for i, k in enumerate(indexes):
        if i % 2 == 0:
            codes.append(clear)
        codes.append(k)
    codes.append(end)
    bits, acc, count, data = 3, 0, 0, bytearray()
    for c in codes:
        acc |= c << count
        count += bits
        while count >= 8:
            data.append(acc & 0xFF)
            acc >>= 8
            count -= 8
    if count:
        data.append(acc)
    blocks = b"".join(bytes([len(data[i:i + 255])]) + bytes(data[i:i + 255]) for i in range(0, len(data), 255)) + b"\0"
    gif = b"GIF89a" + struct.pack("<HHBBB", screen_w, screen_h, 0xF1, 0, 0)
    gif += b"".join(bytes(c) for c in palette)
    gif += b"\x2C" + struct.pack("<HHHHB", left, top, w, h, 0) + b"\x02" + blocks + b"\x3B"
    put("gif-partial-frame.gif", gif)
    rgba = bytearray(screen_w * screen_h * 4)
    for y in range(h):
        for x in range(w):
            at = ((top + y) * screen_w + left + x) * 4
            rgba[at:at + 4] = bytes(palette[indexes[y * w + x]]) + b"\xFF"
    expect("gif-partial-frame.gif", screen_w, screen_h, rgba)


gif_partial()

# Files cut short: each format's decoder must notice.
for source, cut in (("gif-palette.gif", 0.6), ("tiff-rgb.tif", 0.5), ("jpeg-rgb.jpg", 0.5), ("bmp-rgb.bmp", 0.7)):
    with open(os.path.join(OUT, source), "rb") as f:
        data = f.read()
    put("broken-cut-" + source, data[:int(len(data) * cut)])


# --- files that declare more than they hold: a few bytes that ask for a 1.6 GB screen or image, or a 2 GB text
# chunk. Each must be refused before its pixels are allocated (the tests measure what decoding them costs).

def jpeg_sized(data, width, height):
    """The JPEG with the size in its frame header (SOF0) changed."""
    at = data.index(b"\xff\xc0")
    return data[:at + 5] + struct.pack(">HH", height, width) + data[at + 9:]


def tiff_grey(width, height, pixels):
    """A grey 8-bit uncompressed TIFF in one strip that declares the size given."""
    entries = [(256, 4, width), (257, 4, height), (258, 3, 8), (259, 3, 1), (262, 3, 1), (273, 4, 0),
               (277, 3, 1), (278, 4, height), (279, 4, len(pixels))]
    ifd_size = 2 + 12 * len(entries) + 4
    strip = 8 + ifd_size
    ifd = struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        value = strip if tag == 273 else value
        ifd += struct.pack("<HHI", tag, kind, 1) + (struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value))
    return b"II*\0" + struct.pack("<I", 8) + ifd + struct.pack("<I", 0) + pixels


signature = b"\x89PNG\r\n\x1a\n"
grey_1x1 = chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0))
# A text chunk that declares 2^31 - 1 bytes: 58 bytes in all.
put("broken-text-bomb.png", signature + grey_1x1 + struct.pack(">I", 0x7FFFFFFF) + b"tEXt" + b"k\0" + b"x" * 15)
put("broken-20000x20000.png", signature + chunk(b"IHDR", struct.pack(">IIBBBBB", 20000, 20000, 8, 0, 0, 0, 0)) +
    chunk(b"IDAT", zlib.compress(b"\0" * 64)) + chunk(b"IEND", b""))
# At the budget's edge: 2^28 pixels are allowed, one row more is not (only the headers are read). 17,000 bytes
# that deflate cannot shrink make the file long enough to fill 2^28 pixels.
incompressible = random.Random(16384).randbytes(17000)
for width, height in ((16384, 16384), (16384, 16385)):
    put("header-%dx%d.png" % (width, height), signature +
        chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
        chunk(b"IDAT", zlib.compress(incompressible)))
# A GIF's logical screen of 20000 x 20000 with a 1x1 frame: 35 bytes.
put("broken-screen-20000x20000.gif", b"GIF89a" + struct.pack("<HHBBB", 20000, 20000, 0x80, 0, 0) +
    b"\0\0\0\xff\xff\xff" + b",\0\0\0\0\x01\0\x01\0\0\x02\x02D\x01\0;")
# Within the budget, 16384 x 16384 (a 1 GiB image), over a few bytes of pixel data: the data cannot fill the
# image, and no buffer for it may be made before that is known.
put("broken-thin-16384x16384.png", signature + chunk(b"IHDR", struct.pack(">IIBBBBB", 16384, 16384, 8, 0, 0, 0, 0)) +
    chunk(b"IDAT", zlib.compress(b"\0" * 64)) + chunk(b"IEND", b""))
put("broken-thin-16384x16384.gif", b"GIF89a" + struct.pack("<HHBBB", 16384, 16384, 0x80, 0, 0) +
    b"\0\0\0\xff\xff\xff" + b"," + struct.pack("<HHHHB", 0, 0, 16384, 16384, 0) + b"\x02\x02D\x01\0;")
small_jpeg = io.BytesIO()
smooth("RGB", (64, 48)).save(small_jpeg, "JPEG", quality=90)
put("broken-20000x20000.jpg", jpeg_sized(small_jpeg.getvalue(), 20000, 20000))
put("broken-20000x20000.tif", tiff_grey(20000, 20000, bytes(64)))
put("broken-thin-16384x16384.jpg", jpeg_sized(small_jpeg.getvalue(), 16384, 16384))
put("broken-thin-16384x16384.tif", tiff_grey(16384, 16384, bytes(64)))
# 64 MiB of pixels over 64 bytes, uncompressed: within what Fax coding could fill, not what plain bytes can.
put("broken-thin-4096x4096.tif", tiff_grey(4096, 4096, bytes(64)))
# A 64x480 header over the data of 64x48: libjpeg would fill the rest in grey.
put("broken-64x480-over-64x48.jpg", jpeg_sized(small_jpeg.getvalue(), 64, 480))
