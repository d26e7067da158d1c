"""The package's own build backend, on the standard library alone.

The package is pure Python, so a wheel is a zip of its files and a little
metadata; this backend writes it without setuptools or wheel, so that pip
builds and installs the package offline in any virtual environment, with or
without build isolation, and `python3 build_backend/kynvarlex_backend.py
DIRECTORY` builds the wheel without pip at all. The metadata comes from
pyproject.toml's [project] table; the build also writes the headers' comments
into the package (``_header_docs.py``), so docstrings come with it.
"""

from __future__ import annotations

import base64
import hashlib
import io
import os
import re
import runpy
import sys
import tarfile
import time
import zipfile
from pathlib import Path
from typing import Any, Dict, Iterable, List, Optional, Tuple

_ROOT = Path(__file__).resolve().parents[1]
_PACKAGE = _ROOT / "kynvarlex"
_TAG = "py3-none-any"
# Files of the package that go into a wheel besides its modules: the typing
# marker and a library copied beside the package to ship with it.
_DATA_PATTERNS = ("py.typed", "*.so*", "*.dll", "*.dylib")
# Zip entries get one fixed time, so that a build is repeatable.
_ZIP_TIME = (2020, 1, 1, 0, 0, 0)


# ---- pyproject.toml ---------------------------------------------------------


def _project_table(text: str) -> Dict[str, Any]:
    try:
        import tomllib  # Python 3.11 and later
    except ImportError:
        return _read_simple_toml(text)
    return tomllib.loads(text)


_KEY_VALUE = re.compile(r"^([A-Za-z0-9_.\"-]+)\s*=\s*(.*)$")


def _read_simple_toml(text: str) -> Dict[str, Any]:
    """Reads the part of TOML that pyproject.toml uses here: tables, and keys
    holding strings, arrays of strings (over several lines too) and inline
    tables of strings. Enough for Python before 3.11, which has no tomllib."""
    document: Dict[str, Any] = {}
    table = document
    pending = ""
    for raw in text.splitlines():
        line = pending + _without_comment(raw).strip()
        if not line:
            continue
        if line.startswith("[") and not pending:
            table = document
            for part in line.strip("[]").split("."):
                table = table.setdefault(part.strip().strip('"'), {})
            continue
        match = _KEY_VALUE.match(line)
        if match is None:
            raise ValueError(f"pyproject.toml: cannot read {raw!r}")
        value = match.group(2)
        if value.startswith("[") and value.count("[") > value.count("]"):
            pending = line + " "
            continue
        pending = ""
        table[match.group(1).strip('"')] = _simple_value(value)
    return document


def _without_comment(line: str) -> str:
    quoted = False
    for at, char in enumerate(line):
        if char == '"':
            quoted = not quoted
        elif char == "#" and not quoted:
            return line[:at]
    return line


def _simple_value(value: str) -> Any:
    value = value.strip()
    if value.startswith('"'):
        return value[1:-1].replace('\\"', '"')
    if value.startswith("["):
        return [_simple_value(item) for item in _split_items(value[1:-1])]
    if value.startswith("{"):
        pairs = (_KEY_VALUE.match(item.strip()) for item in _split_items(value[1:-1]))
        return {pair.group(1): _simple_value(pair.group(2)) for pair in pairs if pair}
    if value in ("true", "false"):
        return value == "true"
    raise ValueError(f"pyproject.toml: cannot read the value {value!r}")


def _split_items(body: str) -> List[str]:
    items, depth, quoted, start = [], 0, False, 0
    for at, char in enumerate(body):
        if char == '"':
            quoted = not quoted
        elif not quoted and char in "[{":
            depth += 1
        elif not quoted and char in "]}":
            depth -= 1
        elif not quoted and depth == 0 and char == ",":
            items.append(body[start:at])
            start = at + 1
    items.append(body[start:])
    return [item for item in items if item.strip()]


def _project() -> Dict[str, Any]:
    return _project_table((_ROOT / "pyproject.toml").read_text(encoding="utf-8"))["project"]


def _version() -> str:
    text = (_PACKAGE / "_version.py").read_text(encoding="utf-8")
    match = re.search(r'^__version__\s*=\s*"([^"]+)"', text, re.M)
    if match is None:
        raise RuntimeError("kynvarlex/_version.py holds no __version__")
    return match.group(1)


def _metadata() -> str:
    project = _project()
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {project['name']}",
        f"Version: {_version()}",
        f"Summary: {project['description']}",
        f"Requires-Python: {project['requires-python']}",
    ]
    licence = project.get("license", {})
    if "text" in licence:
        lines.append(f"License: {licence['text']}")
    lines += [f"Classifier: {c}" for c in project.get("classifiers", [])]
    lines += [f"Requires-Dist: {d}" for d in project.get("dependencies", [])]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {r}; extra == "{extra}"' for r in requirements]
    readme = project.get("readme")
    if readme:
        lines.append("Description-Content-Type: text/markdown")
        return "\n".join(lines) + "\n\n" + (_ROOT / readme).read_text(encoding="utf-8")
    return "\n".join(lines) + "\n"


