"""The C functions of the library, one ctypes function per export.

Every export of ``kynvarlex.h`` (and, for the virtual-card library, of
``kynsim.h``) is one row of the tables below: its name, any second name, its
result type and its argument types. Each type carries its ctypes type and its
spelling in C, so that the test suite can compile the binding's idea of every
prototype against the header and have the compiler say where they differ.

The functions return what the C functions return: result codes stay integers
here; :mod:`kynvarlex.card` turns them into exceptions.
"""

from __future__ import annotations

import ctypes
import errno
import sys
from dataclasses import dataclass
from typing import Any, Dict, Optional, Tuple

__all__ = [
    "CType",
    "Export",
    "API_EXPORTS",
    "SIM_EXPORTS",
    "STDCALL",
    "FUNCTYPE",
    "KynSimRequest",
    "KynSimEvent",
    "KynSimHook",
    "KynSimCompareOptions",
    "KynSimCompareResult",
    "Library",
    "Untyped",
    "header_doc",
]

#: 32-bit Windows: every export and the hook type clean their own stack.
STDCALL = sys.platform == "win32" and ctypes.sizeof(ctypes.c_void_p) == 4

if STDCALL:  # pragma: no cover - only on 32-bit Windows
    FUNCTYPE = ctypes.WINFUNCTYPE  # type: ignore[attr-defined]
    _Loader: Any = ctypes.WinDLL  # type: ignore[attr-defined]
else:
    FUNCTYPE = ctypes.CFUNCTYPE
    _Loader = ctypes.CDLL


@dataclass(frozen=True)
class CType:
    """One C type as ctypes passes it and as the header spells it."""

    ctype: Any
    c: str


# ---- structures of the virtual card -----------------------------------------


class KynSimRequest(ctypes.Structure):
    """The request a hook sees, before the card answers it."""

    _fields_ = [
        ("card", ctypes.c_char_p),
        ("code", ctypes.c_uint32),
        ("input", ctypes.POINTER(ctypes.c_uint8)),
        ("input_length", ctypes.c_uint32),
        ("output_length", ctypes.c_uint32),
        ("code_index", ctypes.c_uint32),
        ("request_index", ctypes.c_uint32),
    ]


class KynSimEvent(ctypes.Structure):
    """One event of the trace, copied out: a request or a pause. Before the
    call, input and output may point at areas of input_capacity and
    output_capacity bytes, which receive the event's bytes."""

    _fields_ = [
        ("kind", ctypes.c_int32),
        ("time_us", ctypes.c_uint64),
        ("card", ctypes.c_char * 60),
        ("code", ctypes.c_uint32),
        ("input_length", ctypes.c_uint32),
        ("output_length", ctypes.c_uint32),
        ("bytes_written", ctypes.c_uint32),
        ("success", ctypes.c_int32),
        ("pause_ms", ctypes.c_uint32),
        ("os_error", ctypes.c_int32),
        ("refusal", ctypes.c_char_p),
        ("input_held", ctypes.c_uint32),
        ("output_held", ctypes.c_uint32),
        ("input", ctypes.POINTER(ctypes.c_uint8)),
        ("input_capacity", ctypes.c_uint32),
        ("output", ctypes.POINTER(ctypes.c_uint8)),
        ("output_capacity", ctypes.c_uint32),
    ]


class KynSimAxisDescription(ctypes.Structure):
    """What one axis of a virtual card is wired to: switches, index, ratio, slip."""

    _fields_ = [
        ("has_limits", ctypes.c_int32),
        ("reverse_limit", ctypes.c_int32),
        ("forward_limit", ctypes.c_int32),
        ("has_home", ctypes.c_int32),
        ("home", ctypes.c_int32),
        ("home_width", ctypes.c_int32),
        ("index_pitch", ctypes.c_int32),
        ("index_offset", ctypes.c_int32),
        ("encoder_ratio", ctypes.c_int32 * 2),
        ("slip", ctypes.c_double),
        ("max_velocity", ctypes.c_int32),
        ("absolute_offset", ctypes.c_int32),
        ("hold_error_limit", ctypes.c_int32),
    ]


