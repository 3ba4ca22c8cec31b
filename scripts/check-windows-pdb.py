#!/usr/bin/env python3
"""Checks that a PDB belongs to a Windows binary and holds its functions.

The binary's debug directory must have a CodeView (RSDS) entry that names the PDB by its
file name alone; the PDB's GUID and age (llvm-pdbutil dump --summary) must equal those of
that entry; every given source file must be a module of the PDB (its object was linked
in), and every given function must be a procedure record (S_GPROC32 or S_LPROC32) of it.
The binary's entry is read from the file itself (PE headers, debug directory), not
through another tool. Prints what it compared; exits non-zero on any deviation.

Usage: check-windows-pdb.py --pdbutil LLVM-PDBUTIL BINARY PDB
                            [--sources FILE.cpp...] [--functions NAME...]
"""
import argparse
import os
import re
import struct
import subprocess
import sys


def codeview_entry(path):
    """(guid bytes, age, pdb name) of the RSDS record in the binary's debug directory."""
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit("%s: not a PE file" % path)
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    debug_rva, debug_size = struct.unpack_from("<II", data, directories + 6 * 8)
    table = optional + optional_size

    def offset_of(rva):
        for i in range(sections):
            virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from(
                "<IIII", data, table + i * 40 + 8)
            if virtual_address <= rva < virtual_address + max(virtual_size, raw_size):
                return rva - virtual_address + raw_pointer
        sys.exit("%s: RVA 0x%x is in no section" % (path, rva))

    if not debug_rva:
        return None
    at = offset_of(debug_rva)
    for entry in range(debug_size // 28):
        kind, size, rva, raw = struct.unpack_from("<IIII", data, at + entry * 28 + 12)
        if kind == 2 and data[raw:raw + 4] == b"RSDS":  # IMAGE_DEBUG_TYPE_CODEVIEW
            guid = data[raw + 4:raw + 20]
            age = struct.unpack_from("<I", data, raw + 20)[0]
            name = data[raw + 24:raw + size].split(b"\0", 1)[0].decode()
            return guid, age, name
    return None


def guid_text(raw):
    """The registry form of a GUID from its 16 bytes as stored (Data1-3 little-endian)."""
    d1, d2, d3 = struct.unpack_from("<IHH", raw)
    return "%08X-%04X-%04X-%s-%s" % (d1, d2, d3, raw[8:10].hex().upper(), raw[10:].hex().upper())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pdbutil", required=True)
    parser.add_argument("binary")
    parser.add_argument("pdb")
    parser.add_argument("--sources", nargs="*", default=[])
    parser.add_argument("--functions", nargs="*", default=[])
    args = parser.parse_args()
    label = os.path.basename(args.binary)
    problems = []

    entry = codeview_entry(args.binary)
    if entry is None:
        sys.exit("%s: no CodeView entry in the debug directory" % label)
    guid, age, name = entry
    if name != os.path.basename(args.pdb):
        problems.append("the debug directory names %r, not %r" % (name, os.path.basename(args.pdb)))

    summary = subprocess.run([args.pdbutil, "dump", "--summary", args.pdb], capture_output=True,
                             text=True, check=True).stdout
    pdb_guid = re.search(r"GUID: \{([0-9A-F-]+)\}", summary)
    pdb_age = re.search(r"Age: (\d+)", summary)
    if not pdb_guid or not pdb_age:
        sys.exit("%s: llvm-pdbutil shows no GUID or age" % args.pdb)
    same = pdb_guid.group(1) == guid_text(guid) and int(pdb_age.group(1)) == age
    if pdb_guid.group(1) != guid_text(guid):
        problems.append("GUID {%s} in the binary, {%s} in the PDB"
                        % (guid_text(guid), pdb_guid.group(1)))
    if int(pdb_age.group(1)) != age:
        problems.append("age %d in the binary, %s in the PDB" % (age, pdb_age.group(1)))

    symbols = subprocess.run([args.pdbutil, "dump", "--symbols", args.pdb], capture_output=True,
                             text=True, check=True).stdout
    modules = set()
    procedures = set()
    for line in symbols.splitlines():
        module = re.match(r"\s*Mod \d+ \| `([^`]*)`", line)
        if module:
            modules.add(re.split(r"[\\/]", module.group(1))[-1])
            continue
        procedure = re.search(r"S_[GL]PROC32 \[size = \d+\] `([^`]*)`", line)
        if procedure:
            procedures.add(procedure.group(1))
    for source in args.sources:
        if os.path.basename(source) + ".obj" not in modules:
            problems.append("no module for %s" % source)
    for function in args.functions:
        if function not in procedures:
            problems.append("no procedure %s" % function)

    print("%s: CodeView entry names %s, GUID {%s}, age %d" % (label, name, guid_text(guid), age))
    print("%s: %s has the same GUID and age: %s" % (label, os.path.basename(args.pdb),
                                                   "yes" if same else "no"))
    print("%s: %d procedures; %d sources and %d functions looked for" %
          (label, len(procedures), len(args.sources), len(args.functions)))
    for problem in problems:
        print("%s: %s" % (label, problem), file=sys.stderr)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
