"""Writes kynvarlex/_header_docs.py: each export's comment from the headers.

The comment above a declaration (or a group of declarations) documents it;
the comment of its section (the blocks between "=====" rulers) is added where
the section says what its calls share. Run it after changing a header's
comments; the test suite fails while the file is stale:

    python3 python/tools/header_docs.py
"""

from __future__ import annotations

import re
import sys
from pathlib import Path
from typing import Dict, List, Tuple

HERE = Path(__file__).resolve().parent
HEADERS = [HERE.parents[1] / "include" / "kynvarlex.h", HERE.parents[1] / "include" / "kynsim.h"]
OUTPUT = HERE.parent / "kynvarlex" / "_header_docs.py"

_TOKEN = re.compile(
    r"(?P<comment>/\*.*?\*/)"
    r"|(?P<declaration>KYN_EXPORT[^;(]*?KYN_CALL\s*\*?\s*(?P<name>\w+)\s*\([^;]*\)\s*;)"
    r"|(?P<other>[^\s])",
    re.S,
)


def _comment_text(comment: str) -> str:
    lines = comment[2:-2].splitlines()
    cleaned = [re.sub(r"^\s*\* ?", "", line).rstrip() for line in lines]
    kept = [line for line in cleaned if not set(line.strip()) <= {"="}]
    return "\n".join(kept).strip()


def _is_ruler(comment: str) -> bool:
    # "/* ==== ... */" opens a section with a body; "/* ---- cards ---- */" one
    # with a title only.
    return "=====" in comment or comment.startswith("/* ----")


def read_docs(header: Path) -> Dict[str, str]:
    """name -> its documentation, for every export declared in header."""
    docs: Dict[str, str] = {}
    section = ""
    comment = ""  # the comment that the next declarations belong to
    for token in _TOKEN.finditer(header.read_text()):
        if token.group("comment"):
            text = token.group("comment")
            if _is_ruler(text):
                section, comment = _comment_text(text), ""
            else:
                comment = _comment_text(text)
        elif token.group("declaration"):
            parts = [part for part in (comment, _section_body(section)) if part]
            # Undocumented declarations get at least their section's title.
            docs[token.group("name")] = "\n\n".join(parts) or _section_title(section)
        elif token.group("other"):
            if not token.group("other").isspace():
                comment = "" if token.group("other") in "#}" else comment
    return docs


def _section_body(section: str) -> str:
    # The first line is the section's title; the body, when there is one,
    # says what its calls share.
    lines = section.strip().splitlines()
    return "\n".join(lines[1:]).strip() if len(lines) > 1 else ""


def _section_title(section: str) -> str:
    title = section.strip().splitlines()[0] if section.strip() else ""
    return title.strip(" -").capitalize() + "." if title else ""


def render(docs: Dict[str, str]) -> str:
    lines: List[str] = [
        '"""The headers\' comment of each export. Written by python/tools/header_docs.py;',
        'do not edit."""',
        "",
        "DOCS = {",
    ]
    for name, text in docs.items():
        lines.append(f"    {name!r}: {text!r},")
    lines.append("}")
    return "\n".join(lines) + "\n"


def generate() -> str:
    docs: Dict[str, str] = {}
    for header in HEADERS:
        docs.update(read_docs(header))
    return render(docs)


def main() -> int:
    OUTPUT.write_text(generate())
    print(f"wrote {OUTPUT}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
