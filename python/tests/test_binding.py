"""The binding against the headers and the build.

Names: every export the CMake build lists in the libraries' version scripts
(generated from the header's ordinal list and kynsim.h) is bound, and nothing
else. Types: the C compiler checks every prototype, constant and structure
layout of the binding against the headers themselves.
"""

from __future__ import annotations

import ctypes
import os
import re
import shutil
import subprocess
from pathlib import Path
from typing import Dict, Iterable, List, Sequence

import pytest

from conftest import SOURCE_DIR, build_dir, library_file
from kynvarlex import __version__, constants, library_version, raw
from kynvarlex.raw import API_EXPORTS, SIM_EXPORTS, STRUCTURES, Export

INCLUDE_DIR = SOURCE_DIR / "include"


def exported_names(map_file: Path) -> List[str]:
    """The global names of a linker version script written by the build."""
    text = map_file.read_text()
    match = re.search(r"global:(.*?)local:", text, re.S)
    assert match, f"{map_file} has no global: ... local: section"
    return [name.strip() for name in match.group(1).split(";") if name.strip()]


def binding_names(exports: Iterable[Export]) -> List[str]:
    return [name for export in exports for name in export.names]


@pytest.mark.parametrize(
    "library, exports",
    [("kynvarlex", API_EXPORTS), ("kynvarlex-sim", API_EXPORTS + SIM_EXPORTS)],
)
def test_binding_names_are_the_build_export_list(library: str, exports: Sequence[Export]) -> None:
    map_file = build_dir() / "exports" / f"{library}.map"
    if not map_file.is_file():
        pytest.fail(f"{map_file} is missing: configure and build {build_dir()} first")
    listed = exported_names(map_file)
    bound = binding_names(exports)
    where = "python/kynvarlex/raw.py (API_EXPORTS, SIM_EXPORTS)"
    assert sorted(set(bound) - set(listed)) == [], f"bound but not exported: remove from {where}"
    assert sorted(set(listed) - set(bound)) == [], f"exported but not bound: add to {where}"
    assert len(bound) == len(set(bound)), "a name is bound twice"


def test_the_loaded_libraries_carry_exactly_their_tables(sim_lib, prod_lib) -> None:
    assert sim_lib.is_sim and not prod_lib.is_sim
    assert set(binding_names(prod_lib.exports())) == set(binding_names(API_EXPORTS))
    for export in SIM_EXPORTS:
        with pytest.raises(AttributeError, match=export.name):
            getattr(prod_lib, export.name)
    assert sim_lib.KynSimReset.argtypes == []


# ---- the compiler's view ------------------------------------------------------


def _c_function_type(export: Export) -> str:
    args = ", ".join(arg.c for arg in export.args) or "void"
    return f"{export.result.c} (KYN_CALL *)({args})"


def _c_checks(exports: Iterable[Export]) -> List[str]:
    lines = []
    for export in exports:
        for name in export.names:
            lines.append(
                f"_Static_assert(_Generic(&{name}, {_c_function_type(export)}: 1, default: 0), "
                f'"binding prototype of {name}: {_c_function_type(export)}");'
            )
    return lines


def _c_layouts() -> List[str]:
    lines = []
    for c_name, structure in STRUCTURES.items():
        lines.append(
            f"_Static_assert(sizeof({c_name}) == {ctypes.sizeof(structure)}, "
            f'"binding size of {c_name}: {ctypes.sizeof(structure)}");'
        )
        for field_name, field_type in structure._fields_:
            offset = getattr(structure, field_name).offset
            size = ctypes.sizeof(field_type)
            lines.append(
                f"_Static_assert(offsetof({c_name}, {field_name}) == {offset} && "
                f"sizeof((({c_name} *)0)->{field_name}) == {size}, "
                f'"binding layout of {c_name}.{field_name}: offset {offset}, size {size}");'
            )
    return lines


def _camel(name: str) -> str:
    return "".join(part.capitalize() for part in name.split("_"))


# Each Python constant and the C name it stands for.
_C_CONSTANTS: Dict[str, int] = {
    **{f"Kyn{_camel(r.name)}": r.value for r in constants.Result},
    **{f"KYN_AXIS_{a.name}": a.value for a in constants.AXES},
    "KYN_ALL_AXES": constants.Axis.ALL.value,
    "KYN_AXIS_COUNT": constants.AXIS_COUNT,
    "KYN_REPLY_SIZE": constants.REPLY_SIZE,
    "KYN_DRIVER_VERSION_SIZE": constants.DRIVER_VERSION_SIZE,
    "KYN_DEVICE_NAME_MAX": constants.DEVICE_NAME_MAX,
    **{f"KYN_IOCTL_{r.name}": r.value for r in constants.Request},
    **{f"KYN_REG_{r.name}": r.value for r in constants.Register},
    **{f"KYN_SIM_{f.name}_FLAGS": f.value for f in constants.FlagWord},
    **{f"KYN_SIM_{v.name}": v.value for v in constants.SimValue},
    **{f"KYN_SIM_EVENT_{k.name}": k.value for k in constants.EventKind},
    **{f"KYN_SIM_{f.name}": f.value for f in constants.ControllerFlag},
    **{f"KYN_SIM_REPLAY_{r.name}": r.value for r in constants.ReplayState},
    "KYN_SIM_ALWAYS": constants.SIM_ALWAYS,
    "KYN_SIM_MEMORY_SIZE": constants.SIM_MEMORY_SIZE,
}


