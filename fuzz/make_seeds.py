#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs under fuzz/seeds/<target>/.

Made from the shipped catalogue, the test fixtures and the pedal's reply formats; standard
library only and deterministic, so every run writes the same bytes. Each target's folder is
written afresh; folders of targets this script does not know are left alone. Each input's
layout is described at the top of its target's source.

    python3 fuzz/make_seeds.py
"""

import shutil
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SEEDS = ROOT / "fuzz" / "seeds"
CATALOGUE = ROOT / "resources" / "catalogue"
FIXTURES = ROOT / "tests" / "fixtures" / "catalogue"

CRLF = b"\r\n"
HEADER_CHARS = 130  # the image header, 65 bytes as hex text


def write(target, name, data):
    folder = SEEDS / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def fresh(target):
    shutil.rmtree(SEEDS / target, ignore_errors=True)


def images():
    return sorted((CATALOGUE / "images").glob("*.hex"))


def controls_description():
    target = "controls_description_fuzz"
    fresh(target)
    for path in sorted((CATALOGUE / "controls").glob("*_ctrls.txt")):
        write(target, path.stem, path.read_bytes())
    for path in sorted(FIXTURES.glob("*_ctrls.txt")):
        write(target, path.stem, path.read_bytes())


def image_header():
    target = "image_header_fuzz"
    fresh(target)
    # The header and a little of the program after it: the rest is never read.
    for path in images():
        write(target, path.stem, path.read_bytes()[: HEADER_CHARS + 30])
    shortest = min(images(), key=lambda p: p.stat().st_size)
    write(target, "whole_" + shortest.stem, shortest.read_bytes())
    for path in sorted(FIXTURES.glob("*.hex")):
        write(target, path.stem, path.read_bytes()[: HEADER_CHARS + 30])


def effect_info():
    target = "effect_info_fuzz"
    fresh(target)
    replies = {
        "effect_26": [b"R-Ivo", b"26", b"3", b"7"],
        "guitar_synth": [b"R-Ivo", b"29", b"1", b"7"],
        "last_effect": [b"R-Ivo", b"58", b"9", b"12"],
        "beyond_the_list": [b"R-Ivo", b"59", b"4", b"9"],
        "placeholder": [b"R-Ivo", b"0", b"0", b"7"],
        "negative": [b"R-Ivo", b"-1", b"3", b"7"],
        "signed": [b"R-Ivo", b"+5", b"3", b"7"],
        "widest": [b"R-Ivo", b"2147483647", b"-2147483648", b"7"],
        "three_lines": [b"R-Ivo", b"26", b"3"],
    }
    for name, lines in replies.items():
        write(target, name, CRLF.join(lines) + CRLF)
    write(target, "no_last_line_end", CRLF.join([b"R-Ivo", b"26", b"3", b"7"]))
    write(target, "lf_only", b"\n".join([b"R-Ivo", b"26", b"3", b"7"]) + b"\n")
    write(target, "more_after", CRLF.join([b"R-Ivo", b"26", b"3", b"7", b"extra", b""]))


def numbers(seed, count):
    """Deterministic bytes 0..255 (a linear congruential sequence)."""
    out = []
    state = seed
    for _ in range(count):
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(state >> 16 & 0xFF)
    return out


def parameter_reply_numbers(t, seed):
    """A well-formed reply for t parameters: positions, assignments, flags, min and max."""
    values = []
    for i, n in enumerate(numbers(seed, t)):
        position = (n * 4 + i) % 1024
        wire = position * 8192
        values += [wire >> 24 & 0xFF, wire >> 16 & 0xFF, wire >> 8 & 0xFF, wire & 0xFF]
    assignments = [0] * 168
    for c, p in enumerate(numbers(seed + 1, 7)):
        if p % 3:
            assignments[24 * c + p % t] = 1
    reverse = [n % 2 for n in numbers(seed + 2, 24)]
    unused = [0] * 48
    minimum = [n % 60 for n in numbers(seed + 3, 24)]
    maximum = [0 if n % 4 == 0 else 64 + n % 63 for n in numbers(seed + 4, 24)]
    return values + assignments + reverse + unused + minimum + maximum


def reply_text(nums):
    return b"".join(str(n).encode() + CRLF for n in nums)


def parameter_reply():
    target = "parameter_reply_fuzz"
    fresh(target)
    full = reply_text(parameter_reply_numbers(24, 7))

    def seed(name, reads, reply, live=False):
        head = (0x80 if live else 0) | (len(reads) - 1)
        write(target, name, bytes([head] + reads) + reply)

    seed("whole_in_one_read", [0xFF], full)
    seed("usb_packets", [62], full)
    seed("reads_of_320_and_128", [132, 129], full)
    seed("one_byte_a_read", [1], full)
    seed("quiet_read_in_the_middle", [130, 0, 0xFF], full)
    seed("live_mode", [0xFF], full, live=True)
    seed("other_values", [0xFF], reply_text(parameter_reply_numbers(24, 99)))
    seed("nine_parameter_layout", [0xFF], reply_text(parameter_reply_numbers(9, 7)))
    seed("cut_after_100_numbers", [0xFF], reply_text(parameter_reply_numbers(24, 7)[:100]))
    seed("no_line_end_at_all", [0xFF], b"12")
    seed("odd_fields", [0xFF], b"300\r\n\r\n256\r\n1234\r\n\r\n7\r\n-1\r\n" + full)
    seed("lf_only", [0xFF], full.replace(CRLF, b"\n"))
    seed("nothing_arrives", [0], b"")


def hex_text():
    target = "hex_text_fuzz"
    fresh(target)

    def seed(name, limit, text, utf16=False):
        data = text.encode("utf-16-le") if utf16 else text.encode("latin-1")
        write(target, name, bytes([limit & 0xFF, limit >> 8 & 0xFF, 1 if utf16 else 0]) + data)

    compressor = (CATALOGUE / "images" / "compressor.hex").read_text()
    seed("request", 2, "0218")
    seed("parameter_write", 7, "0100A400400000")
    seed("image", 1280, compressor)
    seed("image_cut_short", 100, compressor[:260])
    seed("lower_case", 4, "deadbeef")
    seed("stops_at_a_bad_pair", 8, "0102G30405")
    seed("odd_length", 8, "ABCDE")
    seed("limit_beyond_the_text", 4000, "0102")
    seed("utf16", 4, "00FF7f\u00e9A", utf16=True)


def upload_check():
    target = "upload_check_fuzz"
    fresh(target)

    def seed(name, text, impulse_response=False, utf16=False):
        data = text.encode("utf-16-le") if utf16 else text.encode("latin-1")
        write(target, name, bytes([(1 if impulse_response else 0) | (2 if utf16 else 0)]) + data)

    compressor = (CATALOGUE / "images" / "compressor.hex").read_text()
    seed("image", compressor)
    seed("image_odd_length", compressor + "A")
    seed("image_lower_case", compressor.lower())
    seed("image_with_a_bad_pair", compressor[:200] + "ZZ" + compressor[202:])
    seed("empty", "")
    seed("impulse_response_none_loaded", "", impulse_response=True)
    seed("utf16_image", compressor[:400], utf16=True)


def main():
    controls_description()
    image_header()
    effect_info()
    parameter_reply()
    hex_text()
    upload_check()


if __name__ == "__main__":
    main()
