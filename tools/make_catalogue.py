#!/usr/bin/env python3
"""Writes the editor's effect catalogue under resources/catalogue/ and resources/resources.qrc.

Standard library only and deterministic: every run writes the same bytes. The layout and the
conventions of the data are described in resources/catalogue/format.md.

    python3 tools/make_catalogue.py
"""

import html
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
RESOURCES = ROOT / "resources"
CATALOGUE = RESOURCES / "catalogue"
SEED = 0x52_49_56_4F_2D_43_41_54  # "RIVO-CAT"

CRLF = "\r\n"
LF = "\n"

# (display name, category resource) in effect-list order from line 1. The impulse-response
# effects sit on lines 0x27, 0x29, 0x2A and 0x2B, where the splice table expects them.
EFFECTS = [
    ("Overdrive", "gain"),
    ("Chorus", "modulation"),
    ("Phaser", "modulation"),
    ("Fuzz", "gain"),
    ("Delay", "other"),
    ("Octaver", "synthesis"),
    ("Auto Wah", "filter"),
    ("Compressor", "dynamic"),
    ("Distortion", "gain"),
    ("Flanger", "modulation"),
    ("Reverb", "other"),
    ("Tremolo", "modulation"),
    ("Clean Boost", "gain"),
    ("Pitch Shifter", "synthesis"),
    ("Vibrato", "modulation"),
    ("Treble Boost", "gain"),
    ("Harmonizer", "synthesis"),
    ("Wah-Wah", "filter"),
    ("Tube Drive", "gain"),
    ("Rotary Speaker", "modulation"),
    ("Sub Octave", "synthesis"),
    ("Tape Echo", "other"),
    ("Blues Drive", "gain"),
    ("Opto-Vibe", "modulation"),
    ("Bit Crusher", "synthesis"),
    ("Ring Modulator", "modulation"),
    ("Hi-Gain Amp", "gain"),
    ("Noise Gate", "dynamic"),
    ("Guitar Synth", "synthesis"),
    ("Auto-Pan", "modulation"),
    ("Fuzz+Octave", "gain"),
    ("Envelope Filter", "filter"),
    ("Spring Reverb", "other"),
    ("Chorus+Flanger", "modulation"),
    ("Square Synth", "synthesis"),
    ("Drive X Fuzz", "gain"),
    ("Phaser X4", "modulation"),
    ("Saw Synth", "synthesis"),
    ("Cab 1x12 Open", "impulse_response"),  # 0x27
    ("Shimmer Reverb", "other"),
    ("Cab 2x12 Closed", "impulse_response"),  # 0x29
    ("Cab 4x12 British", "impulse_response"),  # 0x2A
    ("Acoustic Body", "impulse_response"),  # 0x2B
    ("Crunch Amp", "gain"),
    ("Tape Flanger", "modulation"),
    ("Arpeggiator", "synthesis"),
    ("Low-Pass Sweep", "filter"),
    ("Dual Chorus", "modulation"),
    ("Metal Distortion", "gain"),
    ("Freeze", "synthesis"),
    ("Ping-Pong Delay", "other"),
    ("Harmonic Tremolo", "modulation"),
    ("Ring Synth", "synthesis"),
    ("Silicon Fuzz", "gain"),
    ("Step Phaser", "modulation"),
    ("Octave Up+Down", "synthesis"),
    ("Delay+Reverb", "other"),
    ("Detune", "modulation"),
]

CATEGORIES = [  # resource name, line count
    ("gain", 13),
    ("modulation", 16),
    ("synthesis", 12),
    ("filter", 4),
    ("dynamic", 2),
    ("impulse_response", 4),
    ("other", 7),
]

# Impulse-response images: effect number, image length, head, slot words N (hex characters).
IR_LAYOUT = [
    (0x27, 18944, 460, 882),
    (0x29, 16896, 724, 703),
    (0x2A, 16640, 740, 703),
    (0x2B, 18176, 460, 912),
]
IR_FIRST_WORD = "FF800000"
IR_MARK_WORD = "FF800347"  # word 882 of the slot in rows 1 and 4
IR_MARK_ROWS = (0, 3)
IR_MARK_INDEX = 881

