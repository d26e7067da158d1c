"""The package's build backend: setuptools' own, taken from where it is installed.

pip builds a package in an isolated environment and installs the backend's
requirements into it, which needs the network even when setuptools is already
installed (Debian's python3-setuptools, or a venv's own). This backend asks
for nothing up front, looks for setuptools in the interpreter's own site
directories, which the isolation hides, and asks pip for setuptools only on a
machine that has none.
"""

from __future__ import annotations

import runpy
import site
import sys
from pathlib import Path
from typing import Any, Dict, List, Optional

_PACKAGE = Path(__file__).resolve().parents[1] / "kynvarlex"

_REQUIREMENTS = ["setuptools>=61", "wheel"]


def _importable() -> bool:
    # setuptools before 70.1 builds wheels with the separate wheel package.
    try:
        import setuptools.build_meta  # noqa: F401
        import wheel  # noqa: F401
    except ImportError:
        return False
    return True


def _setuptools_installed() -> bool:
    if _importable():
        return True
    # The interpreter's own site directories, and those of the Python a venv
    # was made from; appended, so the build environment's own come first.
    for directory in site.getsitepackages() + site.getsitepackages([sys.base_prefix]):
        if directory not in sys.path:
            sys.path.append(directory)
    return _importable()


def _requires() -> List[str]:
    return [] if _setuptools_installed() else list(_REQUIREMENTS)


def _write_header_docs() -> None:
    """Writes the headers' comments into the package, for installs without the
    headers; from a tree without include/ the package keeps none."""
    # The reader runs as a script: importing the package would need its library.
    reader = runpy.run_path(str(_PACKAGE / "_doc_reader.py"))
    docs = reader["read_headers"](reader["source_include_dir"]())
    if docs:
        (_PACKAGE / "_header_docs.py").write_text(reader["render"](docs), encoding="utf-8")


def _backend() -> Any:
    _write_header_docs()
    if not _setuptools_installed():
        raise RuntimeError(
            "building kynvarlex needs setuptools 61 or later and wheel: install "
            "python3-setuptools and python3-wheel (Debian) or `pip install setuptools wheel`"
        )
    import setuptools.build_meta

    return setuptools.build_meta


def get_requires_for_build_wheel(config_settings: Optional[Dict[str, Any]] = None) -> List[str]:
    return _requires()


def get_requires_for_build_sdist(config_settings: Optional[Dict[str, Any]] = None) -> List[str]:
    return _requires()


def get_requires_for_build_editable(
    config_settings: Optional[Dict[str, Any]] = None
) -> List[str]:
    return _requires()


def prepare_metadata_for_build_wheel(metadata_directory: str, config_settings: Any = None) -> str:
    return _backend().prepare_metadata_for_build_wheel(metadata_directory, config_settings)


def prepare_metadata_for_build_editable(
    metadata_directory: str, config_settings: Any = None
) -> str:
    return _backend().prepare_metadata_for_build_editable(metadata_directory, config_settings)


def build_wheel(
    wheel_directory: str, config_settings: Any = None, metadata_directory: Optional[str] = None
) -> str:
    return _backend().build_wheel(wheel_directory, config_settings, metadata_directory)


def build_editable(
    wheel_directory: str, config_settings: Any = None, metadata_directory: Optional[str] = None
) -> str:
    return _backend().build_editable(wheel_directory, config_settings, metadata_directory)


def build_sdist(sdist_directory: str, config_settings: Any = None) -> str:
    return _backend().build_sdist(sdist_directory, config_settings)
