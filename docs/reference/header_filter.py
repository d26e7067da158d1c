#!/usr/bin/python3
"""Reads a public header as Doxygen should see it, for the reference.

    header_filter.py <header>      (Doxygen's INPUT_FILTER; writes to stdout)

The headers are written for people and compile as C: plain comments, one
comment above the declaration or the group of declarations it documents, and
"=====" rulers that open a section. This filter turns those habits into
Doxygen's without changing a line of code:

- the header's first comment becomes the reference's main page; its lines that
  stand alone and start with a capital ("Results", "Blocking", ...) become its
  sections, and text indented further is kept as it is laid out;
- a ruler section "Family: part" joins the page of its family ("Motion"), with
  its part ("single axis") as a heading and the ruler's text below it; a
  section without a part is a family of its own;
- a comment followed, without a blank line, by declarations documents every
  one of them; an export after a blank line, or after a blank line that follows
  a comment, has no comment and Doxygen says so, which fails the docs target;
- a comment after an enumerator on its line documents that enumerator.

Doxygen commands written in a comment (such as "@since 1.3") pass through.
"""

import re
import sys

RULER = re.compile(r"^/\* =+$")
DECLARATION = re.compile(r"^(KYN_EXPORT\b|typedef\b|enum\b|#\s*define\b)")
TRAILING = re.compile(r"^(\s+\w+\s*=\s*[^/]*?,?\s*)/\*(?!\*)(.*)\*/\s*$")


def slug(text):
    return re.sub(r"[^a-z0-9]+", "_", text.lower()).strip("_")


def comment_lines(block):
    """The text lines of a /* ... */ block, without the comment marks."""
    text = block.strip()
    assert text.startswith("/*") and text.endswith("*/")
    inner = text[2:-2]
    lines = inner.split("\n")
    out = []
    for line in lines:
        line = re.sub(r"^\s*\* ?", "", line, count=1) if line.strip().startswith("*") else line
        out.append(line.rstrip())
    while out and not out[0].strip():
        out.pop(0)
    while out and not out[-1].strip():
        out.pop()
    return out


def main_page(lines):
    """The header's first comment as the main page."""
    title = lines[0]
    title = re.sub(r"^\S+\.h\s+-\s+", "", title)
    out = ["/** @mainpage " + title[0].upper() + title[1:].rstrip("."), " *"]
    verbatim = False
    for index, line in enumerate(lines[1:], start=1):
        indent = len(line) - len(line.lstrip())
        following = lines[index + 1] if index + 1 < len(lines) else ""
        is_heading = (indent == 0 and re.fullmatch(r"[A-Z][A-Za-z ]{0,30}", line.strip() or "-")
                      and following.startswith("  "))
        if verbatim and (indent < 4 or not line.strip()):
            out.append(" * @endverbatim")
            verbatim = False
        if is_heading:
            out.append(" * @section %s %s" % (slug(line), line.strip()))
        elif indent >= 4 and line.strip():
            if not verbatim:
                out.append(" * @verbatim")
                verbatim = True
            out.append(" * " + line[2:])
        else:
            out.append(" * " + line.strip() if line.strip() else " *")
    if verbatim:
        out.append(" * @endverbatim")
    out.append(" */")
    return out


class Filter:
    def __init__(self):
        self.out = []
        self.family = None  # slug of the open family group
        self.part_open = False
        self.pending = None  # doc text for the declarations that follow

    def close_part(self):
        if self.part_open:
            self.out.append("/** @} */")
            self.part_open = False

    def close_family(self):
        self.close_part()
        if self.family:
            self.out.append("/** @} */")
            self.family = None

    def section(self, lines):
        title = next(line for line in lines if line.strip() and not set(line.strip()) <= {"="})
        body = [line for line in lines[lines.index(title) + 1:] if not set(line.strip()) <= {"="}
                or not line.strip()]
        while body and not body[0].strip():
            body.pop(0)
        family, _, part = title.partition(":")
        family, part = family.strip(), part.strip()
        if slug(family) != self.family:
            self.close_family()
            self.family = slug(family)
            text = body if not part else []
            self.out.append("/** @defgroup %s %s" % (self.family, family))
            self.out.extend(" * " + line if line else " *" for line in text)
            self.out.append(" * @{ */")
        if part:
            self.close_part()
            self.out.append("/** @name " + part[0].upper() + part[1:])
            self.out.extend(" * " + line if line else " *" for line in body)
            self.out.append(" */")
            self.out.append("/** @{ */")
            self.part_open = True

    def doc(self, lines):
        return ["/** " + (lines[0] if lines else "")] + [" * " + l if l else " *"
                                                        for l in lines[1:]] + [" */"]

    def run(self, text):
        lines = text.split("\n")
        i = 0
        first_comment = True
        while i < len(lines):
            line = lines[i]
            stripped = line.strip()
            if stripped.startswith("/*") and not stripped.startswith("/**"):
                start = i
                while "*/" not in lines[i]:
                    i += 1
                block = "\n".join(lines[start:i + 1])
                i += 1
                body = comment_lines(block)
                if first_comment:
                    first_comment = False
                    self.out.extend(main_page(body))
                    continue
                if RULER.match(stripped) or "=====" in block:
                    self.section(body)
                    self.pending = None
                    continue
                following = lines[i] if i < len(lines) else ""
                if DECLARATION.match(following) or following.startswith("#if"):
                    self.pending = body
                else:
                    self.out.extend(lines[start:i])
                    self.pending = None
                continue
            if not stripped:
                self.pending = None
                self.out.append(line)
                i += 1
                continue
            if DECLARATION.match(stripped) or stripped.startswith("#if"):
                if self.pending is not None:
                    self.out.extend(self.doc(self.pending))
                    # A comment above one #define or #if documents that one only.
                    if not stripped.startswith("KYN_EXPORT"):
                        self.pending = None
                # The whole declaration, up to its end.
                while True:
                    current = lines[i]
                    trailing = TRAILING.match(current)
                    self.out.append("%s/**< %s */" % (trailing.group(1), trailing.group(2).strip())
                                    if trailing else current)
                    i += 1
                    if stripped.startswith("#"):
                        if not current.rstrip().endswith("\\"):
                            break
                    elif current.rstrip().endswith(";") or current.rstrip().endswith("};") or \
                            re.match(r"^\}.*;\s*$", current.strip()):
                        break
                    if i >= len(lines):
                        break
                continue
            trailing = TRAILING.match(line)
            self.out.append("%s/**< %s */" % (trailing.group(1), trailing.group(2).strip())
                            if trailing else line)
            i += 1
        self.close_family()
        return "\n".join(self.out)


def main():
    with open(sys.argv[1], encoding="utf-8") as header:
        sys.stdout.write(Filter().run(header.read()))


if __name__ == "__main__":
    main()
