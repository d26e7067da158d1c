"""Each export's comment, read from the headers.

The comment above a declaration (or a group of declarations) documents it;
the comment of its section (the blocks between "=====" rulers) is added where
the section says what its calls share. A built package carries the comments
in ``_header_docs.py``, written from the headers by the build backend; in the
source tree they are read from ``include/`` directly, so they never go stale.
"""

from __future__ import annotations

import re
from pathlib import Path
from typing import Dict, Iterable, List

HEADER_NAMES = ("kynvarlex.h", "kynsim.h")

_TOKEN = re.compile(
    r"(?P<comment>/\*.*?\*/)"
    r"|(?P<declaration>KYN_EXPORT[^;(]*?KYN_CALL\s*\*?\s*(?P<name>\w+)\s*\([^;]*\)\s*;)"
    r"|(?P<other>[^\s])",
    re.S,
)


def source_include_dir() -> Path:
    """include/ of the source tree this package lies in (it may not exist)."""
    return Path(__file__).resolve().parents[2] / "include"


def _comment_text(comment: str) -> str:
    lines = comment[2:-2].splitlines()
    cleaned = [re.sub(r"^\s*\* ?", "", line).rstrip() for line in lines]
    kept = [line for line in cleaned if not set(line.strip()) <= {"="}]
    return "\n".join(kept).strip()


def _is_ruler(comment: str) -> bool:
    # "/* ==== ... */" opens a section with a body; "/* ---- cards ---- */" one
    # with a title only.
    return "=====" in comment or comment.startswith("/* ----")


def _section_body(section: str) -> str:
    # The first line is the section's title; the body, when there is one,
    # says what its calls share.
    lines = section.strip().splitlines()
    return "\n".join(lines[1:]).strip() if len(lines) > 1 else ""


def _section_title(section: str) -> str:
    title = section.strip().splitlines()[0] if section.strip() else ""
    return title.strip(" -").capitalize() + "." if title else ""


def read_docs(text: str) -> Dict[str, str]:
    """name -> its documentation, for every export declared in a header's text."""
    docs: Dict[str, str] = {}
    section = ""
    comment = ""  # the comment that the next declarations belong to
    for token in _TOKEN.finditer(text):
        if token.group("comment"):
            found = token.group("comment")
            if _is_ruler(found):
                section, comment = _comment_text(found), ""
            else:
                comment = _comment_text(found)
        elif token.group("declaration"):
            parts = [part for part in (comment, _section_body(section)) if part]
            # Undocumented declarations get at least their section's title.
            docs[token.group("name")] = "\n\n".join(parts) or _section_title(section)
        elif token.group("other") in ("#", "}"):
            comment = ""
    return docs


def read_headers(include_dir: Path) -> Dict[str, str]:
    docs: Dict[str, str] = {}
    for name in HEADER_NAMES:
        header = include_dir / name
        if header.is_file():
            docs.update(read_docs(header.read_text(encoding="utf-8")))
    return docs


def render(docs: Dict[str, str]) -> str:
    lines: List[str] = [
        '"""The headers\' comment of each export, written by the build; do not edit."""',
        "",
        "DOCS = {",
        *(f"    {name!r}: {text!r}," for name, text in docs.items()),
        "}",
    ]
    return "\n".join(lines) + "\n"


def load() -> Dict[str, str]:
    """The comments: from the source tree's headers when there are any, else the
    ones written into the built package, else none."""
    docs = read_headers(source_include_dir())
    if docs:
        return docs
    try:
        from ._header_docs import DOCS
    except ImportError:
        return {}
    return dict(DOCS)
