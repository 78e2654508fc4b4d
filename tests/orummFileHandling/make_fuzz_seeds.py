#!/usr/bin/env python3
"""Writes the small seed files of the RIFF/Wave64 fuzz target into fuzz_seeds/."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "fuzz_seeds")
os.makedirs(out, exist_ok=True)

W64_TAIL = bytes.fromhex("f3acd3118cd100c04f8edb8a")
W64_RIFF = b"riff" + bytes.fromhex("2e91cf11a5d628db04c10000")


def chunk(cid, payload):
    c = cid + struct.pack("<I", len(payload)) + payload
    return c + (b"\0" if len(payload) % 2 else b"")


def riff(chunks, form=b"WAVE"):
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + form + chunks


def w64chunk(cid, payload):
    c = cid + W64_TAIL + struct.pack("<Q", 24 + len(payload)) + payload
    return c + b"\0" * (-len(c) % 8)


def w64(chunks):
    return W64_RIFF + struct.pack("<Q", 40 + len(chunks)) + b"wave" + W64_TAIL + chunks


def fmt(tag, ch, rate, bits):
    block = ch * ((bits + 7) // 8)
    return struct.pack("<HHIIHH", tag, ch, rate, rate * block, block, bits)


ext24 = fmt(0xFFFE, 2, 8000, 24) + struct.pack("<HHI", 22, 24, 3) + struct.pack("<H", 1) + bytes.fromhex(
    "000000001000800000aa00389b71")
seeds = {
    "pcm16_list_odd.wav": riff(chunk(b"LIST", b"INFOISFTodd") + chunk(b"fmt ", fmt(1, 2, 44100, 16)) +
                               chunk(b"junk", b"abc") + chunk(b"data", struct.pack("<8h", 0, 1, -1, 32767, -32768, 5, 6, 7))),
    "float32.wav": riff(chunk(b"fmt ", fmt(3, 1, 48000, 32)) + chunk(b"fact", struct.pack("<I", 3)) +
                        chunk(b"data", struct.pack("<3f", 0.5, -0.25, 1.0))),
    "ext24.wav": riff(chunk(b"fmt ", ext24) + chunk(b"data", bytes(range(12)))),
    "u8_encoded.wav": riff(chunk(b"orue", b"7" + b"\0" * 127) + chunk(b"fmt ", fmt(1, 1, 8000, 8)) +
                           chunk(b"data", bytes([0, 127, 128, 255, 3]))),
    "pcm16.w64": w64(w64chunk(b"fmt ", fmt(1, 1, 22050, 16)) + w64chunk(b"data", struct.pack("<5h", 1, 2, 3, -4, -5))),
    "double.w64": w64(w64chunk(b"fmt ", fmt(3, 2, 96000, 64)) + w64chunk(b"fact", struct.pack("<Q", 1)) +
                      w64chunk(b"data", struct.pack("<2d", 0.5, -0.5))),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
