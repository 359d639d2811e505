#!/usr/bin/env python3
"""Writes the two firmware images the editor carries, resources/firmware/firmware_4.bin and
firmware_5.bin, and their entries in resources/resources.qrc.

The images are ours: they are laid out like a flash image for the pedal's Cortex-M
microcontroller (a vector table, a version banner, then filler standing for the code) so that the
bootloader sequences and the simulated bootloader have realistic bytes to carry, and they end
in a CRC-32 of everything before it so a corrupted copy shows. Standard library only and
deterministic: every run writes the same bytes.

    python3 tools/make_firmware.py
"""

import struct
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
RESOURCES = ROOT / "resources"
FOLDER = RESOURCES / "firmware"
QRC = RESOURCES / "resources.qrc"

FLASH_START = 0x08000000
STACK_TOP = 0x20005000  # end of the part's 20 KiB of RAM
VECTORS = 76  # entries of the vector table: 16 of the core, 60 of the part
BANNER_AT = VECTORS * 4

# (resource name, version, size in bytes)
IMAGES = [
    ("firmware_4", 4, 24296),
    ("firmware_5", 5, 27164),
]


def xorshift32(state):
    """An endless stream of 32-bit words; the same seed always gives the same stream."""
    while True:
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        yield state


def image(version, size):
    words = xorshift32(0x52495646 ^ version)  # "RIVF"
    body = bytearray()
    # Vector table: initial stack pointer, then handlers in flash (Thumb: odd addresses).
    reset = FLASH_START + BANNER_AT + 64 + 1
    body += struct.pack("<II", STACK_TOP, reset)
    default_handler = FLASH_START + size - 64 + 1
    for _ in range(2, VECTORS):
        body += struct.pack("<I", default_handler)
    banner = ("R-Ivo firmware %d" % version).encode("ascii")
    body += banner + b"\0" * (64 - len(banner))
    # Filler standing for the code, drawn from the stream.
    while len(body) < size - 4:
        body += struct.pack("<I", next(words))
    del body[size - 4:]
    body += struct.pack("<I", zlib.crc32(body) & 0xFFFFFFFF)
    assert len(body) == size
    return bytes(body)


def update_qrc(names):
    """Puts one raw entry per image into the resource file, keeping every other entry."""
    lines = QRC.read_text(encoding="ascii").splitlines()
    kept = [line for line in lines if 'alias="firmware/' not in line]
    end = kept.index("</qresource>")
    entries = ['    <file alias="firmware/%s">firmware/%s.bin</file>' % (n, n) for n in names]
    QRC.write_bytes(("\n".join(kept[:end] + entries + kept[end:]) + "\n").encode("ascii"))


def main():
    FOLDER.mkdir(parents=True, exist_ok=True)
    for name, version, size in IMAGES:
        (FOLDER / ("%s.bin" % name)).write_bytes(image(version, size))
    update_qrc([name for name, _, _ in IMAGES])


if __name__ == "__main__":
    main()
