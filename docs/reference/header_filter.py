#!/usr/bin/python3
"""Reads a public header as Doxygen should see it, for the reference.

    header_filter.py [--alone] <header>   (Doxygen's INPUT_FILTER; writes to stdout)

--alone: kynvarlex.h is read without the others (the check of its comments),
so its main page does not link their pages.

kynvarlex.h is read as below; every other C header (kynsim.h, kyntransport.h)
becomes one group whose page is its first comment, read the same way; the C++
headers (kynvarlex.hpp, kynvarlex_sim.hpp) likewise, with their "//"
comments read as CppHeader says.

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


# The other public headers, each a group of the reference, listed on the main page.
OTHER_HEADERS = [
    ("kynvarlex.hpp", "the C++ interface"),
    ("kynsim.h", "the virtual card of kynvarlex-sim"),
    ("kynvarlex_sim.hpp", "the virtual card for C++"),
    ("kyntransport.h", "the frames between the library and the card server"),
]


def main_page(lines, alone=False):
    """The header's first comment as the main page, then the other headers."""
    title = re.sub(r"^\S+\.h\s+-\s+", "", lines[0])
    headers = [" * @section headers The headers", " *",
               " * This page and the groups of the exports are kynvarlex.h, the C interface.",
               " * The other public headers:", " *"]
    headers += [" * - @ref %s \"%s\", %s" % (slug(name), name, what) for name, what in OTHER_HEADERS]
    return (["/** @mainpage " + title[0].upper() + title[1:].rstrip("."), " *"]
            + page_body(lines[1:]) + ([] if alone else [" *"] + headers) + [" */"])


def page_body(lines, verbatim_indent=4):
    """Lines of a page: standalone capitalised lines over indented text become
    sections, text indented by four or more is kept as laid out."""
    out = []
    verbatim = False
    for index, line in enumerate(lines):
        indent = len(line) - len(line.lstrip())
        following = lines[index + 1] if index + 1 < len(lines) else ""
        is_heading = (indent == 0 and re.fullmatch(r"[A-Z][A-Za-z ]{0,30}", line.strip() or "-")
                      and following.startswith("  "))
        if verbatim and (indent < verbatim_indent or not line.strip()):
            out.append("@endverbatim")
            verbatim = False
        if is_heading:
            out.append(" * @section %s %s" % (slug(line), line.strip()))
        elif indent >= verbatim_indent and line.strip():
            if not verbatim:
                out.append(" * @verbatim")
                verbatim = True
            # Without the comment's "*": Doxygen keeps a verbatim line as it stands.
            out.append(line[verbatim_indent - 2:])
        else:
            out.append(" * " + line.strip() if line.strip() else " *")
    if verbatim:
        out.append("@endverbatim")
    return out


def group_page(name, lines):
    """The first comment of a header other than kynvarlex.h: the page of a
    group that holds the whole header. Its first paragraph is the title."""
    end = lines.index("") if "" in lines else 1
    title = re.sub(r"^\S+\.h(pp)?\s+-\s+", "", " ".join(l.strip() for l in lines[:end]))
    title = title.rstrip(".")
    return (["/** @defgroup %s %s%s (%s)" % (slug(name), title[0].upper(), title[1:], name), " *"]
            + page_body(lines[end + 1:], verbatim_indent=2) + [" * @{ */"])


class Filter:
    # The header's first comment is the main page (kynvarlex.h).
    first_comment_is_page = True

    def __init__(self, alone=False):
        self.alone = alone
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
        first_comment = self.first_comment_is_page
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
                    self.out.extend(main_page(body, self.alone))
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


class OtherHeader(Filter):
    """A C header beside kynvarlex.h: its first comment opens a group that
    holds the whole header; the rest reads as kynvarlex.h does."""

    def __init__(self, name):
        super().__init__()
        self.name = name

    def run(self, text):
        head, _, rest = text.partition("*/")
        page = group_page(self.name, comment_lines(head + "*/"))
        return "\n".join(page) + "\n" + self.body(rest) + "\n/** @} */\n"

    first_comment_is_page = False

    def body(self, rest):
        return super().run(rest)


