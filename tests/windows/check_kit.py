#!/usr/bin/python3
"""Checks a Windows kit that tools/windows/kit.sh made, as its users would use it.

    check_kit.py [--wine-prefix DIR] kynvarlex-<version>-windows-<x64|x86>.zip

- The zip holds one folder of its own name, and in it exactly the files its
  README.md lists (a "*" stands for any file name in that folder), none empty.
- Each DLL exports exactly the names and ordinals of its .def file; on x86 the
  decorated .def lists the same names, each with its "@bytes".
- Each MSVC import library (.lib) holds one code import of each of those
  names, for that DLL and no other: on x64 by the plain name, on x86 as
  "_Name@bytes" of the decorated .def, undecorated to the plain name when
  the program is loaded.
- For each DLL a C program compiled by clang for MSVC's ABI, from the kit's
  headers, takes the address of every export and links against the .lib
  with lld-link: every name resolves, and the program's import table names
  every export by its plain name, from that DLL. Under wine the program
  starts (so the loader resolves every import) and calls the library: the
  virtual card moves an axis through kynvarlex-sim.dll.
- examples/install/hello.c, built with MinGW-w64 against the kit's .dll.a,
  runs under wine, and so does bin/kynctl.exe --sim info.
Prints each finding and exits 1 if there is any.
"""

import argparse
import fnmatch
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

import def_file

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE_RUN = os.path.join(ROOT, "tools", "windows", "wine-run.sh")
LIBRARIES = ("kynvarlex", "kynvarlex-sim")

ARCHITECTURES = {
    "x64": {"clang": "x86_64-pc-windows-msvc", "machine": "x64",
            "mingw": "x86_64-w64-mingw32-gcc-posix"},
    "x86": {"clang": "i686-pc-windows-msvc", "machine": "x86",
            "mingw": "i686-w64-mingw32-gcc-posix"},
}

# A row of the README's table of contents: its first cell's `paths`.
README_ROW = re.compile(r"^\|((?:\s*`[^`]+`\s*,?)+)\|")

findings = []


def finding(text):
    findings.append(text)
    print(f"  FAILED: {text}")


def passed(since, text):
    """Prints what a check verified, when it found nothing since the count since."""
    if len(findings) == since:
        print(text)


def run(command, **kwargs):
    """Runs a command; its output, or None (a finding) when it fails."""
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        lines = (result.stdout + result.stderr).splitlines()
        shown = "\n".join(lines[:30] + (["..."] if len(lines) > 30 else []))
        finding(f"{' '.join(command)} exited with {result.returncode}:\n{shown}")
        return None
    return result.stdout


def read_def(path):
    """{name: (ordinal, "@bytes" or "")} of a module definition file."""
    return {entry.name: (entry.ordinal, entry.decoration) for entry in def_file.read_def(path)}


def check_contents(archive, top, kit):
    since = len(findings)
    names = archive.namelist()
    outside = [name for name in names if not name.startswith(top + "/")]
    if outside:
        finding(f"outside the folder {top}/: {', '.join(outside)}")
    files = sorted(name[len(top) + 1:] for name in names
                   if name.startswith(top + "/") and not name.endswith("/"))
    with open(os.path.join(kit, "README.md"), encoding="utf-8") as text:
        listed = [path for line in text if (row := README_ROW.match(line))
                  for path in re.findall(r"`([^`]+)`", row.group(1))]
    if not listed:
        finding("README.md lists no files")
    covered = set()
    for pattern in listed:
        folder, base = os.path.split(pattern)
        matches = [f for f in files
                   if os.path.dirname(f) == folder and fnmatch.fnmatchcase(os.path.basename(f), base)]
        if not matches:
            finding(f"README.md lists {pattern}, which the kit does not hold")
        covered.update(matches)
    for extra in sorted(set(files) - covered):
        finding(f"the kit holds {extra}, which README.md does not list")
    for path in files:
        if os.path.getsize(os.path.join(kit, path)) == 0:
            finding(f"{path} is empty")
    passed(since, f"contents: {len(files)} files, as the {len(listed)} entries of README.md list them")


def check_dll(kit, library, entries, decorated):
    since = len(findings)
    dll = os.path.join(kit, "bin", f"{library}.dll")
    output = run(["llvm-readobj", "--coff-exports", dll])
    if output is None:
        return
    exports = {name: int(ordinal) for ordinal, name in
               re.findall(r"Ordinal: (\d+)\n\s+Name: (\S+)", output)}
    expected = {name: ordinal for name, (ordinal, _) in entries.items()}
    if exports != expected:
        missing = sorted(set(expected) - set(exports))
        extra = sorted(set(exports) - set(expected))
        moved = sorted(n for n in set(expected) & set(exports) if exports[n] != expected[n])
        finding(f"{library}.dll against {library}.def: missing {missing}, extra {extra}, "
                f"at other ordinals {moved}")
    if decorated is not None:
        plain = {name: ordinal for name, (ordinal, _) in decorated.items()}
        if plain != expected or any(not bytes_ for _, bytes_ in decorated.values()):
            finding(f"{library}-decorated.def does not list {library}.def's names, "
                    "each at its ordinal with its @bytes")
    passed(since, f"{library}.dll: {len(exports)} exports, the names and ordinals of {library}.def")


