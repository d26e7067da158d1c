"""Every example a user reads is run: the examples in the programs' --help
texts and the code blocks of the pages (README.md, python/README.md and every
page under docs/), read from the texts themselves, so that a new page or a
new example is covered the day it is written.

How a block is run depends on its language:

- sh: each line that starts one of the programs (kynctl, kynvarlex-card, or
  python3 -m kynvarlex...) runs and must succeed; a virtual card runs on the
  virtual clock, a real card's name (Kyn0) is served by kynvarlex-card.
- python: a block that starts with its imports runs whole against the same
  cards; a comment after print(...) that is a value is the output expected.
- c, cpp: the block is compiled into a program (its includes above main, the
  rest in it), linked with the library and run against the same cards.
- toml: a card description; the virtual card must be created from it.
- no language, text, console: output shown, not an example.

Any other block, or a line of a sh block that is none of the above, says on
the line before it which file runs it: <!-- example: run by PATH -->. The
test checks that the file exists.
"""

from __future__ import annotations

import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Dict, Iterator, List, Optional, Tuple

import pytest

SOURCE = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("KYNVARLEX_BUILD_DIR", SOURCE / "build" / "dev")).resolve()
KYNCTL = BUILD / "apps" / "kynctl" / "kynctl"
CARD_SERVER = BUILD / "apps" / "kynvarlex-card" / "kynvarlex-card"
PROGRAMS = {"kynctl": KYNCTL, "kynvarlex-card": CARD_SERVER}
# The real cards the examples name; the card server serves them.
SERVED_CARDS = ("Kyn0", "Kyn1")
OUTPUT_LANGUAGES = {"", "text", "console"}
RUN_BY = re.compile(r"<!--\s*example:\s*run by\s+(.+?)\s*-->")


def pages() -> List[Path]:
    found = [SOURCE / "README.md", SOURCE / "python" / "README.md"]
    found += sorted((SOURCE / "docs").rglob("*.md"))
    return [page for page in found if page.is_file()]


@dataclass
class Block:
    page: Path
    line: int  # of the opening fence, from 1
    language: str
    text: str
    run_by: Optional[str]  # the marker's path, if any

    def __str__(self) -> str:
        return f"{self.page.relative_to(SOURCE)}:{self.line} ({self.language or 'no language'})"


def blocks_of(page: Path) -> Iterator[Block]:
    lines = page.read_text(encoding="utf-8").splitlines()
    at = 0
    while at < len(lines):
        fence = re.match(r"^(\s*)```(\w*)", lines[at])
        if not fence:
            at += 1
            continue
        before = next((l for l in reversed(lines[:at]) if l.strip()), "")
        marker = RUN_BY.search(before)
        end = at + 1
        while end < len(lines) and not lines[end].strip().startswith("```"):
            end += 1
        indent = len(fence.group(1))
        body = "\n".join(l[indent:] for l in lines[at + 1 : end])
        yield Block(page, at + 1, fence.group(2).lower(), body, marker.group(1) if marker else None)
        at = end + 1


def all_blocks() -> List[Block]:
    return [block for page in pages() for block in blocks_of(page)]


# ---- the cards --------------------------------------------------------------


@pytest.fixture
def work(tmp_path: Path) -> Iterator[Tuple[Path, Dict[str, str]]]:
    """A working directory with the files the examples name, and an
    environment whose runtime directory holds the served cards."""
    runtime = tmp_path / "runtime"
    env = dict(
        os.environ,
        KYNVARLEX_RUNTIME_DIR=str(runtime),
        KYNVARLEX_LIBRARY=str(BUILD / "libkynvarlex.so.1"),
        KYNVARLEX_SIM_LIBRARY=str(BUILD / "libkynvarlex-sim.so.1"),
        PYTHONPATH=os.pathsep.join([str(SOURCE / "python"), os.environ.get("PYTHONPATH", "")]),
        PATH=os.pathsep.join([str(KYNCTL.parent), str(CARD_SERVER.parent), os.environ["PATH"]]),
        MPLBACKEND="Agg",
    )
    script = "move X,Y 0 0 --wait\nmove X 1000 --wait\nstatus X,Y\n"
    square = "move X,Y 0 0 --wait\nmove X 1000 --wait\nmove Y 1000 --wait\nmove X 0 --wait\n"
    for name, text in {"moves.txt": script, "square.txt": square,
                       "path.txt": "AXMA1000;GD;\nAYMA500;GD;\n"}.items():
        (tmp_path / name).write_text(text)
    # A record, as the virtual card and kynctl record write them, for the plot examples.
    shutil.copy(SOURCE / "python" / "tests" / "data" / "move_xy.csv", tmp_path / "record.csv")
    server, log = start_server([f"--card={name}" for name in SERVED_CARDS], tmp_path, env)
    try:
        yield tmp_path, env
    finally:
        server.send_signal(signal.SIGTERM)
        server.wait(timeout=10)
        log.close()