def _c_constants() -> List[str]:
    return [
        f'_Static_assert({name} == {value}LL, "binding value of {name}: {value}");'
        for name, value in _C_CONSTANTS.items()
    ]


def compile_checks(lines: Sequence[str], tmp_path: Path) -> subprocess.CompletedProcess:
    compiler = os.environ.get("CC") or shutil.which("cc") or shutil.which("gcc")
    if compiler is None:
        pytest.skip("no C compiler to check the binding against the headers")
    source = tmp_path / "binding_check.c"
    source.write_text(
        "#include <stddef.h>\n#include <stdint.h>\n#include \"kynsim.h\"\n\n" + "\n".join(lines) + "\n"
    )
    return subprocess.run(
        [compiler, "-std=c11", "-Wall", "-Wextra", "-pedantic-errors", "-Werror",
         "-fsyntax-only", f"-I{INCLUDE_DIR}", str(source)],
        capture_output=True,
        text=True,
    )


def test_every_prototype_constant_and_layout_matches_the_headers(tmp_path: Path) -> None:
    lines = _c_checks(API_EXPORTS + SIM_EXPORTS) + _c_layouts() + _c_constants()
    result = compile_checks(lines, tmp_path)
    failed = re.findall(r'"(binding [^"]*)"', result.stderr)
    assert result.returncode == 0 and not failed, "\n".join(failed) or result.stderr


def test_the_compiler_check_catches_a_mistyped_export(tmp_path: Path) -> None:
    """A binding with one wrong argument type, one missing argument and one
    wrong result must each fail the check, by name."""
    wrong = [
        Export("SetKynAxisVelocity", raw.RESULT, (raw.HANDLE, raw.U32, raw.I32)),
        Export("MoveKynAxisAbsWait", raw.RESULT, (raw.HANDLE, raw.I32, raw.I32)),
        Export("GetAllKynLimitFlags", raw.RESULT, (raw.HANDLE, raw.U32_OUT)),
        Export("MoveKynLinearAbs", raw.RESULT, (raw.HANDLE, raw.U32, raw.I32_OUT)),
    ]
    result = compile_checks(_c_checks(wrong), tmp_path)
    assert result.returncode != 0
    for export in wrong:
        assert f"binding prototype of {export.name}:" in result.stderr


def test_the_package_version_is_the_library_version(sim_lib) -> None:
    # The shared library's file carries the whole version (libkynvarlex-sim.so.1.2.0).
    real = Path(os.path.realpath(library_file(True))).name
    assert real.endswith(".so." + __version__), (
        f"{real}: set python/kynvarlex/_version.py to the library's version"
    )
    major, minor, _ = __version__.split(".")
    assert f" v{major}.{minor} " in library_version(sim_lib)


def test_every_export_carries_the_headers_comment(sim_lib) -> None:
    from kynvarlex import Card
    from kynvarlex._doc_reader import read_headers

    docs = read_headers(INCLUDE_DIR)
    assert set(docs) == set(binding_names(API_EXPORTS + SIM_EXPORTS))
    assert all(docs.values()), [name for name, text in docs.items() if not text]
    assert "one-byte" in raw.header_doc("SendKynTextCommand")
    assert sim_lib.SendString.__doc__ == docs["SendString"]
    assert "GetAllKynDoneFlags (C):" in (Card.done_flags.__doc__ or "")


def test_the_untyped_functions_are_the_same_c_functions(sim_lib) -> None:
    def address(function) -> int:
        return ctypes.cast(function, ctypes.c_void_p).value

    for export in API_EXPORTS + SIM_EXPORTS:
        for name in export.names:
            typed, bare = getattr(sim_lib, name), getattr(sim_lib.untyped, name)
            assert address(typed) == address(bare) and bare.restype == typed.restype, name
            # Only 32-bit integers, pointers and texts go without conversion.
            converted = {raw.F64, raw.U64, raw.SIZE, raw.HOOK, raw.FLAG_WORD, raw.VALUE, raw.EVENT_OUT}
            needs_argtypes = any(arg in converted for arg in export.args)
            assert (bare.argtypes is not None) == needs_argtypes, name
