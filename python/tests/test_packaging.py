"""The package installs offline with Debian's setuptools, with and without
pip's build isolation, and the installed copy works on its own."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import PACKAGE_ROOT


def pip_available() -> bool:
    return subprocess.run([sys.executable, "-m", "pip", "--version"], capture_output=True).returncode == 0


@pytest.mark.skipif(not pip_available(), reason="pip is not installed (python3-pip)")
@pytest.mark.parametrize("isolation", [[], ["--no-build-isolation"]], ids=["isolated", "no-isolation"])
def test_pip_installs_the_package_offline(tmp_path: Path, isolation: list, sim_lib) -> None:
    # A copy, so that the build leaves nothing in the source tree; the headers
    # beside it, where the build reads their comments from.
    source = tmp_path / "tree" / "python"
    ignore = shutil.ignore_patterns("__pycache__", "build", "*.egg-info", "tests", "_header_docs.py")
    shutil.copytree(PACKAGE_ROOT, source, ignore=ignore)
    shutil.copytree(PACKAGE_ROOT.parent / "include", tmp_path / "tree" / "include")
    target = tmp_path / "installed"
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_ROOT_USER_ACTION="ignore")
    install = subprocess.run(
        [sys.executable, "-m", "pip", "install", "--no-index", *isolation, "--target", str(target), str(source)],
        capture_output=True, text=True, env=env, timeout=240,
    )
    assert install.returncode == 0, install.stdout + install.stderr
    assert (target / "kynvarlex" / "py.typed").is_file()
    assert "KynSimSetHook" in (target / "kynvarlex" / "_header_docs.py").read_text()

    program = (
        "import kynvarlex, kynvarlex.sim as sim\n"
        "print(kynvarlex.__file__)\n"
        "print(kynvarlex.__version__)\n"
        "with sim.VirtualCard('simpkg') as v, v.open() as card:\n"
        "    print(card.done_flags() == kynvarlex.Axis(0))\n"
        "print('(C)' in kynvarlex.Card.send.__doc__)\n"
    )
    run_env = dict(env, PYTHONPATH=str(target), KYNVARLEX_SIM_LIBRARY=sim_lib.path)
    run = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, env=run_env, cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    where, version, works, documented = run.stdout.split()
    assert Path(where).is_relative_to(target)
    assert version == __import__("kynvarlex").__version__ and works == documented == "True"