def wait_for(ready, process: subprocess.Popen, seconds: float = 30) -> None:
    deadline = time.monotonic() + seconds
    while not ready():
        if process.poll() is not None:
            raise AssertionError(f"the program stopped with {process.returncode}")
        if time.monotonic() > deadline:
            raise AssertionError("the program did not get ready in time")
        time.sleep(0.01)


def start_server(arguments: List[str], cwd: Path, env: Dict[str, str]):
    """Starts kynvarlex-card; returns once it logs that it is ready (its sockets
    exist before they listen), with its log file."""
    log_path = cwd / f"server-{len(list(cwd.glob('server-*.log')))}.log"
    log = open(log_path, "w")
    server = subprocess.Popen([str(CARD_SERVER), *arguments], cwd=cwd, env=env, stderr=log)
    try:
        wait_for(lambda: "kynvarlex-card: ready" in log_path.read_text(), server)
    except AssertionError as error:
        raise AssertionError(f"{error}\n{log_path.read_text()}") from None
    return server, log


# ---- running one command line ------------------------------------------------


def _is_program_line(words: List[str]) -> bool:
    if not words:
        return False
    if words[0] in PROGRAMS:
        return True
    return words[0] == "python3" and len(words) > 2 and words[1] == "-m" and words[2].startswith("kynvarlex")


def command_lines(text: str) -> List[str]:
    """The block's commands, continuation lines joined, comments dropped."""
    joined: List[str] = []
    pending = ""
    for raw in text.splitlines():
        line = pending + raw
        if line.rstrip().endswith("\\"):
            pending = line.rstrip()[:-1] + " "
            continue
        pending = ""
        words = shlex.split(line, comments=True)
        if words:
            joined.append(shlex.join(words) if "|" not in line else line.split(" #")[0].strip())
    return joined


def run_program_line(line: str, cwd: Path, env: Dict[str, str]) -> None:
    """Runs one example line; it must succeed."""
    stages = [stage.strip() for stage in line.split("|")]
    words = shlex.split(stages[-1] if stages[0].startswith("printf") else stages[0])
    if words[-1] == "&":
        words = words[:-1]
    if words[0] == "kynvarlex-card":
        run_server_example(words, cwd, env)
        return
    watch = "--watch" in words and "--count" not in words
    if words[0] == "kynctl" and "--sim" in words and not watch:
        words.insert(1, "--virtual-clock")  # the same run, without the waiting
    if words[0] in PROGRAMS:
        words[0] = str(PROGRAMS[words[0]])
    if words[0] == "python3":
        words[0] = sys.executable
    stdin = None
    if stages[0].startswith("printf"):
        stdin = subprocess.run(["bash", "-c", stages[0]], capture_output=True, check=True).stdout
    if watch:
        run_until_interrupted(words, cwd, env)
        return
    run = subprocess.run(words, cwd=cwd, env=env, input=stdin, capture_output=True, timeout=120)
    assert run.returncode == 0, f"{line}\nexit {run.returncode}\n{run.stderr.decode(errors='replace')}"
    rest = [s for s in stages[1:] if not stages[0].startswith("printf")]
    if rest and rest[0].startswith("jq"):
        # Whatever jq is given must be JSON; jq itself may not be installed.
        for text in run.stdout.decode().splitlines():
            json.loads(text)


def run_until_interrupted(words: List[str], cwd: Path, env: Dict[str, str]) -> None:
    """A watch runs until Ctrl-C, which ends it with exit 0."""
    with open(cwd / "watch.out", "wb") as out:
        watch = subprocess.Popen(words, cwd=cwd, env=env, stdout=out, stderr=subprocess.PIPE)
        wait_for(lambda: (cwd / "watch.out").stat().st_size > 0, watch)
        watch.send_signal(signal.SIGINT)
        code = watch.wait(timeout=10)
        assert code == 0, f"{' '.join(words)}: exit {code}: {watch.stderr.read()}"
    assert b"axis" in (cwd / "watch.out").read_bytes()