SCOPE_OPENER = re.compile(r"\b(namespace|class|struct|union)\b")
ENUM_OPENER = re.compile(r"\benum\b")
CPP_TRAILING = re.compile(r"^(\s*[^/\s].*?[;,{])\s*//\s?(.*)$")


class CppHeader:
    """A C++ header, whose comments are "//" lines: the first comment opens a
    group that holds the whole header; a comment directly above a declaration
    documents it and every declaration after it up to a blank line (an
    overload pair shares its comment); a comment after a member on its line
    documents that member. Comments inside function bodies stay comments."""

    def __init__(self, name):
        self.name = name

    def run(self, text):
        lines = text.split("\n")
        first = []
        while lines and lines[0].startswith("//"):
            first.append(re.sub(r"^// ?", "", lines.pop(0)).rstrip())
        out = group_page(self.name, first)
        comment, pending = [], []
        body_depth = 0      # inside a function body or an initialiser
        in_enum = False
        at_start = True     # the line begins a declaration
        for line in lines:
            stripped = line.strip()
            if body_depth > 0:
                if in_enum:
                    trailing = CPP_TRAILING.match(line)
                    line = "%s ///< %s" % trailing.groups() if trailing else line
                out.append(line)
                body_depth += self.braces(line)
                in_enum = in_enum and body_depth > 0
                continue
            if stripped.startswith("//"):
                comment.append(re.sub(r"^//\s?", "", stripped))
                continue
            if re.match(r"^struct std::", stripped) and out and out[-1].strip() == "template <>":
                # A specialisation of a standard template is the standard library's business.
                out.insert(len(out) - 1, "/// @cond")
                out.append(line)
                out.append("/// @endcond")
                at_start = True
                continue
            if not stripped or stripped.startswith("#"):
                comment, pending = [], []
                out.append(line)
                at_start = True
                continue
            if comment:
                pending, comment = [c for c in comment if not re.match(r"^-{3,}", c)], []
            if at_start and pending and not re.match(r"^(\}|public:|private:|protected:)", stripped):
                # Classes are put in the header's group by name: @{ does not reach into
                # a namespace.
                group = (["@ingroup " + slug(self.name)]
                         if re.match(r"^(class|struct)\s+\w+[^;]*$", stripped) else [])
                out.append("/** " + "\n * ".join(pending + group) + " */")
            trailing = CPP_TRAILING.match(line)
            out.append("%s ///< %s" % trailing.groups() if trailing and at_start else line)
            code = self.code(line)
            at_start = bool(re.search(r"[;{}]\s*$", code)) or re.match(r"^(public|private|protected):", stripped) is not None
            net = self.braces(line)
            if net > 0 and SCOPE_OPENER.search(code):
                pending = []  # a class's comment is the class's, not its first member's
            if net > 0 and not SCOPE_OPENER.search(code):
                body_depth = net
                in_enum = bool(ENUM_OPENER.search(code))
                # An enum's members are documented by their trailing comments only.
                at_start = True
        out.append("/** @} */")
        return "\n".join(out)

    @staticmethod
    def code(line):
        return re.sub(r"//.*$", "", re.sub(r"'(\\.|[^'])'|\"(\\.|[^\"])*\"", "\"\"", line)).rstrip()

    @classmethod
    def braces(cls, line):
        code = cls.code(line)
        return code.count("{") - code.count("}")


def main():
    alone = "--alone" in sys.argv[1:]
    path = [argument for argument in sys.argv[1:] if argument != "--alone"][-1]
    name = re.split(r"[\\/]", path)[-1]
    with open(path, encoding="utf-8") as header:
        text = header.read()
    if name.endswith(".hpp"):
        sys.stdout.write(CppHeader(name).run(text))
    elif name == "kynvarlex.h":
        sys.stdout.write(Filter(alone).run(text))
    else:
        sys.stdout.write(OtherHeader(name).run(text))


if __name__ == "__main__":
    main()
