#!/usr/bin/env python3
"""Compares platform/, the Linux stand-in for the Windows SDK headers, with a real SDK.

What platform/ declares is read from our own headers: the interfaces, GUIDs and records
from the preprocessed headers, and, through clang's layout dumps of a compile at the
target's bitness (32 or 64), each interface's slots in order (inherited ones first) and
each record's size and field offsets. From that a C++ and a C program are generated and compiled against the SDK's
headers of the same names (the mingw-w64 cross-compiler's): they assert that the SDK has
every interface with the same base and the same method in every slot, the same value for
every GUID that both define, and the same size and field offsets for every record.
Nothing of the SDK is copied; a difference fails the compile, naming what differs.

Usage: compare-sdk.py [--bits 32|64] --platform DIR --clang CLANG++ --sdk-cxx MINGW-G++
                      --sdk-cc MINGW-GCC --work DIR
(the SDK compilers are those of the same bitness: i686- or x86_64-w64-mingw32-)
"""
import argparse
import os
import re
import subprocess
import sys

# Headers of platform/ that carry no SDK name (test controls) and so have no counterpart.
PLATFORM_ONLY_HEADERS = {"platform_test_controls.h", "registry_test_controls.h"}
# Records whose layout is deliberately the platform's own: callers only hold the storage.
PRIVATE_RECORDS = {"CRITICAL_SECTION": "opaque storage for the platform's own lock"}


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        sys.stderr.write(result.stdout + result.stderr)
        sys.exit("compare-sdk: failed: " + " ".join(command))
    return result.stdout


def platform_text(preprocessed, include_dir):
    """The parts of a preprocessed file that come from headers under include_dir."""
    keep = []
    inside = False
    for line in preprocessed.splitlines():
        marker = re.match(r'# \d+ "([^"]+)"', line)
        if marker:
            inside = os.path.realpath(marker.group(1)).startswith(include_dir + os.sep)
            continue
        if inside:
            keep.append(line)
    return "\n".join(keep)


def interfaces_of(text):
    """{name: base or None} of every interface (struct I... { ... }) declared."""
    found = {}
    for match in re.finditer(r"\bstruct\s+(I[A-Z]\w*)\s*(?::\s*(?:public\s+)?(\w+)\s*)?\{", text):
        found[match.group(1)] = match.group(2)
    return found


def guids_of(text):
    """{name: (data1, data2, data3, [8 bytes])} as the literals are written."""
    found = {}
    pattern = r"\bGUID\s+(\w+)\s*=\s*\{\s*([^{},]+),\s*([^{},]+),\s*([^{},]+),\s*\{([^{}]*)\}\s*\}"
    for match in re.finditer(pattern, text):
        name = match.group(1)
        data = [match.group(i).strip() for i in (2, 3, 4)]
        data.append([b.strip() for b in match.group(5).split(",")])
        if len(data[3]) != 8:
            sys.exit("compare-sdk: cannot read the value of " + name)
        found[name] = data
    return found


def records_of(text):
    """Names of every record declared with typedef struct/union { ... } NAME."""
    names = []
    for match in re.finditer(r"\btypedef\s+(?:struct|union)\s*\w*\s*\{", text):
        depth = 0
        for at in range(match.end() - 1, len(text)):
            if text[at] == "{":
                depth += 1
            elif text[at] == "}":
                depth -= 1
                if depth == 0:
                    declarator = re.match(r"\s*(\w+)", text[at + 1:])
                    if declarator:
                        names.append(declarator.group(1))
                    break
    return names


def scalars_of(text):
    """Names of every plain type alias (typedef TYPE NAME;) other than records, functions
    and references: the integer, character, floating-point, handle and pointer types."""
    names = []
    for match in re.finditer(r"\btypedef\s+([\w\s\*]+?)\s*\b(\w+)\s*;", text):
        if not re.search(r"\b(struct|union|enum)\b", match.group(1)):
            names.append(match.group(2))
    return names


def vtable_slots(dump, probe):
    """The method names of probe's vtable in slot order, from clang's vtable dump."""
    block = re.search(r"Vtable for '%s' \(\d+ entries\)\.\n(.*?)(?:\n\n|\Z)" % probe, dump, re.S)
    if not block:
        sys.exit("compare-sdk: clang dumped no vtable for " + probe)
    slots = []
    for line in block.group(1).splitlines():
        entry = re.match(r"\s*\d+ \| (.*)$", line)
        if not entry or "offset_to_top" in entry.group(1) or "RTTI" in entry.group(1):
            continue
        method = re.search(r"\b\w+::(~?\w+)\(", entry.group(1))
        if not method:
            sys.exit("compare-sdk: cannot read the vtable entry '%s' of %s" % (line, probe))
        slots.append(method.group(1))
    return slots