def run_server_example(words: List[str], cwd: Path, env: Dict[str, str]) -> None:
    """A server example serves its cards until SIGTERM, which ends it with 0."""
    env = dict(env, KYNVARLEX_RUNTIME_DIR=str(cwd / "server-example"))
    server, log = start_server(words[1:], cwd, env)
    server.send_signal(signal.SIGTERM)
    assert server.wait(timeout=10) == 0, Path(log.name).read_text()
    log.close()


# ---- the examples in --help ---------------------------------------------------


def help_text(program: Path, *words: str) -> str:
    run = subprocess.run([str(program), *words, "--help"], capture_output=True, text=True, timeout=30)
    assert run.returncode == 0, run.stderr
    return run.stdout


def subcommands(help: str) -> List[str]:
    """The names listed under "Subcommands:" in a help text."""
    section = help.split("Subcommands:\n", 1)
    if len(section) < 2:
        return []
    names = []
    for line in section[1].splitlines():
        if not line.startswith("  "):
            break
        names.append(line.split()[0])
    return names


def help_pages() -> List[Tuple[str, ...]]:
    """Every help page: each program, each subcommand and theirs."""
    found: List[Tuple[str, ...]] = [("kynvarlex-card",)]
    todo: List[Tuple[str, ...]] = [("kynctl",)]
    while todo:
        words = todo.pop()
        found.append(words)
        todo += [words + (name,) for name in subcommands(help_text(KYNCTL, *words[1:]))]
    return sorted(found)


def help_examples(help: str) -> List[str]:
    """The lines of a help text's Example(s) section that run a program."""
    examples = []
    inside = False
    for line in help.splitlines():
        if re.match(r"^Examples?:$", line):
            inside = True
            continue
        if inside and not line.startswith("  "):
            inside = False
        if inside:
            # An example's own explanation follows it after two spaces or more.
            command = re.split(r"\s{2,}", line.strip())[0]
            examples.append(command)
    return examples


@pytest.mark.parametrize("words", help_pages(), ids=" ".join)
def test_every_help_example_runs(words: Tuple[str, ...], work) -> None:
    cwd, env = work
    examples = help_examples(help_text(PROGRAMS[words[0]], *words[1:]))
    assert examples, f"{' '.join(words)} --help shows no example"
    for example in examples:
        run_program_line(example, cwd, env)


# ---- the pages ----------------------------------------------------------------


def block_id(block: Block) -> str:
    return str(block)