def check_import_library(kit, library, entries, decorated):
    """Every import of the .lib, against the definition files."""
    since = len(findings)
    lib = os.path.join(kit, "lib", f"{library}.lib")
    output = run(["llvm-readobj", lib])
    if output is None:
        return
    imports = re.findall(r"File: (\S+)\nFormat: COFF-import-file\nType: (\w+)\n"
                         r"Name type: (\w+)\nSymbol: (\S+)\nSymbol: (\S+)", output)
    if len(imports) != output.count("COFF-import-file"):
        finding(f"{library}.lib: an import member of a form this check does not know")
    found = {}
    wrong = []
    for dll, kind, name_type, thunk_import, symbol in imports:
        if decorated is None:
            name, want_symbol, want_type = symbol, symbol, "name"
        else:
            name = re.sub(r"^_|@\d+$", "", symbol)
            want_symbol = "_" + name + (decorated[name][1] if name in decorated else "@?")
            want_type = "undecorate"
        if (dll, kind, name_type, thunk_import) != (f"{library}.dll", "code", want_type,
                                                    "__imp_" + want_symbol) or symbol != want_symbol:
            wrong.append(f"{symbol} as {name_type} {kind} {thunk_import} from {dll}, "
                         f"not {want_type} code __imp_{want_symbol} from {library}.dll")
        if name in found:
            finding(f"{library}.lib imports {name} twice")
        found[name] = symbol
    if wrong:
        finding(f"{library}.lib imports {len(wrong)} names wrongly: " + "; ".join(wrong[:3]) +
                ("; ..." if len(wrong) > 3 else ""))
    missing = sorted(set(entries) - set(found))
    extra = sorted(set(found) - set(entries))
    if missing or extra:
        finding(f"{library}.lib against {library}.def: missing {missing}, extra {extra}")
    form = "plain names" if decorated is None else "_Name@bytes, undecorated at load"
    passed(since, f"{library}.lib: {len(found)} imports from {library}.dll, {form}")


# The calls the linked program makes: a wrong stack cleanup or a wrong
# argument on the way in shows as a wrong result or a crash.
PROGRAM_BODY = {
    "kynvarlex": """
    char version[64];
    if (GetKynDllVersion(version, (int32_t)sizeof version) != version) return 10;
    if (version[0] != 'K' || version[1] != 'y' || version[2] != 'n') return 11;
    if (KynResultText(KynInvalidAxis) == 0) return 12;
    if (GetKynHandle("KitCheckNoSuchCard") != 0) return 13;
""",
    "kynvarlex-sim": """
    KynSimUseVirtualClock(1);
    KynHandle card = GetKynHandle("simkit");
    int32_t position = 0;
    if (card == 0) return 10;
    if (MoveKynAxisAbsWait(card, KYN_AXIS_Y, 1000, 5000) != KynSuccess) return 11;
    if (MoveKynAxisRelWait(card, KYN_AXIS_Y, -250, 5000) != KynSuccess) return 12;
    if (GetKynAxisMotorPosition(card, KYN_AXIS_Y, &position) != KynSuccess) return 13;
    if (position != 750) return 14;
    CloseKynHandle(card);
""",
}


def program_source(library, entries):
    references = "\n".join(f"    (AnyFunction)&{name}," for name in sorted(entries))
    return f"""/* Generated by check_kit.py: every export of {library}.dll, through its .lib. */
#include "kynvarlex.h"
#include "kynsim.h"

typedef void (*AnyFunction)(void);

AnyFunction const kEveryExport[] = {{
{references}
}};

int entry(void) {{
{PROGRAM_BODY[library]}
    return kEveryExport[0] == 0;
}}
"""


