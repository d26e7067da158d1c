"""A pytest plugin that runs one share of a test run, so that several CTests
run one pytest suite side by side: with KYN_PYTEST_SHARD=I/N (I from 0 to
N-1) only the tests at I, I+N, I+2N... of the collection order run, and the
N shares together run each test once. Without the variable it does nothing.

Load it with ``-p kyn_pytest_shard`` and this directory on PYTHONPATH.
"""

from __future__ import annotations

import os
from typing import List, Tuple

import pytest


def _share() -> Tuple[int, int]:
    text = os.environ.get("KYN_PYTEST_SHARD", "")
    index, _, count = text.partition("/")
    try:
        share = (int(index), int(count))
    except ValueError:
        raise pytest.UsageError(f"KYN_PYTEST_SHARD={text!r}: write it as I/N, 0 <= I < N") from None
    if not 0 <= share[0] < share[1]:
        raise pytest.UsageError(f"KYN_PYTEST_SHARD={text!r}: write it as I/N, 0 <= I < N")
    return share


# Last, so that the share is taken of the order the other plugins leave.
@pytest.hookimpl(trylast=True)
def pytest_collection_modifyitems(config: pytest.Config, items: List[pytest.Item]) -> None:
    if not os.environ.get("KYN_PYTEST_SHARD"):
        return
    index, count = _share()
    kept = items[index::count]
    config.hook.pytest_deselected(items=[item for at, item in enumerate(items) if at % count != index])
    items[:] = kept
