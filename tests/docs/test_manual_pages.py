"""The manual pages the Debian packages install say the exit statuses the
programs' own --help lists: a code a script may see is in both."""

from __future__ import annotations

import os
import re
import subprocess
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("KYNVARLEX_BUILD_DIR", SOURCE / "build" / "dev")).resolve()
PROGRAMS = {
    "kynctl": BUILD / "apps" / "kynctl" / "kynctl",
    "kynvarlex-card": BUILD / "apps" / "kynvarlex-card" / "kynvarlex-card",
}


def help_exit_codes(program: Path) -> set:
    text = subprocess.run([str(program), "--help"], capture_output=True, text=True, check=True).stdout
    listed = text.split("Exit codes:", 1)[1]
    return {int(code) for code in re.findall(r"^\s+(\d+)\s", listed, re.MULTILINE)}


def manual_exit_statuses(name: str) -> str:
    page = (SOURCE / "packaging" / "debian" / f"{name}.1").read_text()
    return page.split(".SH EXIT STATUS", 1)[1].split(".SH", 1)[0]


@pytest.mark.parametrize("name", sorted(PROGRAMS))
def test_the_manual_page_names_every_exit_code_of_the_help(name: str) -> None:
    if not PROGRAMS[name].is_file():
        pytest.skip(f"{name} is not built in {BUILD}")
    section = manual_exit_statuses(name)
    said = {int(number) for number in re.findall(r"\b(\d+)\b", section)}
    missing = help_exit_codes(PROGRAMS[name]) - said
    # kynctl's 11 to 16 are "10 plus the library's result code".
    if "10 plus" in section:
        missing -= set(range(11, 20))
    assert not missing, f"{name}.1 does not say the exit codes {sorted(missing)} that --help lists"
