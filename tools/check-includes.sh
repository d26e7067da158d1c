#!/usr/bin/env bash
# The include-direction check of the test command: arrows point down. A file
# may include the public headers, files of its own folder, and the folders
# below its own in the table; anything else is printed as file:line with the
# rule it breaks, and fails the check.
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

include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
broken = []
for folder, below in BELOW.items():
    own = folder.split("/", 1)[1]
    for path in sorted(pathlib.Path(folder).glob("*")):
        if path.suffix not in {".c", ".h", ".cpp", ".hpp"}:
            continue
        for number, line in enumerate(path.read_text().splitlines(), 1):
            match = include.match(line)
            if not match:
                continue
            name = match.group(1)
            top = name.split("/", 1)[0] if "/" in name else None
            if name in PUBLIC or name in SHARED_DATA or top is None or top == own or top in below:
                continue
            broken.append(f"{path}:{number}: includes \"{name}\"; {folder} may reach only "
                          f"{', '.join(sorted(below)) or 'its own folder'} and the public headers")

# Programs stand on the public headers only.
for path in sorted(pathlib.Path("apps").rglob("*")):
    if path.suffix not in {".c", ".h", ".cpp", ".hpp"}:
        continue
    for number, line in enumerate(path.read_text().splitlines(), 1):
        match = include.match(line)
        if match and "/" in match.group(1) and match.group(1).split("/")[0] in {"src", "sim", "channel", "platform", "motion", "readback", "config", "stream", "controller", "world"}:
            broken.append(f"{path}:{number}: includes \"{match.group(1)}\"; programs use the public headers only")

for line in broken:
    print(line, file=sys.stderr)
if broken:
    print(f"includes: {len(broken)} arrows point the wrong way (above)", file=sys.stderr)
    sys.exit(1)
print("includes: every arrow points down")
PY
