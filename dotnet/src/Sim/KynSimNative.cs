using System;
using System.Runtime.InteropServices;
using Kynvarlex.Interop;

namespace Kynvarlex.Sim.Interop
{
    /// <summary>The four flag words the virtual card's driver keeps.</summary>
    public enum KynSimFlagWord
    {
        ControllerFlags = 0,
        DoneFlags = 1,
        LimitFlags = 2,
        SlipFlags = 3,
    }

    /// <summary>The single values the virtual card's driver reports.</summary>
    public enum KynSimValue
    {
        CommandSpace = 0,
        BulkSpace = 1,
        BufferSelection = 2,
    }

    /// <summary>Where a replay is (KynSimReplayStatus).</summary>
    public enum KynSimReplayState
    {
        NoCard = -1,
        Off = 0,
        Running = 1,
        Done = 2,
        Stopped = 3,
    }

    /// <summary>The request a hook sees, before the card answers it.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct KynSimRequest
    {
        public IntPtr card;
        public uint code;
        public IntPtr input;
        public uint input_length;
        public uint output_length;
        public uint code_index;
        public uint request_index;
    }

    /// <summary>One event of the trace: a request or a pause. Before the call, input and
    /// output may point at areas of input_capacity and output_capacity bytes.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct KynSimEvent
    {
        public int kind;
        public ulong time_us;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 60)] public byte[] card;
        public uint code;
        public uint input_length;
        public uint output_length;
        public uint bytes_written;
        public int success;
        public uint pause_ms;
        public int os_error;
        public IntPtr refusal;
        public uint input_held;
        public uint output_held;
        public IntPtr input;
        public uint input_capacity;
        public IntPtr output;
        public uint output_capacity;
    }

    /// <summary>What one axis of a virtual card is wired to.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct KynSimAxisDescription
    {
        public int has_limits;
        public int reverse_limit;
        public int forward_limit;
        public int has_home;
        public int home;
        public int home_width;
        public int index_pitch;
        public int index_offset;
        public int encoder_ratio_first;
        public int encoder_ratio_second;
        public double slip;
        public int max_velocity;
        public int absolute_offset;
        public int hold_error_limit;
    }

    /// <summary>How the sixteen I/O bits of a virtual card are wired.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct KynSimIoDescription
    {
        public uint inputs_high;
        public uint inputs_low;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 16)] public int[] loopback;
    }

    /// <summary>One sample of a virtual card's record.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct KynSimSample
    {
        public ulong time_us;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 10)] public int[] motor;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 10)] public int[] encoder;
        [MarshalAs(UnmanagedType.ByValArray, SizeConst = 10)] public int[] velocity;
        public uint done;
        public uint limit;
        public uint slip;
    }

    /// <summary>void (KYN_CALL *KynSimHook)(void *context, const KynSimRequest *request)</summary>
    [UnmanagedFunctionPointer(CallingConvention.Winapi)]
    public delegate void KynSimHook(IntPtr context, ref KynSimRequest request);

    /// <summary>
    /// Every export of kynsim.h, one <c>DllImport</c> each, in the virtual card's library
    /// ("kynvarlex-sim": kynvarlex-sim.dll, libkynvarlex-sim.so.1). Calls that name a card
    /// return non-zero on success and 0 when there is no such card or an argument is out of
    /// range.
    /// </summary>
    public static class KynSimNative
    {
        public const string Library = "kynvarlex-sim";
        private const CallingConvention Winapi = CallingConvention.Winapi;

        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimCreateCard(string name);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimDestroyCard(string name);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern void KynSimReset();
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimCardExists(string name);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimCardIsOpen(string name);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimSetFlagWord(string name, KynSimFlagWord which, uint value);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimGetFlagWord(string name, KynSimFlagWord which, out uint value);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimSetPositionBlock(string name, [In] int[] block);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimGetPositionBlock(string name, [Out] int[] block);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimWriteMemory(string name, uint offset, [In] byte[] data, uint length);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimReadMemory(string name, uint offset, [Out, CType("void *")] byte[] data, uint length);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimSetRegister(string name, uint offset, uint value);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimGetRegister(string name, uint offset, out uint value);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimSetValue(string name, KynSimValue which, int value);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimGetValue(string name, KynSimValue which, out int value);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimSetDriverVersion(string name, string version);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimGetDriverVersion(string name, [Out] byte[] version);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimQueueReply(string name, [In] byte[] reply, uint length);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimQueueReplyText(string name, string text);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimClearReplies(string name);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimPendingReplies(string name);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimFailRequests(string name, uint code, int count);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimCapAcceptedCount(string name, int cap);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimCapBulkAccepted(string name, int cap);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimSetHook(string name, KynSimHook hook, [CType("void *")] IntPtr context);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimSetInterpreter(string name, int on);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimGetInterpreter(string name, out int on);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern UIntPtr KynSimReadLog(string name, [Out] byte[] text, UIntPtr size);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimRequestDirect(IntPtr handle, uint code, [In] byte[] input, uint inputLength, [Out, CType("void *")] byte[] output, uint outputLength);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern void KynSimUseVirtualClock(int on);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern ulong KynSimClockMicros();
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimClockIsVirtual();
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimScaleClock(uint thousandths);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern UIntPtr KynSimTraceLength();
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimTraceEvent(UIntPtr index, ref KynSimEvent trace);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern void KynSimTraceClear();
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern void KynSimTraceEnable(int on);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern UIntPtr KynSimTraceDescribe([Out] byte[] text, UIntPtr size);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] [return: CType("const char *")] public static extern IntPtr KynSimRequestName(uint code);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern ulong KynSimTraceDropped();
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimTraceSetCapacity(UIntPtr events, UIntPtr bytes);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimRequestDirectCounted(IntPtr handle, uint code, [In] byte[] input, uint inputLength, [Out, CType("void *")] byte[] output, uint outputLength, out uint bytesWritten);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimReplayLoad(string name, string path);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimReplayStatus(string name, [Out] byte[] text, UIntPtr size);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimGetAxisDescription(string name, int axis, out KynSimAxisDescription description);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimSetAxisDescription(string name, int axis, [In] ref KynSimAxisDescription description);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimGetIoDescription(string name, ref KynSimIoDescription description);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimSetIoDescription(string name, [In] ref KynSimIoDescription description);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern void KynSimDefaultAxisDescription(out KynSimAxisDescription description);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern void KynSimDefaultIoDescription(ref KynSimIoDescription description);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimLoadDescription(string name, string path, [Out] byte[] error, UIntPtr size);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimCreateCardFromFile(string name, string path, [Out] byte[] error, UIntPtr size);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimRecordStart(string name, ulong intervalUs, uint capacity, uint mask);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimRecordStop(string name);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimRecordClear(string name);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern UIntPtr KynSimRecordLength(string name);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern ulong KynSimRecordDropped(string name);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimRecordSample(string name, UIntPtr index, ref KynSimSample sample);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimRecordWriteCsv(string name, string path);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimCardMapStatus([Out] byte[] text, UIntPtr size);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimRecordWriteVcd(string name, string path);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern void KynSimDefaultCompareOptions([CType("KynSimCompareOptions *")] IntPtr options);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int KynSimCompareTrace(string name, string path, [CType("const KynSimCompareOptions *")] IntPtr options, [CType("KynSimCompareResult *")] IntPtr result);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern UIntPtr KynSimCompareReport(string name, int json, [Out] byte[] text, UIntPtr size);
    }
}
