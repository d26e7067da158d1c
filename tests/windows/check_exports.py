#!/usr/bin/python3
"""Checks a built DLL's export table against the table it was meant to have.

    check_exports.py --dll kynvarlex.dll --def kynvarlex.def
                     --sim-first-ordinal 1001 [--sim]

The expected table is the module definition file that CMake generated from
the ordinal list of kynvarlex.h (and, for kynvarlex-sim, the declarations of
kynsim.h): CMake is the one reader of that list. The DLL must export every
name of the file at its ordinal, both names of a dual-named function at one
address, nothing at any other ordinal (the gaps between the blocks stay
empty) and no other name. With --sim the virtual card's functions, from
--sim-first-ordinal on, must be there; without it the DLL must hold nothing
of the virtual card. The DLL must also name itself by its file name, and
import nothing but the system's own DLLs.
"""

import argparse
import os
import sys

import pefile

import def_file

# What a statically linked DLL may import: the system and its C runtime.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ucrtbase.dll", "ntdll.dll",
               "advapi32.dll", "user32.dll"}



def expected_entries(path):
    """(ordinal, name, function) for every name of the definition file."""
    return [(entry.ordinal, entry.name, entry.function) for entry in def_file.read_def(path)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dll", required=True)
    parser.add_argument("--def", dest="def_file", required=True,
                        help="the module definition file the build generated")
    parser.add_argument("--sim-first-ordinal", type=int, required=True)
    parser.add_argument("--sim", action="store_true", help="the DLL carries the virtual card")
    args = parser.parse_args()

    entries = expected_entries(args.def_file)
    api = [e for e in entries if e[0] < args.sim_first_ordinal]
    sim = [e for e in entries if e[0] >= args.sim_first_ordinal]
    if args.sim and not sim:
        sys.exit(f"{args.def_file} lists none of the virtual card's functions")
    if not args.sim and sim:
        sys.exit(f"{args.def_file} lists functions from ordinal {args.sim_first_ordinal} on")

    pe = pefile.PE(args.dll, fast_load=True)
    pe.parse_data_directories(directories=[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_EXPORT"],
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
    machine = pefile.MACHINE_TYPE.get(pe.FILE_HEADER.Machine, hex(pe.FILE_HEADER.Machine))
    if not hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
        sys.exit(f"{args.dll} has no export table")
    directory = pe.DIRECTORY_ENTRY_EXPORT
    # pefile gives each entry its real ordinal, base included.
    by_ordinal = {s.ordinal: s for s in directory.symbols if s.address}
    by_name = {s.name.decode(): s for s in directory.symbols if s.name}

    faults = []
    dll_file = os.path.basename(args.dll)
    dll_name = pe.get_string_at_rva(directory.struct.Name).decode()
    if dll_name.lower() != dll_file.lower():
        faults.append(f"the DLL calls itself {dll_name}, but its file is {dll_file}")

    expected_names = {}
    for ordinal, name, function in api:
        expected_names[name] = ordinal
        found = by_name.get(name)
        if found is None:
            faults.append(f"missing: {name} (ordinal {ordinal})")
            continue
        if found.ordinal != ordinal:
            faults.append(f"moved: {name} is at ordinal {found.ordinal}, not {ordinal}")
        if name != function and function in by_name:
            if found.address != by_name[function].address:
                faults.append(f"{name} and {function} are different functions "
                              f"({found.address:#x}, {by_name[function].address:#x})")
    for ordinal, name, _ in sim:
        expected_names[name] = ordinal
        found = by_name.get(name)
        if found is None:
            faults.append(f"missing: {name} (ordinal {ordinal})")
        elif found.ordinal != ordinal:
            faults.append(f"moved: {name} is at ordinal {found.ordinal}, not {ordinal}")

    for name, symbol in sorted(by_name.items()):
        if name not in expected_names:
            faults.append(f"extra: {name} at ordinal {symbol.ordinal}")
    named_ordinals = {s.ordinal for s in by_name.values()}
    for ordinal in sorted(set(by_ordinal) - named_ordinals):
        faults.append(f"extra: a function without a name at ordinal {ordinal}")
    for symbol in directory.symbols:
        if symbol.forwarder:
            faults.append(f"{symbol.name} forwards to {symbol.forwarder.decode()}")

    # The production DLL carries none of the virtual card: no symbol of it
    # (the symbol table is read too) and none of its texts.
    if not args.sim:
        with open(args.dll, "rb") as image:
            content = image.read()
        for text in (b"KynSim", b"kynsim", b"virtual card"):
            if text in content:
                faults.append(f"holds the virtual card's \"{text.decode()}\"")

    imports = sorted(entry.dll.decode() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []))
    for dll in imports:
        if dll.lower() not in SYSTEM_DLLS and not dll.lower().startswith("api-ms-win-"):
            faults.append(f"imports {dll}, which is not part of the system")

    print_table(dll_file, machine, directory, api, sim, by_name, imports)
    if faults:
        print(f"\n{len(faults)} fault(s) in the export table of {dll_file}:")
        for fault in faults:
            print(f"  {fault}")
        return 1
    print(f"\nThe export table of {dll_file} is the header's list.")
    return 0


def print_table(dll_file, machine, directory, api, sim, by_name, imports):
    functions = len({s.address for s in by_name.values()})
    print(f"{dll_file} ({machine}): {len(by_name)} names on {functions} functions, "
          f"ordinal base {directory.struct.Base}, {directory.struct.NumberOfFunctions} slots")
    ordinals = [o for o, _, _ in api]
    gaps = []
    for ordinal in range(1, max(ordinals) + 1):
        if ordinal not in ordinals:
            if gaps and gaps[-1][1] == ordinal - 1:
                gaps[-1][1] = ordinal
            else:
                gaps.append([ordinal, ordinal])
    print("  empty ordinals: " + ", ".join(
        f"{a}" if a == b else f"{a}-{b}" for a, b in gaps))
    print("  imports: " + ", ".join(imports))
    print(f"  {'ordinal':>7}  {'name':<36} {'address':>10}  same function as")
    for ordinal, name, function in api:
        symbol = by_name.get(name)
        where = f"{symbol.address:#010x}" if symbol else "missing"
        shown = symbol.ordinal if symbol else ordinal
        print(f"  {shown:>7}  {name:<36} {where:>10}  {function if function != name else ''}")
    for _, name, _ in sim:
        symbol = by_name.get(name)
        if symbol:
            print(f"  {symbol.ordinal:>7}  {name:<36} {symbol.address:#010x}")


if __name__ == "__main__":
    sys.exit(main())