def record_layout(dump, probe):
    """(size, [(field, offset)]) of the record held by probe, from clang's record dump.
    Members of anonymous structs and unions count as the record's own fields."""
    block = re.search(r"\*\*\* Dumping AST Record Layout\n\s+0 \| struct %s\n(.*?)\n\s+\| \[sizeof=(\d+)"
                      % probe, dump, re.S)
    if not block:
        sys.exit("compare-sdk: clang dumped no layout for " + probe)
    fields = []
    anonymous_depths = set()
    for line in block.group(1).splitlines():
        entry = re.match(r"\s*(\d+) \|( +)(.*)$", line)
        if not entry:
            continue
        depth = (len(entry.group(2)) - 1) // 2  # 1: the probe's member, 2: its fields
        declaration = entry.group(3)
        anonymous_depths = {d for d in anonymous_depths if d < depth}
        parent = depth - 1
        if depth == 2 or (parent in anonymous_depths):
            if "(anonymous" in declaration:
                anonymous_depths.add(depth)
            else:
                fields.append((declaration.split()[-1], int(entry.group(1))))
    return int(block.group(2)), fields


def literal(value):
    return value if value.lower().startswith("0x") else str(int(value))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bits", choices=("32", "64"), default="32")
    parser.add_argument("--platform", required=True)
    parser.add_argument("--clang", required=True)
    parser.add_argument("--sdk-cxx", required=True)
    parser.add_argument("--sdk-cc", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    include_dir = os.path.realpath(args.platform)
    os.makedirs(args.work, exist_ok=True)

    headers = sorted(name for name in os.listdir(include_dir)
                     if name.endswith(".h") and name not in PLATFORM_ONLY_HEADERS
                     and name != "initguid.h")
    headers.remove("windows.h")
    headers.insert(0, "windows.h")
    includes = "".join("#include <%s>\n" % name for name in headers)

    # What platform/ declares.
    ours = ["-std=c++17", "-m" + args.bits, "-I", include_dir]
    text = platform_text(run([args.clang] + ours + ["-E", "-x", "c++", "-"], input=includes),
                         include_dir)
    interfaces = interfaces_of(text)
    guids = guids_of(text)
    records = [r for r in records_of(text) if r not in PRIVATE_RECORDS]
    scalars = [n for n in scalars_of(text) if n not in records]
    if not interfaces or not guids or not records:
        sys.exit("compare-sdk: found no interfaces, GUIDs or records in " + include_dir)

    probe = [includes]
    for name in sorted(interfaces):
        probe.append("struct SpProbe_%s : %s { SpProbe_%s(); };\nSpProbe_%s::SpProbe_%s() {}\n"
                     % (name, name, name, name, name))
    for name in records + scalars:
        probe.append("struct SpProbe_%s { %s value; };\nint sp_size_%s = sizeof(SpProbe_%s);\n"
                     % (name, name, name, name))
    probe_path = os.path.join(args.work, "platform_probe.cpp")
    with open(probe_path, "w") as out:
        out.write("".join(probe))
    dump = run([args.clang] + ours + ["-Xclang", "-fdump-vtable-layouts", "-Xclang",
                                      "-fdump-record-layouts", "-c", probe_path, "-o", os.devnull])
    slots = {name: vtable_slots(dump, "SpProbe_" + name) for name in interfaces}
    layouts = {name: record_layout(dump, "SpProbe_" + name) for name in records + scalars}

    # What the SDK has, to tell "differs" from "absent". Its C form (with INITGUID) has the
    # interfaces' vtable structs and the initializers of the GUIDs it defines; -dD keeps
    # the names that are macros (MEDIASUBTYPE_NULL is GUID_NULL).
    sdk_includes = "#include <initguid.h>\n" + includes
    sdk_c_text = run([args.sdk_cc, "-E", "-dD", "-x", "c", "-"], input=sdk_includes)
    sdk_names = set(re.findall(r"\w+", sdk_c_text))
    valued = set(re.findall(r"\bGUID\s+(?:__attribute__\(\([^)]*\)\)\s+)?(\w+)\s*=\s*\{",
                            sdk_c_text))
    macros = dict(re.findall(r"^#define (\w+) (\w+)\s*$", sdk_c_text, re.M))
    sdk_interfaces = sorted(n for n in interfaces if n + "Vtbl" in sdk_names)
    sdk_records = [n for n in records if n in sdk_names]
    sdk_scalars = [n for n in scalars if n in sdk_names]
    absent = sorted([n for n in interfaces if n not in sdk_interfaces] +
                    [n for n in guids if n not in sdk_names] +
                    [n for n in records + scalars if n not in sdk_names])
    compared_guids = {}  # our name: the SDK's name that carries the value
    no_value = []
    for name in sorted(guids):
        sdk_name = name
        while sdk_name in macros and sdk_name not in valued:
            sdk_name = macros[sdk_name]
        if sdk_name in valued:
            compared_guids[name] = sdk_name
        elif name in sdk_names:
            no_value.append(name)

    cxx = [includes, "#include <cstddef>\n#include <type_traits>\n\n"]
    for name in sdk_records:
        size, fields = layouts[name]
        cxx.append('static_assert(sizeof(%s) == %d, "%s: %d bytes in platform/");\n'
                   % (name, size, name, size))
        for field, offset in fields:
            cxx.append('static_assert(offsetof(%s, %s) == %d, "%s.%s: at byte %d in platform/");\n'
                       % (name, field, offset, name, field, offset))
    # A type alias's size: pointer-sized ones differ between 32 and 64 bits, and LONG is
    # 32 bits on 64-bit Windows, unlike long on 64-bit Linux.
    for name in sdk_scalars:
        size = layouts[name][0]
        cxx.append('static_assert(sizeof(%s) == %d, "%s: %d bytes in platform/");\n'
                   % (name, size, name, size))
    for name in sdk_interfaces:
        if interfaces[name]:
            cxx.append('static_assert(std::is_base_of<%s, %s>::value, "%s: derives from %s in '
                       'platform/");\n' % (interfaces[name], name, name, interfaces[name]))
    cxx_path = os.path.join(args.work, "sdk_records.cpp")
    with open(cxx_path, "w") as out:
        out.write("".join(cxx))

    c = [sdk_includes, "#include <stddef.h>\n\n"]
    slot_count = 0
    for name in sdk_interfaces:
        for slot, method in enumerate(slots[name]):
            c.append('_Static_assert(offsetof(%sVtbl, %s) == %d * sizeof(void*), '
                     '"%s: slot %d is %s in platform/");\n' % (name, method, slot, name, slot, method))
            slot_count += 1
        c.append('_Static_assert(sizeof(%sVtbl) == %d * sizeof(void*), "%s: %d slots in '
                 'platform/");\n' % (name, len(slots[name]), name, len(slots[name])))
    # A GUID's value is not a constant expression in C, but the optimiser folds the
    # comparison of a constant whose initializer it sees; a call that survives is a
    # difference (or a value it could not see), and its error attribute names the GUID.
    c.append("\nstatic inline __attribute__((always_inline)) int SpSame(\n"
             "    const GUID* g, unsigned long l, unsigned short w1, unsigned short w2,\n"
             "    unsigned char b1, unsigned char b2, unsigned char b3, unsigned char b4,\n"
             "    unsigned char b5, unsigned char b6, unsigned char b7, unsigned char b8) {\n"
             "  return g->Data1 == l && g->Data2 == w1 && g->Data3 == w2 && g->Data4[0] == b1 &&\n"
             "         g->Data4[1] == b2 && g->Data4[2] == b3 && g->Data4[3] == b4 &&\n"
             "         g->Data4[4] == b5 && g->Data4[5] == b6 && g->Data4[6] == b7 &&\n"
             "         g->Data4[7] == b8;\n}\n")
    for name in sorted(compared_guids):
        c.append('void sp_differs_%s(void) __attribute__((error("%s differs from platform/")));\n'
                 % (name, name))
    c.append("void SpCompareGuids(void) {\n")
    for name, sdk_name in sorted(compared_guids.items()):
        d1, d2, d3, d4 = guids[name]
        c.append("  if (!SpSame(&%s, %s, %s, %s, %s)) sp_differs_%s();\n"
                 % (sdk_name, literal(d1), literal(d2), literal(d3),
                    ", ".join(literal(b) for b in d4), name))
    c.append("}\n")
    c_path = os.path.join(args.work, "sdk_interfaces_guids.c")
    with open(c_path, "w") as out:
        out.write("".join(c))

    failed = False
    for command in ([args.sdk_cxx, "-std=c++17", "-fsyntax-only", cxx_path],
                    [args.sdk_cc, "-std=c11", "-O2", "-c", c_path, "-o", os.devnull]):
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            failed = True
            sys.stderr.write(result.stdout + result.stderr)

    field_count = sum(len(layouts[n][1]) for n in sdk_records)
    print("compare-sdk: %s-bit, compared with the SDK of %s: %d interfaces (%d slots), %d GUIDs, "
          "%d records (%d fields), %d type sizes" % (args.bits, args.sdk_cc, len(sdk_interfaces),
                                                     slot_count, len(compared_guids),
                                                     len(sdk_records), field_count,
                                                     len(sdk_scalars)))
    for name, why in sorted(PRIVATE_RECORDS.items()):
        print("compare-sdk: not compared: %s (%s)" % (name, why))
    if no_value:
        print("compare-sdk: not compared, the SDK headers declare no value (it is in a library): "
              + ", ".join(no_value))
    if absent:
        print("compare-sdk: declared by platform/ but not by the SDK: " + ", ".join(absent))
    if failed:
        sys.exit("compare-sdk: platform/ differs from the SDK (see the errors above)")
    print("compare-sdk: platform/ matches the SDK")


if __name__ == "__main__":
    main()
