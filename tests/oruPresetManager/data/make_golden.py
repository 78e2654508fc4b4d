#!/usr/bin/env python3
"""Writes golden.bank: a bank file built byte by byte from the documented layout,
independently of the C++ code that reads and writes banks.

Layout: int32 LE version 2, int32 LE bank id, 1024-byte UTF-32BE bank name field;
then records of int32 LE slot, 512-byte UTF-32BE name field, int32 LE length, chunk."""
import struct, pathlib

def field(text, size):
    raw = text.encode("utf-32-be")
    assert len(raw) <= size - 4
    return raw + b"\0" * (size - len(raw))

def record(slot, name, chunk):
    return struct.pack("<i", slot) + field(name, 512) + struct.pack("<i", len(chunk)) + chunk

bank = struct.pack("<ii", 2, 3) + field("Studio \u00e4\u00f6", 1024)
bank += record(0, "Clean", b"KQ2a" + bytes(range(12)))
bank += record(12, "Lead \u2713", bytes((i * 7) & 0xFF for i in range(100)))
bank += record(100, "", b"")
pathlib.Path(__file__).with_name("golden.bank").write_bytes(bank)
