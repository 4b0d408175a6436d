#!/usr/bin/env python3
"""Draws the five 16x16 pictures of the main window's image list, and from two
of them the program's icon: the form with the upgrade arrow before it, drawn
on a 32x32 grid and scaled up to 64, 128 and 256 pixels (app-SIZE.png, for the
desktop entry) and gathered in app.ico (for the Windows executable).

The files are committed; this script documents how they were drawn and
rewrites them when run (python3 make_images.py). Standard library only."""
import os
import struct
import zlib

COLOURS = {
    ".": (0, 0, 0, 0),
    "k": (40, 40, 40, 255),  # outline
    "w": (255, 255, 255, 255),
    "g": (200, 200, 200, 255),
    "b": (40, 90, 200, 255),  # title bar
    "l": (120, 160, 230, 255),
    "y": (245, 200, 60, 255),  # folder
    "o": (200, 140, 20, 255),
    "G": (30, 150, 50, 255),  # tick and arrow
    "L": (110, 200, 120, 255),
}

ALL_FORMS = [
    "................",
    ".kkkkkkkkkk.....",
    ".kbbbbbbbbk.....",
    ".kwwwwwwwwk.....",
    ".kwwkkkkkkkkkk..",
    ".kwwkbbbbbbbbk..",
    ".kwwkwwwwwwwwk..",
    ".kwwkwwkkkkkkkkk",
    ".kkkkwwkbbbbbbbk",
    "....kwwkwwwwwwwk",
    "....kwwkwggggwwk",
    "....kkkkwwwwwwwk",
    ".......kwggggwwk",
    ".......kwwwwwwwk",
    ".......kkkkkkkkk",
    "................",
]

FORM = [
    "................",
    ".kkkkkkkkkkkkkk.",
    ".kbbbbbbbbbbbbk.",
    ".kbbbbbbbbwbwbk.",
    ".kkkkkkkkkkkkkk.",
    ".kwwwwwwwwwwwwk.",
    ".kwggggggwwwwwk.",
    ".kwwwwwwwwwwwwk.",
    ".kwggggwkkkkwwk.",
    ".kwwwwwwkllkwwk.",
    ".kwggggwkkkkwwk.",
    ".kwwwwwwwwwwwwk.",
    ".kwggggggggwwwk.",
    ".kwwwwwwwwwwwwk.",
    ".kkkkkkkkkkkkkk.",
    "................",
]

FOLDER = [
    "................",
    "................",
    ".kkkkk..........",
    "kyyyyyk.........",
    "kyyyyyykkkkkkkk.",
    "kyyyyyyyyyyyyyk.",
    "kyykkkkkkkkkkkkk",
    "kyykyyyyyyyyyyyk",
    "kyyoyyyyyyyyyyok",
    "kykyyyyyyyyyyyk.",
    "kyoyyyyyyyyyyok.",
    "kkyyyyyyyyyyyk..",
    "koyyyyyyyyyyok..",
    "kkkkkkkkkkkkk...",
    "................",
    "................",
]

SELECT_ALL = [
    "................",
    ".kkkkkkkkkkk....",
    ".kwwwwwwwwwk..G.",
    ".kwwwwwwwwwk.GG.",
    ".kwwwwwwwwwkGGG.",
    ".kwGwwwwwwGGGk..",
    ".kwGGwwwwGGGwk..",
    ".kwGGGwwGGGwwk..",
    ".kwwGGGGGGwwwk..",
    ".kwwwGGGGwwwwk..",
    ".kwwwwGGwwwwwk..",
    ".kwwwwwwwwwwwk..",
    ".kkkkkkkkkkkkk..",
    "................",
    "................",
    "................",
]

UPGRADE = [
    "................",
    ".......kk.......",
    "......kGGk......",
    ".....kGLGGk.....",
    "....kGLGGGGk....",
    "...kGLGGGGGGk...",
    "..kGLGGGGGGGGk..",
    ".kkkkkGGGGkkkkk.",
    ".....kGLGGk.....",
    ".....kGLGGk.....",
    ".....kGLGGk.....",
    ".....kGLGGk.....",
    ".....kGLGGk.....",
    ".....kkkkkk.....",
    "..kkkkkkkkkkkk..",
    "................",
]


def png(rows):
    size = len(rows)
    assert all(len(r) == size for r in rows)
    raw = b"".join(b"\0" + b"".join(bytes(COLOURS[c]) for c in r) for r in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def scaled(rows, factor):
    return ["".join(c * factor for c in r) for r in rows for _ in range(factor)]


def placed(canvas, rows, x, y, clear_around=False):
    """rows drawn over canvas at x, y; with clear_around, the canvas is first
    cleared one pixel around what rows draw, to set it apart."""
    out = [list(r) for r in canvas]

    def put(j, i, c):
        if 0 <= j < len(out) and 0 <= i < len(out[j]):
            out[j][i] = c

    for j, r in enumerate(rows):
        for i, c in enumerate(r):
            if c != "." and clear_around:
                for dj in (-1, 0, 1):
                    for di in (-1, 0, 1):
                        put(y + j + dj, x + i + di, ".")
    for j, r in enumerate(rows):
        for i, c in enumerate(r):
            if c != ".":
                put(y + j, x + i, c)
    return ["".join(r) for r in out]


def ico(images):
    """An icon file holding PNG images, as Windows reads them."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data),
                               offset)
        offset += len(data)
    return header + entries + b"".join(data for _, data in images)


APP = placed(placed(["." * 32] * 32, scaled(FORM, 2), -2, -2), UPGRADE, 16, 17,
             clear_around=True)

here = os.path.dirname(os.path.abspath(__file__))
for name, rows in [("allforms", ALL_FORMS), ("form", FORM), ("folder", FOLDER),
                   ("selectall", SELECT_ALL), ("upgrade", UPGRADE)]:
    with open(os.path.join(here, name + ".png"), "wb") as f:
        f.write(png(rows))
app_images = [(32 * factor, png(scaled(APP, factor))) for factor in (1, 2, 4, 8)]
for size, data in app_images:
    with open(os.path.join(here, "app-%d.png" % size), "wb") as f:
        f.write(data)
with open(os.path.join(here, "app.ico"), "wb") as f:
    f.write(ico(app_images))
