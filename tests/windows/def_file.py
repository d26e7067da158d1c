"""Reads the module definition files that CMake writes from the ordinal list
(KynExportDefinitions.cmake), for check_exports.py and check_kit.py."""

import re
import sys
from typing import List, NamedTuple

# "    Name @7", "    Name2 = Name @5", or in the decorated file "    Name@12 @7".
ENTRY = re.compile(r"^\s+(\w+)(@\d+)?(?:\s*=\s*(\w+))?\s+@(\d+)\s*$")


class Entry(NamedTuple):
    name: str
    decoration: str  # "@bytes" of a stdcall name in the decorated file, else ""
    function: str  # the function the name exports: the name itself, or its first name
    ordinal: int


def read_def(path) -> List[Entry]:
    """The EXPORTS of a definition file, in the file's order; exits on a line it cannot read."""
    entries = []
    in_exports = False
    with open(path, encoding="utf-8") as text:
        for line in text:
            if line.startswith(";") or not line.strip():
                continue
            if line.strip() == "EXPORTS":
                in_exports = True
                continue
            if not in_exports:
                continue
            match = ENTRY.match(line)
            if not match:
                sys.exit(f"{path}: unreadable line: {line.rstrip()}")
            name, decoration, function, ordinal = match.groups()
            entries.append(Entry(name, decoration or "", function or name, int(ordinal)))
    if not entries:
        sys.exit(f"{path} lists no exports")
    return entries
