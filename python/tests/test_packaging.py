"""The package builds and installs offline, as a user installs it: the wheel
built by the package's own backend on the standard library alone, installed
into a fresh virtual environment of the machine's default python3 (which need
not have wheel or setuptools), and pip's own builds from the source tree, with
and without build isolation, in such an environment too. Each test has a
venv of its own, which venv_templates.py makes in a tenth of the time."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path
from typing import Dict, List

import pytest

from conftest import PACKAGE_ROOT, SOURCE_DIR
from venv_templates import NoVenv, Templates

OFFLINE = dict(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_ROOT_USER_ACTION="ignore",
               PIP_NO_CACHE_DIR="1")
# Checks an installed copy: it is the installed one, has its version, drives a
# virtual card and carries the headers' comments.
CHECK = (
    "import kynvarlex, kynvarlex.sim as sim, pathlib, sys\n"
    "assert pathlib.Path(kynvarlex.__file__).is_relative_to(sys.prefix), kynvarlex.__file__\n"
    "with sim.VirtualCard('simpkg') as v, v.open() as card:\n"
    "    assert card.done_flags() == kynvarlex.Axis(0)\n"
    "assert '(C)' in kynvarlex.Card.send.__doc__\n"
    "assert 'KynSimSetHook' in (pathlib.Path(kynvarlex.__file__).parent / '_header_docs.py').read_text()\n"
    "print(kynvarlex.__version__)\n"
)


def source_tree(tmp_path: Path) -> Path:
    """A copy of python/ with include/ beside it, so that a build leaves
    nothing in the source tree and reads the headers' comments."""
    source = tmp_path / "tree" / "python"
    ignore = shutil.ignore_patterns("__pycache__", "build", "*.egg-info", "tests", "_header_docs.py")
    shutil.copytree(PACKAGE_ROOT, source, ignore=ignore)
    shutil.copytree(SOURCE_DIR / "include", tmp_path / "tree" / "include")
    return source


@pytest.fixture(scope="session")
def venvs(tmp_path_factory: pytest.TempPathFactory) -> Templates:
    return Templates(tmp_path_factory.mktemp("venv-templates"))


def fresh_venv(venvs: Templates, where: Path, kind: str = "default") -> Path:
    """A venv of the default python3 without wheel (kind "default"), or of this
    interpreter that sees the system's packages ("system-site"); its python."""
    try:
        return venvs.fresh_venv(kind, where)
    except NoVenv as error:
        pytest.skip(str(error))


def run(command: List[str], env: Dict[str, str], cwd: Path) -> str:
    done = subprocess.run(command, capture_output=True, text=True, env=env, cwd=cwd, timeout=300)
    assert done.returncode == 0, " ".join(command) + "\n" + done.stdout + done.stderr
    return done.stdout


@pytest.fixture
def env(sim_lib) -> Dict[str, str]:
    clean = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}
    return dict(clean, **OFFLINE, KYNVARLEX_SIM_LIBRARY=sim_lib.path)


def test_the_backend_builds_a_wheel_with_the_standard_library_alone(tmp_path: Path, env) -> None:
    source = source_tree(tmp_path)
    # -S: not even the interpreter's site directories, so no setuptools or wheel.
    out = run([sys.executable, "-S", str(source / "build_backend" / "kynvarlex_backend.py"),
               str(tmp_path / "dist")], env, tmp_path)
    wheel = Path(out.strip())
    version = __import__("kynvarlex").__version__
    assert wheel.name == f"kynvarlex-{version}-py3-none-any.whl"
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        assert archive.testzip() is None
        metadata = archive.read(f"kynvarlex-{version}.dist-info/METADATA").decode()
        record = archive.read(f"kynvarlex-{version}.dist-info/RECORD").decode()
    assert {"kynvarlex/__init__.py", "kynvarlex/py.typed", "kynvarlex/_header_docs.py"} <= names
    assert not any("__pycache__" in name or "/tests/" in name for name in names)
    assert f"Version: {version}" in metadata and "Requires-Python: >=3.9" in metadata
    assert 'Requires-Dist: matplotlib; extra == "plot"' in metadata
    assert {line.split(",")[0] for line in record.splitlines()} == names
    assert list(source.parent.rglob("_header_docs.py")) == [], "the build wrote into the tree"


def test_the_wheel_installs_into_a_fresh_venv_of_the_default_python(tmp_path: Path, env, venvs) -> None:
    source = source_tree(tmp_path)
    python = fresh_venv(venvs, tmp_path / "venv")
    wheel = run([str(python), str(source / "build_backend" / "kynvarlex_backend.py"),
                 str(tmp_path / "dist")], env, tmp_path).strip()
    run([str(python), "-m", "pip", "install", "--no-index", wheel], env, tmp_path)
    assert run([str(python), "-c", CHECK], env, tmp_path).strip() == __import__("kynvarlex").__version__
    # An example as a user runs it, from the installed package.
    example = SOURCE_DIR / "examples" / "python" / "first_move.py"
    printed = run([str(python), str(example), "-o", str(tmp_path / "move.png")], env, tmp_path)
    assert "moved in" in printed, printed


@pytest.mark.parametrize("isolation", [[], ["--no-build-isolation"]], ids=["isolated", "no-isolation"])
def test_pip_installs_the_source_tree_offline_in_a_venv_without_wheel(
    tmp_path: Path, isolation: list, env, venvs
) -> None:
    source = source_tree(tmp_path)
    python = fresh_venv(venvs, tmp_path / "venv")
    run([str(python), "-m", "pip", "install", "--no-index", *isolation, str(source)], env, tmp_path)
    run([str(python), "-c", CHECK], env, tmp_path)
    assert list(source.rglob("_header_docs.py")) == [], "the build wrote into the tree"


def test_the_plot_extra_installs_offline_where_matplotlib_is_installed(tmp_path: Path, env, venvs) -> None:
    # A venv that sees the system's packages (Debian's python3-matplotlib) needs no index.
    if subprocess.run([sys.executable, "-c", "import matplotlib"], capture_output=True).returncode:
        pytest.skip("this Python has no matplotlib")
    python = fresh_venv(venvs, tmp_path / "venv", "system-site")
    source = source_tree(tmp_path)
    run([str(python), "-m", "pip", "install", "--no-index", f"{source}[plot]"], env, tmp_path)
    run([str(python), "-c", "import kynvarlex.plot, matplotlib"], env, tmp_path)


def test_the_documented_install_lines_are_the_ones_tested() -> None:
    # docs/python.md's install block names these tests as what runs it.
    page = (SOURCE_DIR / "docs" / "python.md").read_text()
    for line in ("pip install ./python", "pip install --no-build-isolation ./python",
                 "pip install './python[plot]'", "python3 python/build_backend/kynvarlex_backend.py dist"):
        assert line in page


def test_the_backends_own_toml_reader_agrees_with_tomllib() -> None:
    # Python before 3.11 has no tomllib; the backend then reads pyproject.toml itself.
    tomllib = pytest.importorskip("tomllib")
    import runpy

    backend = runpy.run_path(str(PACKAGE_ROOT / "build_backend" / "kynvarlex_backend.py"))
    text = (PACKAGE_ROOT / "pyproject.toml").read_text()
    assert backend["_read_simple_toml"](text) == tomllib.loads(text)
