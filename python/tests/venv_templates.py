"""Fresh virtual environments for the packaging tests, seconds faster.

Making a venv with its pip (venv runs ensurepip) takes seconds; making one
without pip takes a tenth of a second. So each test gets a venv of its own,
made by venv at its own path without pip, and then given the files ensurepip
writes into a venv of the same interpreter and kind (the pip and setuptools
packages, and the pip scripts, their first line pointing at the new venv),
copied from a template venv made once the ordinary way.

``python3 venv_templates.py DIR`` makes the templates in DIR ahead of the
tests (the CTest fixture python_package_venvs, so that the tests running side
by side share them), and keeps those still as ensurepip would make them now:
made by the same interpreter from the same wheels. A test finds them through
KYN_VENV_TEMPLATES, and makes its own once per run where there are none, or
none of its interpreter.
"""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import threading
from pathlib import Path
from typing import Dict, Optional, Tuple

# What a user's shell finds first; the test command's own interpreter is Debian's.
DEFAULT_PYTHON = shutil.which("python3") or sys.executable
# The venvs the packaging tests make: (interpreter, --system-site-packages).
KINDS: Dict[str, Tuple[str, bool]] = {
    "default": (DEFAULT_PYTHON, False),
    "system-site": (sys.executable, True),
}
MADE_BY = "made-by.txt"


class NoVenv(Exception):
    """The interpreter cannot make a venv (no python3-venv); the message says why."""


def venv_python(venv: Path) -> Path:
    return venv / ("Scripts/python.exe" if sys.platform == "win32" else "bin/python")


def _scripts(venv: Path) -> Path:
    return venv / ("Scripts" if sys.platform == "win32" else "bin")


def _site_packages(venv: Path) -> Path:
    found = sorted(venv.glob("Lib/site-packages" if sys.platform == "win32" else "lib/python*/site-packages"))
    if len(found) != 1:
        raise NoVenv(f"{venv} has no one site-packages directory: {found}")
    return found[0]


# What a venv's pip comes from: the interpreter and the wheels its ensurepip installs.
_IDENTITY = r"""
import ensurepip, os, sys, sysconfig
print(os.path.realpath(sys.executable))
print(sys.version)
for wheels in (os.path.join(os.path.dirname(ensurepip.__file__), "_bundled"),
               sysconfig.get_config_var("WHEEL_PKG_DIR") or "", "/usr/share/python-wheels"):
    if wheels and os.path.isdir(wheels):
        for name in sorted(os.listdir(wheels)):
            found = os.stat(os.path.join(wheels, name))
            print(wheels, name, found.st_size, found.st_mtime_ns)
"""


def _identity(python: str, system_site: bool) -> str:
    """The interpreter, the wheels ensurepip takes pip from, and the venv's kind."""
    made = subprocess.run([python, "-c", _IDENTITY], capture_output=True, text=True)
    if made.returncode != 0:
        raise NoVenv(f"{python} has no ensurepip (python3-venv): {made.stderr}")
    return f"{made.stdout}system-site={system_site}\n"


def _make_venv(python: str, system_site: bool, where: Path, with_pip: bool) -> None:
    command = [python, "-m", "venv", *(["--system-site-packages"] if system_site else []),
               *([] if with_pip else ["--without-pip"]), str(where)]
    made = subprocess.run(command, capture_output=True, text=True)
    if made.returncode != 0:
        raise NoVenv(f"{python} cannot make a venv (python3-venv): {made.stderr}")


def make_template(kind: str, where: Path) -> Path:
    """A venv of the kind made the ordinary way, without wheel (the tests are of
    a venv without it), and the interpreter it was made by."""
    python, system_site = KINDS[kind]
    _make_venv(python, system_site, where, with_pip=True)
    inside = str(venv_python(where))
    if not system_site and subprocess.run([inside, "-c", "import wheel"], capture_output=True).returncode == 0:
        # The point is a venv without wheel; take it out if the interpreter brought it.
        subprocess.run([inside, "-m", "pip", "uninstall", "-y", "wheel"], capture_output=True)
    (where / MADE_BY).write_text(_identity(python, system_site))
    return where


def is_current(template: Path, kind: str) -> bool:
    made_by = template / MADE_BY
    return made_by.is_file() and made_by.read_text() == _identity(*KINDS[kind])


def make_templates(directory: Path) -> None:
    """Every kind's template in DIRECTORY, side by side, where it is not there
    already as it would be made now; a kind the machine cannot make is left
    out (its tests then make, and skip, their own)."""
    directory.mkdir(parents=True, exist_ok=True)
    errors: Dict[str, str] = {}

    def make(kind: str) -> None:
        try:
            if is_current(directory / kind, kind):
                return
            shutil.rmtree(directory / kind, ignore_errors=True)
            make_template(kind, directory / kind)
        except NoVenv as error:
            errors[kind] = str(error)
            shutil.rmtree(directory / kind, ignore_errors=True)

    threads = [threading.Thread(target=make, args=(kind,)) for kind in KINDS]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for kind, error in errors.items():
        print(f"no {kind} template: {error}")


class Templates:
    """The templates of a run: those of KYN_VENV_TEMPLATES where they were
    made by the same interpreter, else made here the first time one is asked for."""

    def __init__(self, own: Path) -> None:
        self._own = own
        self._shared = Path(os.environ["KYN_VENV_TEMPLATES"]) if os.environ.get("KYN_VENV_TEMPLATES") else None
        self._made: Dict[str, Path] = {}

    def template(self, kind: str) -> Path:
        if kind not in self._made:
            self._made[kind] = self._shared_one(kind) or make_template(kind, self._own / kind)
        return self._made[kind]

    def _shared_one(self, kind: str) -> Optional[Path]:
        if self._shared is None:
            return None
        return self._shared / kind if is_current(self._shared / kind, kind) else None

    def fresh_venv(self, kind: str, where: Path) -> Path:
        """A new venv at WHERE as venv with its pip makes it; its python."""
        template = self.template(kind)
        python, system_site = KINDS[kind]
        _make_venv(python, system_site, where, with_pip=False)
        shutil.copytree(_site_packages(template), _site_packages(where), symlinks=True, dirs_exist_ok=True)
        for script in _scripts(template).glob("pip*"):
            text = script.read_bytes().replace(bytes(template), bytes(where))
            (_scripts(where) / script.name).write_bytes(text)
            shutil.copymode(script, _scripts(where) / script.name)
        return venv_python(where)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: venv_templates.py DIR")
    make_templates(Path(sys.argv[1]))