class KynSimIoDescription(ctypes.Structure):
    """How the sixteen I/O bits of a virtual card are wired."""

    _fields_ = [
        ("inputs_high", ctypes.c_uint32),
        ("inputs_low", ctypes.c_uint32),
        ("loopback", ctypes.c_int32 * 16),
    ]


class KynSimSample(ctypes.Structure):
    """One sample of a virtual card's record."""

    _fields_ = [
        ("time_us", ctypes.c_uint64),
        ("motor", ctypes.c_int32 * 10),
        ("encoder", ctypes.c_int32 * 10),
        ("velocity", ctypes.c_int32 * 10),
        ("done", ctypes.c_uint32),
        ("limit", ctypes.c_uint32),
        ("slip", ctypes.c_uint32),
    ]


class KynSimCompareOptions(ctypes.Structure):
    """How a compare judges the replies (KynSimDefaultCompareOptions fills it)."""

    _fields_ = [
        ("device", ctypes.c_char_p),
        ("position_tolerance", ctypes.c_int32),
        ("velocity_tolerance", ctypes.c_int32),
        ("flag_window_ms", ctypes.c_int32),
    ]


class KynSimCompareResult(ctypes.Structure):
    """What a compare counted."""

    _fields_ = [
        ("requests", ctypes.c_uint64),
        ("exact", ctypes.c_uint64),
        ("within_tolerance", ctypes.c_uint64),
        ("outside_tolerance", ctypes.c_uint64),
        ("first_difference_line", ctypes.c_uint64),
        ("first_divergence_line", ctypes.c_uint64),
        ("duration_us", ctypes.c_uint64),
    ]


#: void (KYN_CALL *KynSimHook)(void *context, const KynSimRequest *request)
KynSimHook = FUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(KynSimRequest))

#: The C structures the binding lays out, by their C name.
STRUCTURES = {
    "KynSimRequest": KynSimRequest,
    "KynSimEvent": KynSimEvent,
    "KynSimAxisDescription": KynSimAxisDescription,
    "KynSimIoDescription": KynSimIoDescription,
    "KynSimSample": KynSimSample,
    "KynSimCompareOptions": KynSimCompareOptions,
    "KynSimCompareResult": KynSimCompareResult,
}

# ---- the types at the interface ---------------------------------------------

VOID = CType(None, "void")
HANDLE = CType(ctypes.c_void_p, "KynHandle")
RESULT = CType(ctypes.c_int32, "KynResultCode")
I32 = CType(ctypes.c_int32, "int32_t")
U32 = CType(ctypes.c_uint32, "uint32_t")
U64 = CType(ctypes.c_uint64, "uint64_t")
SIZE = CType(ctypes.c_size_t, "size_t")
F64 = CType(ctypes.c_double, "double")
TEXT = CType(ctypes.c_char_p, "const char *")  # NUL-terminated input text
CHARS = CType(ctypes.POINTER(ctypes.c_char), "char *")  # caller's output area
I32_OUT = CType(ctypes.POINTER(ctypes.c_int32), "int32_t *")
I32_IN = CType(ctypes.POINTER(ctypes.c_int32), "const int32_t *")
U32_OUT = CType(ctypes.POINTER(ctypes.c_uint32), "uint32_t *")
BYTES_IN = CType(ctypes.c_void_p, "const void *")
BYTES_OUT = CType(ctypes.c_void_p, "void *")
CONTEXT = CType(ctypes.c_void_p, "void *")
FLAG_WORD = CType(ctypes.c_int, "KynSimFlagWord")
VALUE = CType(ctypes.c_int, "KynSimValue")
HOOK = CType(KynSimHook, "KynSimHook")
EVENT_OUT = CType(ctypes.POINTER(KynSimEvent), "KynSimEvent *")
AXIS_OUT = CType(ctypes.POINTER(KynSimAxisDescription), "KynSimAxisDescription *")
AXIS_IN = CType(ctypes.POINTER(KynSimAxisDescription), "const KynSimAxisDescription *")
IO_OUT = CType(ctypes.POINTER(KynSimIoDescription), "KynSimIoDescription *")
IO_IN = CType(ctypes.POINTER(KynSimIoDescription), "const KynSimIoDescription *")
SAMPLE_OUT = CType(ctypes.POINTER(KynSimSample), "KynSimSample *")
COMPARE_OPTIONS_OUT = CType(ctypes.POINTER(KynSimCompareOptions), "KynSimCompareOptions *")
COMPARE_OPTIONS_IN = CType(ctypes.POINTER(KynSimCompareOptions), "const KynSimCompareOptions *")
COMPARE_RESULT_OUT = CType(ctypes.POINTER(KynSimCompareResult), "KynSimCompareResult *")