# Controls descriptions fixed by name: (pots, switches, multi-switch option counts).
# Every other effect gets counts drawn from the generator.
FIXED_CONTROLS = {
    "Guitar Synth": (10, 12, (16, 12)),  # "AC2": every slot of the parameter model
    "Tape Echo": (7, 2, ()),  # "720" with its seventh pot line missing, see SHORT_DESCRIPTION
    "Treble Boost": (3, 0, ()),  # "300"
    "Shimmer Reverb": (12, 1, ()),  # "C10"
    "Step Phaser": (4, 1, (8,)),
    "Arpeggiator": (5, 0, (5, 6)),
    "Envelope Filter": (4, 2, (4,)),
}
SHORT_DESCRIPTION = "Tape Echo"
ZERO_ADDRESS = ("Phaser", 2)  # the one real parameter whose address is 0000
MISMATCHED_LENGTH = ("Noise Gate", 2176, 4096)  # declared bytes, hex characters held
SHORTEST_IMAGE = ("Compressor", 2560)
TRAILING_LINE_END = ("Chorus", "Fuzz")  # one CR LF and one LF description
CRLF_DESCRIPTIONS = 30

POT_LABELS = {
    "gain": ["Drive", "Tone", "Level", "Bass", "Mid", "Treble", "Presence", "Gate", "Bias",
             "Sag", "Body", "Bite"],
    "modulation": ["Rate", "Depth", "Mix", "Feedback", "Shape", "Width", "Spread", "Tone",
                   "Level", "Phase", "Manual", "Stereo"],
    "synthesis": ["Pitch", "Mix", "Glide", "Attack", "Decay", "Sustain", "Release", "Cutoff",
                  "Resonance", "Level", "Dry Level", "Tracking"],
    "filter": ["Sensitivity", "Range", "Q", "Attack", "Decay", "Mix", "Level", "Frequency"],
    "dynamic": ["Threshold", "Ratio", "Attack", "Release", "Makeup", "Knee", "Hold", "Level"],
    "impulse_response": ["Level", "Low Cut", "High Cut", "Mix", "Room", "Mic Distance"],
    "other": ["Time", "Feedback", "Mix", "Tone", "Decay", "Pre-Delay", "Modulation", "Level",
              "Damping", "Size", "Diffusion", "Ducking"],
}
SWITCH_LINES = [
    "Bright:Off:On",
    "Mode:Mono:Stereo",
    "Boost:Off:On",
    "Sync:Free:Tap",
    "Range:Low:High",
    "Voice:Vintage:Modern",
    "Trails:Off:On",
    "Polarity:Normal:Inverted",
    "Clip:Diode:LED",
    "Bypass:Buffered:True",
    "Input:Instrument:Line",
    "Kill Dry:Off:On",
]
LONGEST_LINE = ("Guitar Synth", "Pickup Input:Single Coil:Humbucker (Hot Output)")  # 47
MULTI_SWITCH_LINES = {
    4: ["Waveform;Sine;Triangle;Square;Saw", "Range;Low;Mid;High;Full"],
    5: ["Voicing;Warm;Bright;Dark;Mid;Scoop", "Scale;Major;Minor;Dorian;Lydian;Blues"],
    6: ["Interval;-12;-7;-5;+5;+7;+12", "Type;Room;Hall;Plate;Spring;Cave;Shimmer"],
    8: ["Division;1/1;1/2;1/4;1/8;1/16;1/4T;1/8T;1/8D"],
    12: ["Key;C;C#;D;D#;E;F;F#;G;G#;A;A#;B"],
    16: ["Steps;1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16"],
}

