#!/usr/bin/env python3
"""Checks `streampull probe --json` against the text output of the same probe and,
where ffprobe is installed and the file is whole, against ffprobe's own JSON.

Usage: check_probe_json.py [--code N] [--no-ffprobe] -- TOOL probe FILE [options...]

Runs the probe twice, as text and with --json, and checks that both end with the same
exit code (N, default 0), that the JSON parses, and that every fact the text shows
(format, duration, bit rate, size, read mode, route, each stream's codec, parameters and
packet count, the packet checksum, the comparison and each seek, the damage) is the
same in the JSON. Then every key of "format" and of each stream that ffprobe also prints
(`-of json -show_format -show_streams -count_packets`) must have ffprobe's value.
Prints what differs and exits 1 on any difference.
"""
import json
import re
import shutil
import subprocess
import sys

failures = []


def check(what, ours, expected):
    if ours != expected:
        failures.append(f"{what}: JSON has {ours!r}, expected {expected!r}")


def run(command):
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    return result.returncode, result.stdout, result.stderr


def compare_with_text(doc, text, stderr):
    fmt, streams, found = doc["format"], doc["streams"], doc["streampull"]
    lines = text.splitlines()
    seen = set()
    for line in lines:
        if m := re.fullmatch(r"format: +(\S+) \((.*)\)", line):
            check("format_name", fmt["format_name"], m[1])
            check("format_long_name", fmt.get("format_long_name", ""), m[2])
        elif m := re.fullmatch(r"duration: +([0-9.]+) s", line):
            check("duration", f"{float(fmt['duration']):.3f}", m[1])
        elif line.startswith("duration:"):
            check("duration", fmt.get("duration"), None)
        elif m := re.fullmatch(r"bit rate: +([0-9]+) kb/s", line):
            check("bit_rate", int(fmt["bit_rate"]) // 1000, int(m[1]))
        elif m := re.fullmatch(r"size: +([0-9]+) bytes?( \(.*\))?", line):
            check("size", fmt["size"], m[1])
        elif m := re.fullmatch(r"reads: +(\w+) .* \((.*)\)", line):
            check("reads", found["reads"], m[1])
            check("route", found["route"], m[2])
        elif m := re.fullmatch(r"stream ([0-9]+): (\w+) (\S+?)(, .*)?, ([0-9]+) packets?", line):
            index = int(m[1])
            stream = streams[index]
            check(f"stream {index} index", stream["index"], index)
            check(f"stream {index} codec_type", stream["codec_type"], m[2])
            check(f"stream {index} codec_name", stream["codec_name"], m[3])
            check(f"stream {index} nb_read_packets", stream["nb_read_packets"], m[5])
            details = m[4] or ""
            if v := re.search(r", ([0-9]+)x([0-9]+)", details):
                check(f"stream {index} size", (stream["width"], stream["height"]),
                      (int(v[1]), int(v[2])))
            if v := re.search(r", ([0-9.]+) fps", details):
                rate = stream["avg_frame_rate"]
                if rate.startswith("0/"):
                    rate = stream["r_frame_rate"]
                num, den = (int(x) for x in rate.split("/"))
                check(f"stream {index} frame rate", f"{num / den:.3g}", v[1])
            if v := re.search(r", ([0-9]+) Hz, ([0-9]+) channels?", details):
                check(f"stream {index} sample_rate", stream["sample_rate"], v[1])
                check(f"stream {index} channels", stream["channels"], int(v[2]))
            seen.add(index)
        elif m := re.fullmatch(r"packets: +([0-9]+), SHA-256 of all packet data ([0-9a-f]{64})",
                               line):
            check("packets", found["packets"], int(m[1]))
            check("packet_data_sha256", found["packet_data_sha256"], m[2])
        elif m := re.fullmatch(r"compare: +identical: all ([0-9]+) packets? match .*", line):
            check("compare", found.get("compare"), {"result": "identical", "packets": int(m[1])})
        elif m := re.fullmatch(r"compare: +DIFFERENT: (.*)", line):
            check("difference", found.get("difference"), m[1])
        elif m := re.fullmatch(r"seek ([0-9]+)/([0-9]+): to ([0-9.]+) s, the next ([0-9]+) "
                               r"packets? identical( \(both refused the seek\))?", line):
            seeks = found.get("seeks", [])
            i = int(m[1]) - 1
            if i >= len(seeks):
                failures.append(f"seek {m[1]}: missing from the JSON")
                continue
            check(f"seek {m[1]} time", f"{float(seeks[i]['time']):.3f}", m[3])
            check(f"seek {m[1]} packets", seeks[i]["packets"], int(m[4]))
            check(f"seek {m[1]} result", seeks[i]["result"],
                  "both refused the seek" if m[5] else "identical")
        elif line.startswith("seek:"):
            check("seek_skipped", "seek_skipped" in found, True)
        else:
            failures.append(f"text line not understood by this check: {line!r}")
    check("streams shown", sorted(seen), list(range(len(streams))))
    check("nb_streams", fmt["nb_streams"], len(streams))
    if "compare" not in found and "compare: " in text and "DIFFERENT" not in text:
        failures.append("the text compares, the JSON has no compare")
    text_seeks = len([line for line in lines if re.match(r"seek [0-9]+/", line)])
    check("number of seeks", len(found.get("seeks", [])), text_seeks)
    damage = re.search(r"is truncated or damaged: (.*)", stderr)
    check("damage", found.get("damage"), damage[1] if damage else None)


def compare_with_ffprobe(doc, path):
    code, out, err = run(["ffprobe", "-v", "error", "-of", "json", "-show_format",
                          "-show_streams", "-count_packets", path])
    if code != 0:
        failures.append(f"ffprobe failed: {err.strip()}")
        return
    theirs = json.loads(out)
    shared = 0
    for key, value in doc["format"].items():
        if key in theirs["format"]:
            check(f"format {key} (ffprobe)", value, theirs["format"][key])
            shared += 1
    check("stream count (ffprobe)", len(doc["streams"]), len(theirs["streams"]))
    for ours, their in zip(doc["streams"], theirs["streams"]):
        for key, value in ours.items():
            if key in their:
                check(f"stream {ours['index']} {key} (ffprobe)", value, their[key])
                shared += 1
            else:
                failures.append(f"stream {ours['index']} {key}: ffprobe has no such key")
    print(f"{shared} values compared with ffprobe")


def main(argv):
    code, use_ffprobe = 0, True
    while argv and argv[0] != "--":
        if argv[0] == "--code":
            code = int(argv[1])
            argv = argv[2:]
        elif argv[0] == "--no-ffprobe":
            use_ffprobe = False
            argv = argv[1:]
        else:
            sys.exit(f"check_probe_json.py: unknown option {argv[0]}")
    command = argv[1:]
    text_code, text, text_err = run(command)
    json_code, doc_text, json_err = run(command + ["--json"])
    print("== text:\n" + text + text_err + "== json:\n" + doc_text + json_err)
    check("text exit code", text_code, code)
    check("json exit code", json_code, code)
    check("stderr", json_err, text_err)
    try:
        doc = json.loads(doc_text)
    except json.JSONDecodeError as error:
        failures.append(f"the JSON does not parse: {error}")
    else:
        compare_with_text(doc, text, text_err)
        if use_ffprobe and shutil.which("ffprobe"):
            compare_with_ffprobe(doc, command[2])
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
