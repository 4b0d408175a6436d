#!/usr/bin/env python3
"""Draws the five 16x16 pictures of the main window's image list.

The PNG files are committed; this script documents how they were drawn and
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
    assert len(rows) == 16 and all(len(r) == 16 for r in rows)
    raw = b"".join(b"\0" + b"".join(bytes(COLOURS[c]) for c in r) for r in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", 16, 16, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


here = os.path.dirname(os.path.abspath(__file__))
for name, rows in [("allforms", ALL_FORMS), ("form", FORM), ("folder", FOLDER),
                   ("selectall", SELECT_ALL), ("upgrade", UPGRADE)]:
    with open(os.path.join(here, name + ".png"), "wb") as f:
        f.write(png(rows))
