"""The reference built from the headers covers every public header, keeps
preformatted text as the header lays it out, and the README points to it."""

from __future__ import annotations

import html
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("KYNVARLEX_BUILD_DIR", SOURCE / "build" / "dev")).resolve()
HEADERS = sorted(p.name for p in (SOURCE / "include").iterdir() if p.suffix in (".h", ".hpp"))


@pytest.fixture(scope="module")
def reference(tmp_path_factory) -> Path:
    """The reference rendered by the build's own Doxyfiles into a directory of
    its own (the check first, as the docs target runs it)."""
    doxygen = shutil.which("doxygen")
    configured = BUILD / "docs" / "Doxyfile"
    if doxygen is None or not configured.is_file():
        pytest.skip("needs doxygen and a configured build (the docs target's Doxyfile)")
    out = tmp_path_factory.mktemp("reference")
    for name in ("Doxyfile-check", "Doxyfile"):
        text = (BUILD / "docs" / name).read_text()
        text = re.sub(r'^OUTPUT_DIRECTORY\s*=.*$', f'OUTPUT_DIRECTORY = "{out / name}"', text, flags=re.M)
        (out / f"{name}.here").write_text(text)
        run = subprocess.run([doxygen, str(out / f"{name}.here")], capture_output=True, text=True, cwd=out)
        assert run.returncode == 0, run.stdout + run.stderr
    return out / "Doxyfile" / "html"


def text_of(page: Path) -> str:
    return html.unescape(re.sub(r"<[^>]+>", "", page.read_text(encoding="utf-8")))


def test_every_public_header_has_its_page_linked_from_the_main_page(reference: Path) -> None:
    index = (reference / "index.html").read_text(encoding="utf-8")
    for header in HEADERS:
        if header == "kynvarlex.h":
            continue  # the main page itself
        group = "group__" + re.sub(r"[^a-z0-9]+", "_", header.lower()).strip("_").replace("_", "__")
        assert (reference / f"{group}.html").is_file(), f"{header} has no page"
        assert f'href="{group}.html"' in index, f"the main page does not link {header}"


def test_each_header_documents_its_main_names(reference: Path) -> None:
    card = text_of(reference / "classkyn_1_1Card.html")
    assert "Sends one command text" in card and "limit_flags" in card
    assert "KynSimCreateCard" in text_of(reference / "group__kynsim__h.html")
    assert "KYN_WIRE_MAGIC" in text_of(reference / "group__kyntransport__h.html")
    assert "VirtualCard" in text_of(reference / "group__kynvarlex__sim__hpp.html")


def test_preformatted_lines_keep_the_headers_layout(reference: Path) -> None:
    shown = 0
    for page in reference.glob("*.html"):
        for block in re.findall(r'<pre class="fragment">(.*?)</pre>', page.read_text(encoding="utf-8"), re.S):
            for line in html.unescape(re.sub(r"<[^>]+>", "", block)).splitlines():
                shown += 1
                assert not re.match(r"^\s*\*", line), f"{page.name}: a comment's '*' is shown: {line!r}"
    assert shown > 0, "the reference shows no preformatted text at all"
    results = text_of(reference / "index.html")
    assert re.search(r"\s0 KynSuccess {4,}arguments passed", results), "the results table lost its layout"


def test_the_readme_points_to_the_reference() -> None:
    readme = (SOURCE / "README.md").read_text(encoding="utf-8")
    assert "--target docs" in readme and "docs/html/index.html" in readme