@dataclass(frozen=True)
class Export:
    """One exported function: its name, its second names, result and arguments."""

    name: str
    result: CType
    args: Tuple[CType, ...]
    aliases: Tuple[str, ...] = ()

    @property
    def names(self) -> Tuple[str, ...]:
        return (self.name,) + self.aliases


def _x(name: str, result: CType, *args: CType, also: Tuple[str, ...] = ()) -> Export:
    return Export(name, result, args, also)


_AXIS_ONE = (HANDLE, I32)  # handle, axis
_AXIS_VALUE = (HANDLE, I32, I32)  # handle, axis, value
_AXIS_VALUE_WAIT = (HANDLE, I32, I32, I32)  # ... and a time-out
_MASK_VALUES = (HANDLE, U32, I32_IN)
_MASK_VALUES_WAIT = (HANDLE, U32, I32_IN, I32)
_AXIS_READ = (HANDLE, I32, I32_OUT)
_WORD_READ = (HANDLE, U32_OUT)
_MASK_READ = (HANDLE, U32, I32_OUT)
_CLEAR = (HANDLE, U32)

#: Every export of kynvarlex.h, in the order of its ordinal list.
API_EXPORTS: Tuple[Export, ...] = (
    _x("GetKynHandle", HANDLE, TEXT),
    _x("CloseKynHandle", I32, HANDLE),
    _x("ResetKynController", RESULT, HANDLE),
    _x("SendKynQueryCommand", RESULT, HANDLE, TEXT, CHARS, also=("SendAndGetString",)),
    _x("SendKynTextCommand", RESULT, HANDLE, TEXT, also=("SendString",)),
    _x("GetCmdBufferFree", I32, HANDLE),
    _x("GetKynControllerDescription", RESULT, HANDLE, CHARS),
    _x("GetKynDriverVersion", I32, HANDLE, CHARS),
    _x("GetKynDllVersion", CHARS, CHARS, I32),
    _x("MoveKynAxisAbs", RESULT, *_AXIS_VALUE),
    _x("MoveKynAxisAbsWait", RESULT, *_AXIS_VALUE_WAIT),
    _x("MoveKynAxisRel", RESULT, *_AXIS_VALUE),
    _x("MoveKynAxisRelWait", RESULT, *_AXIS_VALUE_WAIT),
    _x("MoveKynAxisIndefinite", RESULT, *_AXIS_VALUE),
    _x("MoveKynAxisFractional", RESULT, HANDLE, I32, F64),
    _x("MoveKynAxisOneStep", RESULT, *_AXIS_VALUE),
    *(
        _x(f"MoveKyn{kind}{mt}{wait}", RESULT, *(_MASK_VALUES_WAIT if wait else _MASK_VALUES))
        for mt in ("", "Mt")
        for kind in ("IndependentAbs", "IndependentRel", "LinearAbs", "LinearRel")
        for wait in ("", "Wait")
    ),
    _x("StopKynAxis", RESULT, *_AXIS_ONE),
    _x("StopAllKynAxes", RESULT, HANDLE),
    _x("KillAllKynMotion", RESULT, HANDLE),
    _x("GetKynAxisMotorPosition", RESULT, *_AXIS_READ),
    _x("GetKynAxisEncoderPosition", RESULT, *_AXIS_READ),
    _x("GetSelectedKynMotorPositions", RESULT, *_MASK_READ),
    _x("GetSelectedKynEncoderPositions", RESULT, *_MASK_READ),
    _x("GetMotorPositions", RESULT, HANDLE, I32_OUT),
    _x("GetEncoderPositions", RESULT, HANDLE, I32_OUT),
    _x("GetPositionData", RESULT, HANDLE, I32_OUT),
    _x("GetKynAxisAbsoluteEncoderPosition", RESULT, *_AXIS_READ),
    _x("GetAbsoluteEncoderPositions", RESULT, HANDLE, I32_OUT),
    _x("DefineKynHomeAsSwitchClosed", RESULT, *_AXIS_ONE),
    _x("DefineKynHomeAsSwitchOpen", RESULT, *_AXIS_ONE),
    _x("FindKynAxisFwdLimit", RESULT, *_AXIS_VALUE_WAIT),
    _x("FindKynAxisRevLimit", RESULT, *_AXIS_VALUE_WAIT),
    *(
        _x(
            f"HomeKynAxis{way}Use{sensor}{wait}",
            RESULT,
            *(_AXIS_VALUE_WAIT if wait else _AXIS_VALUE),
        )
        for way in ("Fwd", "Rev")
        for sensor in ("Encoder", "Switch")
        for wait in ("", "Wait")
    ),
    _x("SetKynAxisPosition", RESULT, *_AXIS_VALUE),
    _x("GetKynAxisVelocity", RESULT, *_AXIS_READ),
    _x("GetSelectedKynVelocities", RESULT, *_MASK_READ),
    _x("SetKynAxisBaseVelocity", RESULT, *_AXIS_VALUE),
    _x("SetKynAxisVelocity", RESULT, *_AXIS_VALUE),
    _x("SetKynAxisAcceleration", RESULT, *_AXIS_VALUE),
    _x("GetKynAxisAcceleration", RESULT, *_AXIS_READ),
    _x("GetSelectedKynAccelerations", RESULT, *_MASK_READ),
    _x("SelectKynCosineRamp", RESULT, *_AXIS_ONE),
    _x("SelectKynLinearRamp", RESULT, *_AXIS_ONE),
    _x("SelectKynParabolicRamp", RESULT, *_AXIS_VALUE),
    _x("SelectKynSCurveRamp", RESULT, *_AXIS_VALUE),
    _x("GetKynAxisDoneFlag", RESULT, *_AXIS_READ),
    _x("GetAllKynDoneFlags", RESULT, *_WORD_READ, also=("GetDoneFlags",)),
    _x("ClrKynDoneFlags", RESULT, *_CLEAR, also=("ClrDoneFlags",)),
    _x("GetAllKynLimitFlags", U32, *_WORD_READ, also=("GetLimitFlags",)),
    _x("GetKynAxisLimitFlag", RESULT, *_AXIS_READ),
    _x("ClrKynLimitFlags", RESULT, *_CLEAR, also=("ClrLimitFlags",)),
    _x("GetKynControllerFlags", RESULT, *_WORD_READ, also=("GetStatusFlags",)),
    _x("ClrKynControllerFlags", RESULT, *_CLEAR, also=("ClrStatusFlags",)),
    _x("GetKynAxisFlags", RESULT, HANDLE, I32, U32_OUT),
    _x("GetKynLimitSensors", RESULT, *_WORD_READ),
    _x("GetKynHomeSensors", RESULT, *_WORD_READ),
    _x("EnableKynSlipDetection", RESULT, *_AXIS_ONE),
    _x("GetKynAxisSlipFlag", RESULT, *_AXIS_READ),
    _x("GetAllKynSlipFlags", RESULT, *_WORD_READ, also=("GetSlipFlags",)),
    _x("ClrKynSlipFlags", RESULT, *_CLEAR, also=("ClrSlipFlags",)),
    _x("GetKynEncoderFlags", RESULT, HANDLE, I32, U32_OUT),
    _x("SetKynAxisPidEnable", RESULT, *_AXIS_VALUE),
    _x("SetKynEncoderHoldMode", RESULT, *_AXIS_VALUE),
    _x("SetKynEncoderRatio", RESULT, HANDLE, I32, I32, I32),
    _x("SetKynHoldDeadBand", RESULT, *_AXIS_VALUE),
    _x("SetKynEncoderSlipTolerance", RESULT, *_AXIS_VALUE),
    _x("SetKynHoldGain", RESULT, *_AXIS_VALUE),
    _x("SetKynHoldVelocity", RESULT, *_AXIS_VALUE),
    _x("SetKynAxisOvertravelDetect", RESULT, *_AXIS_VALUE),
    _x("ConfigureKynAxisLimitInput", RESULT, *_AXIS_VALUE),
    _x("SetKynSoftLimitsMode", RESULT, *_AXIS_VALUE),
    _x("GetKynIOBitConfig", RESULT, *_WORD_READ),
    _x("ConfigureAllKynIOBits", RESULT, HANDLE, I32),
    _x("GetAllKynIOBits", RESULT, *_WORD_READ),
    _x("SetAllKynIOBits", RESULT, HANDLE, I32),
    _x("GetKynIOBit", RESULT, HANDLE, I32, I32_OUT),
    _x("SetKynIOBit", RESULT, HANDLE, I32, I32),
    _x("EnableKynAxisAuxOutAutoMode", RESULT, *_AXIS_VALUE),
    _x("SetKynAxisAuxOutSettleTime", RESULT, *_AXIS_VALUE),
    _x("SetKynAxisAuxOutBit", RESULT, *_AXIS_VALUE),
    _x("SetSelectedKynAuxOutBits", RESULT, HANDLE, U32, I32),
    _x("KynWait", RESULT, U32),
    _x("KYN_GetCommandBufferSelection", RESULT, HANDLE, I32_OUT),
    _x("KYN_SetCommandBuffer", RESULT, HANDLE, I32, I32),
    _x("KYN_BigBufferSendBlock", RESULT, HANDLE, BYTES_IN, I32, I32_OUT),
    _x("KYN_GetBigBufferFreeSpace", RESULT, HANDLE, I32_OUT),
    _x("KYN_FlushBigBuffer", RESULT, HANDLE),
    _x("KynResultText", TEXT, I32),
)

