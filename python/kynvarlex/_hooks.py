"""Exceptions raised inside virtual-card hooks, waiting to be reported.

A hook runs inside a C call; an exception must not unwind through C. The
trampoline stores it here, and the Pythonic layer raises it as a
:class:`~kynvarlex.errors.HookError` when the call that ran the hook returns.
"""

from __future__ import annotations

from typing import List

#: Exceptions raised by hooks and not reported yet, oldest first.
pending: List[BaseException] = []


def take() -> List[BaseException]:
    """Removes and returns every pending hook exception."""
    taken = pending[:]
    del pending[: len(taken)]
    return taken


def message(errors: List[BaseException]) -> str:
    more = f" (and {len(errors) - 1} more after it)" if len(errors) > 1 else ""
    return f"a hook raised {errors[0]!r}{more}"
