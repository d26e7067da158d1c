"""Fixtures of the Python suites: the two libraries of one build, and a fresh
virtual card on the virtual clock for every test.

The libraries come from KYNVARLEX_SIM_LIBRARY and KYNVARLEX_LIBRARY, or else
from the build directory KYNVARLEX_BUILD_DIR (default: build/dev of the source
tree). ``--bench`` runs the timing of tests/test_bench.py as well.
"""

from __future__ import annotations

import os
import sys
from pathlib import Path
from typing import Iterator, Tuple

import pytest

SOURCE_DIR = Path(__file__).resolve().parents[2]
PACKAGE_ROOT = Path(__file__).resolve().parents[1]
# The package of this source tree, also for the programs the tests start.
sys.path.insert(0, str(PACKAGE_ROOT))
os.environ["PYTHONPATH"] = os.pathsep.join(
    [str(PACKAGE_ROOT)] + [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]
)

from kynvarlex import Card, load_library, sim  # noqa: E402
from kynvarlex.raw import Library  # noqa: E402

DATA_DIR = Path(__file__).resolve().parent / "data"
CARD_NAME = "simpy"


def pytest_addoption(parser: pytest.Parser) -> None:
    parser.addoption("--bench", action="store_true", help="also time the layers (no assertions on time)")


def pytest_collection_modifyitems(config: pytest.Config, items: list) -> None:
    if config.getoption("--bench"):
        return
    skip = pytest.mark.skip(reason="timing runs with --bench")
    for item in items:
        if "bench" in item.keywords:
            item.add_marker(skip)


def pytest_configure(config: pytest.Config) -> None:
    config.addinivalue_line("markers", "bench: a timing, run with --bench")


def build_dir() -> Path:
    return Path(os.environ.get("KYNVARLEX_BUILD_DIR", SOURCE_DIR / "build" / "dev")).resolve()


def library_file(sim_library: bool) -> Path:
    variable = "KYNVARLEX_SIM_LIBRARY" if sim_library else "KYNVARLEX_LIBRARY"
    if os.environ.get(variable):
        return Path(os.environ[variable]).resolve()
    return build_dir() / ("libkynvarlex-sim.so.1" if sim_library else "libkynvarlex.so.1")


# The package's own search then finds the same files as the fixtures.
for _variable, _is_sim in (("KYNVARLEX_SIM_LIBRARY", True), ("KYNVARLEX_LIBRARY", False)):
    if not os.environ.get(_variable) and library_file(_is_sim).is_file():
        os.environ[_variable] = str(library_file(_is_sim))


@pytest.fixture(scope="session")
def sim_lib() -> Library:
    path = library_file(True)
    if not path.is_file():
        pytest.fail(f"no virtual-card library at {path}: build it, or set KYNVARLEX_SIM_LIBRARY")
    return load_library(sim=True, path=str(path))


@pytest.fixture(scope="session")
def prod_lib() -> Library:
    path = library_file(False)
    if not path.is_file():
        pytest.fail(f"no production library at {path}: build it, or set KYNVARLEX_LIBRARY")
    return load_library(sim=False, path=str(path))


@pytest.fixture
def controller(sim_lib: Library) -> Iterator[sim.VirtualCard]:
    """A fresh virtual card with its controller, the virtual clock, an empty trace."""
    sim.reset(sim_lib)
    sim.use_virtual_clock(True, sim_lib)
    card = sim.VirtualCard(CARD_NAME, library=sim_lib)
    card.interpreter = True  # whatever KYNSIM_CONTROLLER says
    yield card
    sim.raise_hook_errors()
    sim.reset(sim_lib)


@pytest.fixture
def virtual(controller: sim.VirtualCard) -> sim.VirtualCard:
    """The same card as a bare driver: these suites script every byte it gives,
    as the C suites do; the controller has tests of its own."""
    controller.interpreter = False
    return controller


@pytest.fixture
def card(virtual: sim.VirtualCard) -> Iterator[Card]:
    """The virtual card opened, with the trace cleared after the open."""
    opened = virtual.open()
    sim.trace_clear(virtual.library)
    yield opened
    opened.close()


@pytest.fixture
def both(virtual: sim.VirtualCard, card: Card) -> Tuple[sim.VirtualCard, Card]:
    return virtual, card