#: The virtual card's exports of kynsim.h, in header order.
SIM_EXPORTS: Tuple[Export, ...] = (
    _x("KynSimCreateCard", I32, TEXT),
    _x("KynSimDestroyCard", I32, TEXT),
    _x("KynSimReset", VOID),
    _x("KynSimCardExists", I32, TEXT),
    _x("KynSimCardIsOpen", I32, TEXT),
    _x("KynSimSetFlagWord", I32, TEXT, FLAG_WORD, U32),
    _x("KynSimGetFlagWord", I32, TEXT, FLAG_WORD, U32_OUT),
    _x("KynSimSetPositionBlock", I32, TEXT, I32_IN),
    _x("KynSimGetPositionBlock", I32, TEXT, I32_OUT),
    _x("KynSimWriteMemory", I32, TEXT, U32, BYTES_IN, U32),
    _x("KynSimReadMemory", I32, TEXT, U32, BYTES_OUT, U32),
    _x("KynSimSetRegister", I32, TEXT, U32, U32),
    _x("KynSimGetRegister", I32, TEXT, U32, U32_OUT),
    _x("KynSimSetValue", I32, TEXT, VALUE, I32),
    _x("KynSimGetValue", I32, TEXT, VALUE, I32_OUT),
    _x("KynSimSetDriverVersion", I32, TEXT, TEXT),
    _x("KynSimGetDriverVersion", I32, TEXT, CHARS),
    _x("KynSimQueueReply", I32, TEXT, BYTES_IN, U32),
    _x("KynSimQueueReplyText", I32, TEXT, TEXT),
    _x("KynSimClearReplies", I32, TEXT),
    _x("KynSimPendingReplies", I32, TEXT),
    _x("KynSimFailRequests", I32, TEXT, U32, I32),
    _x("KynSimCapAcceptedCount", I32, TEXT, I32),
    _x("KynSimCapBulkAccepted", I32, TEXT, I32),
    _x("KynSimSetHook", I32, TEXT, HOOK, CONTEXT),
    _x("KynSimSetInterpreter", I32, TEXT, I32),
    _x("KynSimGetInterpreter", I32, TEXT, I32_OUT),
    _x("KynSimReadLog", SIZE, TEXT, CHARS, SIZE),
    _x("KynSimRequestDirect", I32, HANDLE, U32, BYTES_IN, U32, BYTES_OUT, U32),
    _x("KynSimUseVirtualClock", VOID, I32),
    _x("KynSimClockMicros", U64),
    _x("KynSimClockIsVirtual", I32),
    _x("KynSimScaleClock", I32, U32),
    _x("KynSimTraceLength", SIZE),
    _x("KynSimTraceEvent", I32, SIZE, EVENT_OUT),
    _x("KynSimTraceClear", VOID),
    _x("KynSimTraceEnable", VOID, I32),
    _x("KynSimTraceDescribe", SIZE, CHARS, SIZE),
    _x("KynSimRequestName", TEXT, U32),
    _x("KynSimTraceDropped", U64),
    _x("KynSimTraceSetCapacity", I32, SIZE, SIZE),
    _x("KynSimRequestDirectCounted", I32, HANDLE, U32, BYTES_IN, U32, BYTES_OUT, U32, U32_OUT),
    _x("KynSimReplayLoad", I32, TEXT, TEXT),
    _x("KynSimReplayStatus", I32, TEXT, CHARS, SIZE),
    _x("KynSimGetAxisDescription", I32, TEXT, I32, AXIS_OUT),
    _x("KynSimSetAxisDescription", I32, TEXT, I32, AXIS_IN),
    _x("KynSimGetIoDescription", I32, TEXT, IO_OUT),
    _x("KynSimSetIoDescription", I32, TEXT, IO_IN),
    _x("KynSimDefaultAxisDescription", VOID, AXIS_OUT),
    _x("KynSimDefaultIoDescription", VOID, IO_OUT),
    _x("KynSimLoadDescription", I32, TEXT, TEXT, CHARS, SIZE),
    _x("KynSimCreateCardFromFile", I32, TEXT, TEXT, CHARS, SIZE),
    _x("KynSimRecordStart", I32, TEXT, U64, U32, U32),
    _x("KynSimRecordStop", I32, TEXT),
    _x("KynSimRecordClear", I32, TEXT),
    _x("KynSimRecordLength", SIZE, TEXT),
    _x("KynSimRecordDropped", U64, TEXT),
    _x("KynSimRecordSample", I32, TEXT, SIZE, SAMPLE_OUT),
    _x("KynSimRecordWriteCsv", I32, TEXT, TEXT),
    _x("KynSimCardMapStatus", I32, CHARS, SIZE),
    _x("KynSimRecordWriteVcd", I32, TEXT, TEXT),
    _x("KynSimDefaultCompareOptions", VOID, COMPARE_OPTIONS_OUT),
    _x("KynSimCompareTrace", I32, TEXT, TEXT, COMPARE_OPTIONS_IN, COMPARE_RESULT_OUT),
    _x("KynSimCompareReport", SIZE, TEXT, I32, CHARS, SIZE),
)


