#!/usr/bin/env python3
"""Sums the payload bytes of each elementary stream in an MPEG-1 system stream, from the
packets' own headers: what a splitter that delivers packet payloads (the MPEG-1 Stream
Splitter's MPEG1Payload types) hands downstream for each stream.

Prints one line per stream, "video BYTES" (stream 0xE0) and "audio BYTES" (0xC0).
Usage: mpeg_payload_bytes.py FILE. Exits non-zero on anything it does not understand."""
import sys


def payload_bytes(data):
    totals = {}
    at = 0
    while at + 4 <= len(data):
        if data[at:at + 3] != b"\0\0\x01":
            raise ValueError(f"no start code at byte {at}")
        code = data[at + 3]
        if code == 0xB9:  # end of the program stream
            break
        if code == 0xBA:  # MPEG-1 pack header: 12 bytes
            if data[at + 4] >> 4 != 0b0010:
                raise ValueError(f"pack at byte {at} is not MPEG-1")
            at += 12
            continue
        length = int.from_bytes(data[at + 4:at + 6], "big")
        end = at + 6 + length
        if end > len(data):
            raise ValueError(f"packet at byte {at} runs past the end")
        if code in (0xBB, 0xBE, 0xBF):  # system header, padding, private stream 2
            at = end
            continue
        p = at + 6
        while data[p] == 0xFF:  # stuffing
            p += 1
        if data[p] >> 6 == 0b01:  # STD buffer scale and size
            p += 2
        marker = data[p] >> 4
        if marker == 0b0010:  # PTS
            p += 5
        elif marker == 0b0011:  # PTS and DTS
            p += 10
        elif data[p] == 0x0F:  # neither
            p += 1
        else:
            raise ValueError(f"packet at byte {at}: unknown header byte {data[p]:#x}")
        totals[code] = totals.get(code, 0) + end - p
        at = end
    return totals


def main(path):
    with open(path, "rb") as f:
        totals = payload_bytes(f.read())
    names = {0xE0: "video", 0xC0: "audio"}
    if set(totals) != set(names):
        print(f"mpeg_payload_bytes: {path}: streams {sorted(hex(s) for s in totals)}",
              file=sys.stderr)
        return 1
    for stream, name in names.items():
        print(name, totals[stream])
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print("usage: mpeg_payload_bytes.py FILE", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
