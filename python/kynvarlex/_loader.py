"""Finding and loading the shared libraries.

The production library is the default; the virtual-card library is taken on
request (``sim=True``, or the environment variable ``KYNVARLEX_SIM=1``). An
explicit file wins over any search: the ``path`` argument, or
``KYNVARLEX_LIBRARY`` / ``KYNVARLEX_SIM_LIBRARY``. Otherwise the library is
looked for in the directories of ``KYNVARLEX_LIBRARY_DIR``, next to the
package, under the Python prefix and the usual install prefixes, and finally
by the system's own loader.
"""

from __future__ import annotations

import os
import sys
import sysconfig
import threading
from pathlib import Path
from typing import Dict, List, Optional, Sequence, Tuple

from .errors import LibraryNotFoundError
from .raw import Library

__all__ = ["load_library", "library_file_names", "search_directories"]

_TRUE = {"1", "yes", "true", "on"}
_cache: Dict[Tuple[str, bool], Library] = {}
_cache_lock = threading.Lock()


def library_file_names(sim: bool) -> List[str]:
    """The file names the library may have on this system, most specific first."""
    stem = "kynvarlex-sim" if sim else "kynvarlex"
    if sys.platform == "win32":
        return [f"{stem}.dll", f"lib{stem}.dll"]
    if sys.platform == "darwin":
        return [f"lib{stem}.1.dylib", f"lib{stem}.dylib"]
    return [f"lib{stem}.so.1", f"lib{stem}.so"]


def search_directories() -> List[Path]:
    """The directories searched, in order, before the system loader is asked."""
    directories: List[Path] = []
    for entry in os.environ.get("KYNVARLEX_LIBRARY_DIR", "").split(os.pathsep):
        if entry:
            directories.append(Path(entry))
    here = Path(__file__).resolve().parent
    directories += [here, here / "lib", here.parent]
    lib_names = ["bin", "lib"] if sys.platform == "win32" else ["lib", "lib64"]
    prefixes = [Path(sys.prefix), Path(sys.base_prefix)]
    libdir = sysconfig.get_config_var("LIBDIR")
    if libdir:
        directories.append(Path(libdir))
    if sys.platform != "win32":
        prefixes += [Path("/usr/local"), Path("/usr")]
    for prefix in prefixes:
        directories += [prefix / name for name in lib_names]
    unique: List[Path] = []
    for directory in directories:
        if directory not in unique:
            unique.append(directory)
    return unique


def _wants_sim(sim: Optional[bool]) -> bool:
    if sim is not None:
        return sim
    return os.environ.get("KYNVARLEX_SIM", "").strip().lower() in _TRUE


def _explicit_path(sim: bool, path: Optional[os.PathLike[str] | str]) -> Optional[str]:
    if path is not None:
        return os.fspath(path)
    variable = "KYNVARLEX_SIM_LIBRARY" if sim else "KYNVARLEX_LIBRARY"
    return os.environ.get(variable) or None


def _find(sim: bool, names: Sequence[str]) -> Tuple[Optional[str], List[str]]:
    looked: List[str] = []
    for directory in search_directories():
        for name in names:
            candidate = directory / name
            looked.append(str(candidate))
            if candidate.is_file():
                return str(candidate), looked
    return None, looked


def load_library(
    sim: Optional[bool] = None, path: Optional[os.PathLike[str] | str] = None
) -> Library:
    """Loads (once per file) the production or the virtual-card library.

    Raises :class:`LibraryNotFoundError` naming every place looked at when the
    library is not found or does not load.
    """
    want_sim = _wants_sim(sim)
    explicit = _explicit_path(want_sim, path)
    kind = "virtual-card library" if want_sim else "library"
    names = library_file_names(want_sim)
    if explicit is not None:
        if not Path(explicit).is_file():
            raise LibraryNotFoundError(f"the {kind} {explicit} does not exist", [explicit])
        found: Optional[str] = explicit
        looked = [explicit]
    else:
        found, looked = _find(want_sim, names)
    key = (found or names[0], want_sim)
    with _cache_lock:
        if key in _cache:
            return _cache[key]
        try:
            library = _load(found, names, want_sim)
        except OSError as error:
            where = found or ", ".join(names) + " through the system loader"
            looked.append(f"{', '.join(names)} (system loader)")
            raise LibraryNotFoundError(
                f"the {kind} was not found or did not load ({where}: {error}); "
                f"set KYNVARLEX_{'SIM_' if want_sim else ''}LIBRARY to its file",
                looked,
            ) from error
        except AttributeError as error:
            raise LibraryNotFoundError(
                f"{found or names[0]} is not a complete kynvarlex {kind}: {error}", looked
            ) from error
        _cache[key] = library
        return library


def _load(found: Optional[str], names: Sequence[str], sim: bool) -> Library:
    if found is not None:
        return Library(found, sim)
    last: Optional[OSError] = None
    for name in names:
        try:
            return Library(name, sim)
        except OSError as error:
            last = error
    assert last is not None
    raise last