def check_msvc_link(kit, library, entries, target, work, wine_prefix):
    since = len(findings)
    source = os.path.join(work, f"{library}-every-export.c")
    obj = source[:-2] + ".obj"
    exe = os.path.join(work, "run-" + library, f"{library}-every-export.exe")
    os.makedirs(os.path.dirname(exe))
    with open(source, "w", encoding="utf-8") as text:
        text.write(program_source(library, entries))
    if run(["clang", f"--target={target['clang']}", "-ffreestanding", "-fno-stack-protector",
            "-O1", "-std=c11", "-Wall", "-Wextra", "-Werror", "-I", os.path.join(kit, "include"),
            "-c", source, "-o", obj]) is None:
        return
    if run(["lld-link", "/nologo", "/entry:entry", "/subsystem:console", "/nodefaultlib",
            f"/machine:{target['machine']}", f"/out:{exe}", obj,
            os.path.join(kit, "lib", f"{library}.lib")]) is None:
        return
    output = run(["llvm-readobj", "--coff-imports", exe])
    if output is None:
        return
    imported = {}
    for block in re.findall(r"Import \{\n\s+Name: (\S+)\n((?:.*\n)*?)\}", output):
        imported[block[0]] = set(re.findall(r"Symbol: (\S+) \(\d+\)", block[1]))
    names = imported.pop(f"{library}.dll", set())
    if imported or names != set(entries):
        missing = sorted(set(entries) - names)[:5]
        extra = sorted(names - set(entries))[:5]
        besides = f", and imports from {sorted(imported)} besides" if imported else ""
        finding(f"the program linked against {library}.lib imports {len(names)} names from "
                f"{library}.dll, not the {len(entries)} of {library}.def (missing {missing}, "
                f"other {extra}){besides}")
    shutil.copy(os.path.join(kit, "bin", f"{library}.dll"), os.path.dirname(exe))
    wine(exe, wine_prefix)
    passed(since, f"{library}.lib: a program of MSVC's ABI taking all {len(entries)} exports "
           "linked with lld-link, imports each by name, and ran under wine")


def wine(program, wine_prefix, *arguments):
    return run([WINE_RUN, "--prefix", wine_prefix, program, *arguments],
               cwd=os.path.dirname(program))


def check_mingw_and_kynctl(kit, target, work, wine_prefix):
    since = len(findings)
    folder = os.path.join(work, "run-mingw")
    os.makedirs(folder)
    hello = os.path.join(folder, "hello.exe")
    if run([target["mingw"], os.path.join(ROOT, "examples", "install", "hello.c"),
            "-I", os.path.join(kit, "include"), "-L", os.path.join(kit, "lib"),
            "-lkynvarlex-sim", "-o", hello]) is not None:
        shutil.copy(os.path.join(kit, "bin", "kynvarlex-sim.dll"), folder)
        wine(hello, wine_prefix)
    passed(since, "libkynvarlex-sim.dll.a: examples/install/hello.c built with MinGW-w64 "
           "and ran under wine")
    since = len(findings)
    output = wine(os.path.join(kit, "bin", "kynctl.exe"), wine_prefix, "--sim", "info")
    if output is not None:
        if "Kynvarlex v" not in output:
            finding(f"kynctl.exe --sim info did not name the library:\n{output}")
    passed(since, "bin/kynctl.exe --sim info ran under wine from the kit's bin/")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zip")
    parser.add_argument("--wine-prefix", help="the wine prefix to run the programs in "
                        "(default: a new one in a temporary directory)")
    args = parser.parse_args()

    top = os.path.basename(args.zip)[:-len(".zip")]
    match = re.match(r"^kynvarlex-[0-9.]+-windows-(x64|x86)$", top)
    if not args.zip.endswith(".zip") or not match:
        sys.exit(f"{args.zip} is not named kynvarlex-<version>-windows-<x64|x86>.zip")
    architecture = match.group(1)
    target = ARCHITECTURES[architecture]
    print(f"== {os.path.basename(args.zip)}")

    with tempfile.TemporaryDirectory(prefix="kynvarlex-kit-") as work:
        with zipfile.ZipFile(args.zip) as archive:
            archive.extractall(work)
            kit = os.path.join(work, top)
            if not os.path.isdir(kit):
                sys.exit(f"{args.zip} holds no folder {top}/")
            check_contents(archive, top, kit)
        wine_prefix = args.wine_prefix or os.path.join(work, "wineprefix")
        for library in LIBRARIES:
            entries = read_def(os.path.join(kit, "lib", f"{library}.def"))
            decorated = None
            if architecture == "x86":
                decorated = read_def(os.path.join(kit, "lib", f"{library}-decorated.def"))
            check_dll(kit, library, entries, decorated)
            check_import_library(kit, library, entries, decorated)
            check_msvc_link(kit, library, entries, target, work, wine_prefix)
        check_mingw_and_kynctl(kit, target, work, wine_prefix)
        if not args.wine_prefix:
            subprocess.run(["wineserver", "-k"], env={**os.environ, "WINEPREFIX": wine_prefix},
                           check=False, capture_output=True)

    if findings:
        print(f"{os.path.basename(args.zip)}: {len(findings)} findings")
        return 1
    print(f"{os.path.basename(args.zip)} holds what its README says, and every export "
          "resolves through its import libraries")
    return 0


if __name__ == "__main__":
    sys.exit(main())
