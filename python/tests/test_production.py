"""The production library without a card, and finding the libraries."""

from __future__ import annotations

import errno
import os
import subprocess
import sys
import time
from pathlib import Path

import pytest

from kynvarlex import Card, LibraryNotFoundError, OpenError, load_library
from kynvarlex._loader import library_file_names

from conftest import build_dir


def test_without_a_device_the_open_fails_cleanly(prod_lib) -> None:
    assert prod_lib.GetKynHandle(b"Kyn0") is None  # the raw layer: a null handle
    with pytest.raises(OpenError) as raised:
        Card("Kyn0", library=prod_lib)
    error = raised.value
    assert error.call == "GetKynHandle" and error.code is None
    assert "\\\\.\\Kyn0 did not open" in str(error) and prod_lib.path in str(error)
    assert isinstance(error, OSError)
    # No server serves Kyn0: no such card, as the system says it.
    assert error.errno == errno.ENOENT and error.strerror == os.strerror(errno.ENOENT)
    assert "no such card" in str(error)


@pytest.fixture
def served_kyn0(tmp_path: Path, monkeypatch):
    """Kyn0 served by the build's card server, in a runtime directory of its own."""
    server = build_dir() / "apps" / "kynvarlex-card" / "kynvarlex-card"
    if not server.is_file():
        pytest.skip("the build has no card server")
    runtime = tmp_path / "runtime"
    monkeypatch.setenv("KYNVARLEX_RUNTIME_DIR", str(runtime))
    log = tmp_path / "server.log"
    with open(log, "w") as stderr:
        process = subprocess.Popen([str(server), "--card", "Kyn0"], stderr=stderr)
    try:
        # Its socket exists a moment before it listens; it says when it is ready.
        deadline = time.monotonic() + 30
        while "kynvarlex-card: ready" not in log.read_text():
            assert process.poll() is None, log.read_text()
            assert time.monotonic() < deadline, "the card server did not start"
            time.sleep(0.01)
        yield
    finally:
        process.terminate()
        process.wait(timeout=10)


def test_an_open_that_fails_carries_the_systems_reason(prod_lib, served_kyn0) -> None:
    with Card("Kyn0", library=prod_lib):
        with pytest.raises(OpenError) as busy:
            Card("Kyn0", library=prod_lib)
    assert busy.value.errno == errno.EBUSY and "another program holds the card" in str(busy.value)
    with pytest.raises(OpenError) as missing:
        Card("Kyn7", library=prod_lib)
    assert missing.value.errno == errno.ENOENT and "no such card" in str(missing.value)


def test_the_production_library_does_not_open_virtual_cards(prod_lib) -> None:
    with pytest.raises(OpenError, match="virtual-card library"):
        Card("sim0", library=prod_lib)
    with pytest.raises(OpenError):
        Card("sim" + "x" * 57, library=prod_lib)  # 60 characters: too long anyway


def test_a_missing_library_names_what_was_looked_for_and_where(tmp_path: Path) -> None:
    with pytest.raises(LibraryNotFoundError, match="does not exist") as raised:
        load_library(sim=True, path=tmp_path / "libnone.so")
    assert raised.value.looked_at == [str(tmp_path / "libnone.so")]

    # A search that finds nothing lists every directory and the system loader.
    program = (
        "from kynvarlex import load_library, LibraryNotFoundError\n"
        "try:\n"
        "    load_library()\n"
        "except LibraryNotFoundError as e:\n"
        "    print(e)\n"
    )
    env = {k: v for k, v in os.environ.items() if not k.startswith("KYNVARLEX_")}
    env.update(KYNVARLEX_LIBRARY_DIR=str(tmp_path), LD_LIBRARY_PATH=str(tmp_path))
    result = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, env=env)
    if "not found" not in result.stdout:
        pytest.skip("a kynvarlex library is installed on this machine")
    assert str(tmp_path / library_file_names(False)[0]) in result.stdout
    assert "system loader" in result.stdout and "KYNVARLEX_LIBRARY" in result.stdout


def test_the_virtual_card_library_is_chosen_by_the_environment(sim_lib) -> None:
    program = (
        "from kynvarlex import load_library\n"
        "lib = load_library()\n"
        "print(lib.is_sim, lib.path)\n"
    )
    env = {k: v for k, v in os.environ.items() if not k.startswith("KYNVARLEX_")}
    env.update(KYNVARLEX_SIM="1", KYNVARLEX_LIBRARY_DIR=str(Path(sim_lib.path).parent))
    result = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, env=env)
    assert result.returncode == 0, result.stderr
    is_sim, path = result.stdout.split()
    assert is_sim == "True" and Path(path).name == library_file_names(True)[0]
