#!/usr/bin/env bash
# The include-direction check of the test command: arrows point down. A file
# may include the public headers, files of its own folder, and the folders
# below its own in the tables (the library's in src/, the virtual card's in
# sim/); anything else is printed as file:line with the rule it breaks, and
# fails the check.
#
#   bash tools/check-includes.sh
set -euo pipefail
cd "$(dirname "$0")/.."

python3 - <<'PY'
import pathlib, re, sys

PUBLIC = {"kynvarlex.h", "kynsim.h", "kyntransport.h", "kynvarlex.hpp", "kynvarlex_sim.hpp"}

# Folder -> folders (as written in its quoted includes) it may reach.
# The families reach the channel only; the channel reaches the seam; the seam
# reaches only the request list, which is data every layer shares.
BELOW = {
    "src/motion": {"channel"},
    "src/readback": {"channel"},
    "src/config": {"channel"},
    "src/stream": {"channel"},
    "src/channel": {"platform"},
    "src/platform": set(),
}
SHARED_DATA = {"channel/driver_requests.h"}

# The virtual card's layers, top to bottom: the C API, the replay of trace
# files, the driver side (card, registry, trace, clock), the interpreter, then
# the command language and the world side by side, and motion at the bottom.
# The driver side and the replay stand on the library's seam and its request
# list; nothing under them knows the library.
SIM_BELOW = {
    "sim/api": {"replay", "driver", "controller", "language", "world", "motion"},
    "sim/replay": {"driver", "controller", "language", "world", "motion"},
    "sim/driver": {"controller", "language", "world", "motion"},
    "sim/controller": {"language", "world", "motion"},
    "sim/language": {"motion"},
    "sim/world": {"motion"},
    "sim/motion": set(),
}
SIM_REACHES_LIBRARY = {"sim/api", "sim/replay", "sim/driver"}
LIBRARY_SEAM = {"channel/driver_requests.h", "platform/platform.h", "platform/trace_line.h"}

include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
broken = []


def includes(folder):
    """Every quoted include of the C/C++ files of folder: (path, line number, name)."""
    for path in sorted(pathlib.Path(folder).glob("*")):
        if path.suffix not in {".c", ".h", ".cpp", ".hpp"}:
            continue
        for number, line in enumerate(path.read_text().splitlines(), 1):
            match = include.match(line)
            if match:
                yield path, number, match.group(1)


def check_layers(table, seam):
    for folder, below in table.items():
        own = folder.split("/", 1)[1]
        for path, number, name in includes(folder):
            top = name.split("/", 1)[0] if "/" in name else None
            if name in PUBLIC or name in seam(folder):
                continue
            if top is None:
                # A bare name must be a file of the folder itself: found through
                # the include path instead, it would hide where the arrow goes.
                if not (path.parent / name).exists():
                    broken.append(f"{path}:{number}: includes \"{name}\", which is not in "
                                  f"{folder}; name its folder")
                continue
            if top == own or top in below:
                continue
            broken.append(f"{path}:{number}: includes \"{name}\"; {folder} may reach only "
                          f"{', '.join(sorted(below)) or 'its own folder'} and the public headers")


check_layers(BELOW, lambda folder: SHARED_DATA)
check_layers(SIM_BELOW, lambda folder: LIBRARY_SEAM if folder in SIM_REACHES_LIBRARY else set())

# src/ and sim/ are both include roots of the virtual card, and both have a
# motion/ folder: a header name found under both would be taken from whichever
# root comes first.
for folder in list(BELOW) + list(SIM_BELOW):
    for path, number, name in includes(folder):
        if "/" in name and (pathlib.Path("src") / name).exists() and (pathlib.Path("sim") / name).exists():
            broken.append(f"{path}:{number}: includes \"{name}\", which both src/ and sim/ have")

# Every folder of sim/ is a layer of the table, so that none escapes the check.
for folder in sorted(p for p in pathlib.Path("sim").iterdir() if p.is_dir()):
    if str(folder) not in SIM_BELOW:
        broken.append(f"{folder}/: not a layer of the virtual card; add it to SIM_BELOW "
                      f"in tools/check-includes.sh")
for path in sorted(pathlib.Path("sim").glob("*.*")):
    broken.append(f"{path}: in no layer of the virtual card; move it into the folder of its job")

# Programs stand on the public headers only.
INTERNAL_ROOTS = {"src", "sim"} | {folder.split("/", 1)[1] for folder in list(BELOW) + list(SIM_BELOW)}
for path in sorted(pathlib.Path("apps").rglob("*")):
    if path.suffix not in {".c", ".h", ".cpp", ".hpp"}:
        continue
    for number, line in enumerate(path.read_text().splitlines(), 1):
        match = include.match(line)
        if match and "/" in match.group(1) and match.group(1).split("/")[0] in INTERNAL_ROOTS:
            broken.append(f"{path}:{number}: includes \"{match.group(1)}\"; programs use the public headers only")

for line in broken:
    print(line, file=sys.stderr)
if broken:
    print(f"includes: {len(broken)} arrows point the wrong way (above)", file=sys.stderr)
    sys.exit(1)
print("includes: every arrow points down")
PY
