#!/usr/bin/env python3
"""Writes src/Interop/KynNative.Generated.cs from src/Interop/KynNative.cs.

KynNative.cs lists every export of kynvarlex.h once, as a DllImport of the
library "kynvarlex". A DllImport's library is a constant, so the same exports
of the virtual card's library need a second list; this script writes it
(KynNativeSim, the library "kynvarlex-sim") together with the internal
dispatch that lets one KynCard call either. With --check it only says whether
the file on disk is current (the test suite runs that).
"""

from __future__ import annotations

import re
import sys
from pathlib import Path

SRC = Path(__file__).resolve().parents[1] / "src" / "Interop"
SOURCE = SRC / "KynNative.cs"
TARGET = SRC / "KynNative.Generated.cs"

_IMPORT = re.compile(
    r"^\s*\[DllImport\(Library, CallingConvention = Winapi, ExactSpelling = true(?:, SetLastError = true)?\)\]\s*"
    r"(?P<ret_attr>\[return: [^\]]*\]\s*)?public static extern (?P<ret>\S+) (?P<name>\w+)\((?P<params>.*)\);$"
)


def _argument(parameter: str) -> str:
    """How the dispatch passes a parameter on: its name, with out/ref kept."""
    words = re.sub(r"\[(In|Out|CType)[^\]]*\]\s*", "", parameter).split()
    name = words[-1]
    return f"{words[0]} {name}" if words[0] in ("out", "ref") else name


def _plain(parameter: str) -> str:
    """The parameter without the marshalling attributes the dispatch does not need."""
    return re.sub(r"\[(In|Out)\]\s*", "", parameter).strip()


def generate() -> str:
    imports, dispatch = [], []
    for line in SOURCE.read_text().splitlines():
        match = _IMPORT.match(line)
        if not match:
            continue
        imports.append("        " + line.strip())
        params = [p.strip() for p in match["params"].split(",") if p.strip()]
        args = ", ".join(_argument(p) for p in params)
        signature = ", ".join(["bool sim"] + [_plain(p) for p in params])
        dispatch.append(
            f"        public static {match['ret']} {match['name']}({signature}) =>\n"
            f"            sim ? KynNativeSim.{match['name']}({args}) : KynNative.{match['name']}({args});"
        )
    return "\n".join(
        [
            "// Written by dotnet/tools/generate.py from KynNative.cs; do not edit.",
            "using System;",
            "using System.Runtime.InteropServices;",
            "",
            "namespace Kynvarlex.Interop",
            "{",
            "    /// <summary>The exports of <see cref=\"KynNative\"/> in the virtual card's library,",
            "    /// kynvarlex-sim.dll or libkynvarlex-sim.so.1.</summary>",
            "    public static partial class KynNativeSim",
            "    {",
            "        public const string Library = \"kynvarlex-sim\";",
            "        private const CallingConvention Winapi = CallingConvention.Winapi;",
            "",
            *imports,
            "    }",
            "",
            "    /// <summary>One call to either library, chosen by the card.</summary>",
            "    internal static class Api",
            "    {",
            *dispatch,
            "    }",
            "}",
            "",
        ]
    )


def main() -> int:
    text = generate()
    if "--check" in sys.argv[1:]:
        if not TARGET.is_file() or TARGET.read_text() != text:
            print(f"{TARGET} is out of date: run python3 {Path(__file__).name}", file=sys.stderr)
            return 1
        return 0
    TARGET.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