DESCRIPTIONS = {
    "gain": "adds drive and harmonics to the guitar signal.",
    "modulation": "moves the sound in time, pitch or level with a low-frequency oscillator.",
    "synthesis": "builds new voices from the pitch and envelope of the guitar.",
    "filter": "sweeps a resonant filter over the signal.",
    "dynamic": "controls the level of the signal over time.",
    "impulse_response": "plays the guitar through a stored impulse response.",
    "other": "adds space and repeats to the sound.",
}


class Random:
    """splitmix64: the same numbers on every Python version."""

    def __init__(self, seed):
        self.state = seed & 0xFFFF_FFFF_FFFF_FFFF

    def next64(self):
        self.state = (self.state + 0x9E37_79B9_7F4A_7C15) & 0xFFFF_FFFF_FFFF_FFFF
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58_476D_1CE4_E5B9) & 0xFFFF_FFFF_FFFF_FFFF
        z = ((z ^ (z >> 27)) * 0x94D0_49BB_1331_11EB) & 0xFFFF_FFFF_FFFF_FFFF
        return z ^ (z >> 31)

    def below(self, n):
        return self.next64() % n

    def between(self, low, high):
        return low + self.below(high - low + 1)

    def shuffled(self, items):
        items = list(items)
        for i in range(len(items) - 1, 0, -1):
            j = self.below(i + 1)
            items[i], items[j] = items[j], items[i]
        return items

    def sample(self, items, count):
        return self.shuffled(items)[:count]

    def hex_text(self, chars):
        return "".join("%016X" % self.next64() for _ in range((chars + 15) // 16))[:chars]


def effect_resource_name(display_name):
    return (display_name.replace(" ", "_").replace("-", "_").replace("+", "plus")
            .replace("X", "mult"))


def word(value):
    return "%04X" % value


def make_controls(rng, name, category):
    """Counts and entry lines of one effect's controls description."""
    if name in FIXED_CONTROLS:
        pots, switches, options = FIXED_CONTROLS[name]
    else:
        pots = rng.between(2, 8)
        switches = rng.between(0, 3)
        options = (rng.shuffled([4, 5, 6, 8])[0],) if rng.below(4) == 0 else ()
        if pots + switches + len(options) < 3:
            switches = 3 - pots - len(options)
    pot_lines = rng.sample(POT_LABELS[category], pots)
    switch_lines = rng.sample(SWITCH_LINES, switches)
    if name == LONGEST_LINE[0]:
        switch_lines[-1] = LONGEST_LINE[1]
    multi_lines = [rng.shuffled(MULTI_SWITCH_LINES[n])[0] for n in options]
    if name == SHORT_DESCRIPTION:
        pot_lines = pot_lines[:-1]
    header = "%X%X%X" % (pots, switches, len(options))
    return header, pots + switches + len(options), pot_lines + switch_lines + multi_lines


def make_image(rng, number, name, params, ir_row):
    """Upper-case hex text of one effect image."""
    if ir_row is not None:
        _, chars, head, slot = IR_LAYOUT[ir_row]
    elif name == MISMATCHED_LENGTH[0]:
        chars = MISMATCHED_LENGTH[2]
    elif name == SHORTEST_IMAGE[0]:
        chars = SHORTEST_IMAGE[1]
    else:
        chars = 256 * rng.between(11, 64)
    declared = MISMATCHED_LENGTH[1] if name == MISMATCHED_LENGTH[0] else chars // 2

    addresses = set()
    while len(addresses) < params:
        addresses.add(rng.between(1, 0x0FFF))
    addresses = rng.shuffled(sorted(addresses))
    if name == ZERO_ADDRESS[0]:
        addresses[ZERO_ADDRESS[1]] = 0
    slots = [word(a) for a in addresses] + ["0000"] * (24 - params)
    version = rng.between(1, 9)
    header = ("%06X" % declared + "".join(slots[:16]) + word(number) + word(version)
              + "0000" * 5 + "".join(slots[16:]))

    if ir_row is None:
        return header + rng.hex_text(chars - len(header))
    words = [IR_FIRST_WORD] + ["00000000"] * (slot - 1)
    if ir_row in IR_MARK_ROWS:
        words[IR_MARK_INDEX] = IR_MARK_WORD
    body = header + rng.hex_text(head - len(header)) + "".join(words)
    return body + rng.hex_text(chars - len(body))


def make_info(name, category, entries):
    items = "\n".join("<li>%s</li>" % html.escape(line.split(":")[0].split(";")[0])
                      for line in entries)
    title = html.escape(name)
    return ("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"us-ascii\">\n"
            "<title>%s</title>\n</head>\n<body>\n<h1>%s</h1>\n<p>%s %s</p>\n"
            "<h2>Controls</h2>\n<ul>\n%s\n</ul>\n</body>\n</html>\n"
            % (title, title, title, DESCRIPTIONS[category], items))


def check(files):
    assert len(EFFECTS) == 58, len(EFFECTS)
    assert all(":" not in n for n, _ in EFFECTS)
    resource_names = [name for name, _, _ in files]
    assert len(set(resource_names)) == len(resource_names), "resource names collide"
    for number, _, _, _ in IR_LAYOUT:
        assert EFFECTS[number - 1][1] == "impulse_response", number
    for category, count in CATEGORIES:
        assert sum(1 for _, c in EFFECTS if c == category) == count, category


def write_all(files):
    """Writes the files and removes stale ones from the generated folders."""
    folders = {CATALOGUE / path.split("/")[1] for _, path, _ in files}
    wanted = {RESOURCES / path for _, path, _ in files}
    for folder in folders:
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.iterdir():
            if old not in wanted:
                old.unlink()
    for _, path, text in files:
        (RESOURCES / path).write_bytes(text.encode("ascii"))
    entries = ["    <file>catalogue/format.md</file>"]
    entries += ['    <file alias="catalogue/%s">%s</file>' % (name, path)
                for name, path, _ in files]
    # The firmware images' entries belong to tools/make_firmware.py; keep them.
    qrc_path = RESOURCES / "resources.qrc"
    if qrc_path.exists():
        entries += [line for line in qrc_path.read_text(encoding="ascii").splitlines()
                    if 'alias="firmware/' in line]
    qrc = ("<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n%s\n"
           "</qresource>\n</RCC>\n" % "\n".join(entries))
    (RESOURCES / "resources.qrc").write_bytes(qrc.encode("ascii"))


def main():
    rng = Random(SEED)
    files = []  # (resource name, path under resources/, text)

    effect_lines = ["0:empty"] + ["%X:%s" % (i, n) for i, (n, _) in enumerate(EFFECTS, start=1)]
    files.append(("effect_list", "catalogue/lists/effect_list.txt", CRLF.join(effect_lines)))
    for category, _ in CATEGORIES:
        members = [n for n, c in EFFECTS if c == category]
        if category != "impulse_response":  # the splice table reads that list in effect order
            members = sorted(members, key=str.lower)
        files.append((category, "catalogue/lists/%s.txt" % category, CRLF.join(members)))

    others = [n for n, _ in EFFECTS if n not in TRAILING_LINE_END]
    crlf = {TRAILING_LINE_END[0]} | set(rng.sample(others, CRLF_DESCRIPTIONS - 1))
    ir_rows = {number: row for row, (number, _, _, _) in enumerate(IR_LAYOUT)}

    for number, (name, category) in enumerate(EFFECTS, start=1):
        base = effect_resource_name(name).lower()
        header, params, entries = make_controls(rng, name, category)
        end = CRLF if name in crlf else LF
        ctrls = end.join([header] + entries) + (end if name in TRAILING_LINE_END else "")
        image = make_image(rng, number, name, params, ir_rows.get(number))
        files.append((base, "catalogue/images/%s.hex" % base, image))
        files.append((base + "_ctrls", "catalogue/controls/%s_ctrls.txt" % base, ctrls))
        files.append((base + "_info", "catalogue/info/%s_info.html" % base,
                      make_info(name, category, entries)))

    check(files)
    write_all(files)


if __name__ == "__main__":
    main()