# ---- the files --------------------------------------------------------------


def _header_docs() -> Optional[str]:
    """The headers' comments as a module, or None from a tree without include/."""
    # The reader runs as a script: importing the package would need its library.
    reader = runpy.run_path(str(_PACKAGE / "_doc_reader.py"))
    docs = reader["read_headers"](reader["source_include_dir"]())
    return reader["render"](docs) if docs else None


def _package_files() -> List[Tuple[str, bytes]]:
    """(name in the wheel, contents) of every file the package installs."""
    chosen = {p for p in _PACKAGE.rglob("*.py") if "__pycache__" not in p.parts}
    for pattern in _DATA_PATTERNS:
        chosen.update(_PACKAGE.glob(pattern))
    files = {
        f"kynvarlex/{path.relative_to(_PACKAGE).as_posix()}": path.read_bytes()
        for path in chosen
        if path.is_file()
    }
    docs = _header_docs()
    if docs is not None:
        files["kynvarlex/_header_docs.py"] = docs.encode("utf-8")
    return sorted(files.items())


def _dist_info_name() -> str:
    return f"kynvarlex-{_version()}.dist-info"


def _dist_info_files(extra_top_level: Iterable[str] = ()) -> List[Tuple[str, bytes]]:
    info = _dist_info_name()
    wheel = f"Wheel-Version: 1.0\nGenerator: kynvarlex_backend\nRoot-Is-Purelib: true\nTag: {_TAG}\n"
    top_level = "\n".join(["kynvarlex", *extra_top_level]) + "\n"
    return [
        (f"{info}/METADATA", _metadata().encode("utf-8")),
        (f"{info}/WHEEL", wheel.encode("utf-8")),
        (f"{info}/top_level.txt", top_level.encode("utf-8")),
    ]


def _record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _write_wheel(directory: str, files: List[Tuple[str, bytes]]) -> str:
    name = f"kynvarlex-{_version()}-{_TAG}.whl"
    record = f"{_dist_info_name()}/RECORD"
    lines = [_record_line(n, d) for n, d in files] + [f"{record},,"]
    entries = files + [(record, ("\n".join(lines) + "\n").encode("utf-8"))]
    os.makedirs(directory, exist_ok=True)
    with zipfile.ZipFile(Path(directory) / name, "w", zipfile.ZIP_DEFLATED) as wheel:
        for entry, data in entries:
            info = zipfile.ZipInfo(entry, _ZIP_TIME)
            info.external_attr = 0o644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
    return name


# ---- the hooks pip calls ----------------------------------------------------


def get_requires_for_build_wheel(config_settings: Any = None) -> List[str]:
    return []


def get_requires_for_build_sdist(config_settings: Any = None) -> List[str]:
    return []


def get_requires_for_build_editable(config_settings: Any = None) -> List[str]:
    return []


def prepare_metadata_for_build_wheel(metadata_directory: str, config_settings: Any = None) -> str:
    for name, data in _dist_info_files():
        path = Path(metadata_directory) / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    return _dist_info_name()


prepare_metadata_for_build_editable = prepare_metadata_for_build_wheel


def build_wheel(
    wheel_directory: str, config_settings: Any = None, metadata_directory: Optional[str] = None
) -> str:
    return _write_wheel(wheel_directory, _package_files() + _dist_info_files())


def build_editable(
    wheel_directory: str, config_settings: Any = None, metadata_directory: Optional[str] = None
) -> str:
    # The source tree goes on the path; the comments are written into it.
    docs = _header_docs()
    if docs is not None:
        (_PACKAGE / "_header_docs.py").write_text(docs, encoding="utf-8")
    path_file = ("__editable__.kynvarlex.pth", (str(_ROOT) + "\n").encode("utf-8"))
    return _write_wheel(wheel_directory, [path_file] + _dist_info_files())


def build_sdist(sdist_directory: str, config_settings: Any = None) -> str:
    base = f"kynvarlex-{_version()}"
    files = [(name, data) for name, data in _package_files()]
    for name in ("pyproject.toml", "README.md", "build_backend/kynvarlex_backend.py"):
        files.append((name, (_ROOT / name).read_bytes()))
    files.append(("PKG-INFO", _metadata().encode("utf-8")))
    os.makedirs(sdist_directory, exist_ok=True)
    name = f"{base}.tar.gz"
    with tarfile.open(Path(sdist_directory) / name, "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        for entry, data in sorted(files):
            info = tarfile.TarInfo(f"{base}/{entry}")
            info.size = len(data)
            info.mtime = int(time.mktime(_ZIP_TIME + (0, 0, -1)))
            info.mode = 0o644
            sdist.addfile(info, io.BytesIO(data))
    return name


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: kynvarlex_backend.py WHEEL_DIRECTORY")
    print(Path(sys.argv[1]) / build_wheel(sys.argv[1]))