def compile_and_run(block: Block, cwd: Path, env: Dict[str, str]) -> None:
    cpp = block.language in ("cpp", "c++")
    top = [l for l in block.text.splitlines() if l.startswith("#include") or l.startswith("using ")]
    body = [l for l in block.text.splitlines() if l not in top]
    uses_sim = "kynsim" in block.text or "sim" in "".join(re.findall(r'"(\w+)"', block.text))
    headers = ["kynvarlex.hpp", "cstdio", "chrono", "system_error"] if cpp else ["kynvarlex.h", "stdio.h", "stdint.h"]
    source = "".join(f"#include <{h}>\n" for h in headers) + "\n".join(top)
    source += "\nint main(void) {\n" + "\n".join(body) + "\nreturn 0;\n}\n"
    program = cwd / "example"
    (cwd / ("example.cpp" if cpp else "example.c")).write_text(source)
    library = "kynvarlex-sim" if uses_sim else "kynvarlex"
    compiler = ["c++", "-std=c++20"] if cpp else ["cc", "-std=c11"]
    build = subprocess.run(
        compiler + ["-Wall", "-Werror", "-Wno-unused-variable", "-Wno-unused-but-set-variable",
                    f"-I{SOURCE / 'include'}", str(cwd / ("example.cpp" if cpp else "example.c")),
                    "-o", str(program), f"-L{BUILD}", f"-l{library}", f"-Wl,-rpath,{BUILD}"],
        capture_output=True, text=True)
    assert build.returncode == 0, f"{block} does not compile:\n{source}\n{build.stderr}"
    run = subprocess.run([str(program)], cwd=cwd, env=env, capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, f"{block} exits {run.returncode}:\n{run.stdout}{run.stderr}"


def expected_prints(text: str) -> List[str]:
    """The values shown after print(...) lines, in order."""
    shown = []
    for line in text.splitlines():
        match = re.match(r"^\s*print\(.*\)\s*#\s*(.+)$", line)
        if match and re.match(r"""^[\[{('"<0-9-]|True|False|None""", match.group(1)):
            shown.append(match.group(1).strip())
    return shown


def run_python(block: Block, cwd: Path, env: Dict[str, str]) -> None:
    (cwd / "example.py").write_text(block.text)
    run = subprocess.run([sys.executable, "example.py"], cwd=cwd, env=env, capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, f"{block}:\n{block.text}\n{run.stderr}"
    printed = [l.strip() for l in run.stdout.splitlines()]
    for value in expected_prints(block.text):
        assert value in printed, f"{block} shows {value}, but printed:\n{run.stdout}"


def check_description(block: Block, cwd: Path, env: Dict[str, str]) -> None:
    (cwd / "example.toml").write_text(block.text)
    run = subprocess.run([str(KYNCTL), "--sim", "example.toml", "--virtual-clock", "info"],
                         cwd=cwd, env=env, capture_output=True, text=True, timeout=30)
    assert run.returncode == 0, f"{block} is not a card description:\n{run.stderr}"


def runnable_python(text: str) -> bool:
    first = next((l for l in text.splitlines() if l.strip() and not l.startswith("#")), "")
    return first.startswith(("import ", "from "))


@pytest.mark.parametrize("block", all_blocks(), ids=block_id)
def test_every_page_example_runs(block: Block, work) -> None:
    cwd, env = work
    if block.run_by is not None:
        for path in block.run_by.split(","):
            assert (SOURCE / path.strip()).exists(), f"{block} is run by {path}, which does not exist"
        return
    language = block.language
    if language in OUTPUT_LANGUAGES:
        return
    if language in ("sh", "bash", "shell"):
        lines = command_lines(block.text)
        strangers = [l for l in lines if not _is_program_line(shlex.split(l.split("|")[-1])) and
                     not _is_program_line(shlex.split(l.split("|")[0]))]
        assert not strangers, (f"{block}: say which file runs {strangers} "
                               "(<!-- example: run by PATH --> on the line before the block)")
        for line in lines:
            run_program_line(line, cwd, env)
    elif language == "python" and runnable_python(block.text):
        run_python(block, cwd, env)
    elif language in ("c", "cpp", "c++"):
        compile_and_run(block, cwd, env)
    elif language == "toml":
        check_description(block, cwd, env)
    else:
        pytest.fail(f"{block}: a {language} block that is not run here; say which file runs it "
                    "(<!-- example: run by PATH --> on the line before the block)")


# ---- usage errors ---------------------------------------------------------------

USAGE_ERRORS = [
    # (program and words, what standard error must say)
    (("kynvarlex-card", "--bogus"), "unknown option or argument: --bogus"),
    (("kynvarlex-card",), "name a card to serve"),
    (("kynvarlex-card", "--card"), "--card"),
    (("kynvarlex-card", "--card", "a/b"), "a device name is letters"),
    (("kynctl", "--sim", "mvoe", "X", "1"), "'mvoe' is not a kynctl command"),
    (("kynctl", "--device", "Kyn0", "mvoe"), "'mvoe' is not a command"),
    (("kynctl", "--sim", "move", "X", "ten"), "POS: 'ten' is not a whole number"),
]


@pytest.mark.parametrize("words,message", USAGE_ERRORS, ids=[" ".join(w) for w, _ in USAGE_ERRORS])
def test_usage_errors_exit_2_and_say_what_to_do(words: Tuple[str, ...], message: str) -> None:
    run = subprocess.run([str(PROGRAMS[words[0]]), *words[1:]], capture_output=True, text=True,
                         timeout=30, env=dict(os.environ, KYNVARLEX_RUNTIME_DIR=tempfile.mkdtemp()))
    assert run.returncode == 2, run.stderr
    assert message in run.stderr
    assert f"{words[0]}" in run.stderr and "--help" in run.stderr


@pytest.mark.parametrize("program", sorted(PROGRAMS))
def test_version_names_the_program_and_the_library(program: str) -> None:
    run = subprocess.run([str(PROGRAMS[program]), "--version"], capture_output=True, text=True, timeout=30)
    assert run.returncode == 0 and run.stdout.startswith(program + " 1."), run.stdout + run.stderr
    assert "Kynvarlex v" in run.stdout