_docs: Optional[Dict[str, str]] = None


def header_doc(name: str) -> str:
    """The headers' comment of an export (kynvarlex.h and kynsim.h); "" if unknown."""
    global _docs
    if _docs is None:
        from ._doc_reader import load

        _docs = load()
    return _docs.get(name, "")


# Argument types that ctypes passes right without argtypes, given ctypes
# objects for pointers and handles and Python ints that fit 32 bits.
_PASSED_AS_IS = (HANDLE, I32, U32, TEXT, CHARS, I32_OUT, I32_IN, U32_OUT, BYTES_IN, BYTES_OUT,
                 AXIS_OUT, AXIS_IN, IO_OUT, IO_IN, SAMPLE_OUT, COMPARE_OPTIONS_OUT,
                 COMPARE_OPTIONS_IN, COMPARE_RESULT_OUT)


class Untyped:
    """The exports again, without argument conversion where none is needed.

    ctypes' ``argtypes`` conversion costs more than many a call's own work.
    These functions leave it out for exports whose arguments are all 32-bit
    integers, pointers or texts (the others keep their argtypes), and keep
    their result types. Callers pass the handle as ``ctypes.c_void_p`` and
    only integers that fit the argument: an int passed this way is cut to 32
    bits, as with argtypes. :class:`~kynvarlex.card.Card` does both.
    """


# The system errors of a failed open on Windows, as errno values.
_WINDOWS_ERRNO = {2: errno.ENOENT, 3: errno.ENOENT, 5: errno.EBUSY, 32: errno.EBUSY, 123: errno.EINVAL}


class Library:
    """A loaded kynvarlex or kynvarlex-sim library with every export typed.

    Each export is an attribute of the same name (second names too), a ctypes
    function with its ``argtypes`` and ``restype`` set from the tables above.
    ``untyped`` holds the same C functions for callers that convert their own
    arguments (see :class:`Untyped`).
    """

    path: str
    is_sim: bool
    _dll: Any

    def __init__(self, path: str, sim: Optional[bool] = None) -> None:
        self.path = str(path)
        # The typed functions keep the system's error of their call, for the
        # reason a card did not open; the untyped ones, for speed, do not.
        self._dll = _Loader(self.path, use_errno=True, use_last_error=True)
        self.untyped = Untyped()
        untyped_dll = _Loader(self.path)  # its own function objects
        # A virtual-card library is one that carries the virtual card's API.
        self.is_sim = hasattr(self._dll, "KynSimReset") if sim is None else sim
        for export in self.exports():
            for name in export.names:
                function = getattr(self._dll, name)
                function.restype = export.result.ctype
                function.argtypes = [arg.ctype for arg in export.args]
                function.__doc__ = header_doc(name)
                setattr(self, name, function)
                bare = getattr(untyped_dll, name)
                bare.restype = export.result.ctype
                if not all(arg in _PASSED_AS_IS for arg in export.args):
                    bare.argtypes = function.argtypes
                setattr(self.untyped, name, bare)

    def last_os_error(self) -> int:
        """The errno the last typed call of this thread left (on Windows the
        last error, as the matching errno), 0 for none."""
        if sys.platform == "win32":  # pragma: no cover - only on Windows
            return _WINDOWS_ERRNO.get(ctypes.get_last_error(), 0)  # type: ignore[attr-defined]
        return ctypes.get_errno()

    def exports(self) -> Tuple[Export, ...]:
        """The exports this library carries."""
        return API_EXPORTS + SIM_EXPORTS if self.is_sim else API_EXPORTS

    def __getattr__(self, name: str) -> Any:
        # Only reached for names that were not bound above.
        kind = "virtual-card library" if self.__dict__.get("is_sim") else "library"
        raise AttributeError(f"the {kind} {self.__dict__.get('path')} has no export {name}")

    def __repr__(self) -> str:
        return f"<kynvarlex.raw.Library {self.path!r}{' (virtual card)' if self.is_sim else ''}>"
