using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;
using Kynvarlex.Sim.Interop;

namespace Kynvarlex.Sim
{
    /// <summary>The kind of a trace event.</summary>
    public enum TraceKind
    {
        Request = 1,
        Pause = 2,
    }

    /// <summary>One event of the trace, copied out: a driver request or a pause.</summary>
    public sealed class TraceEvent
    {
        public TraceKind Kind { get; internal set; }

        /// <summary>The clock's time when it began.</summary>
        public TimeSpan Time { get; internal set; }

        /// <summary>The card's name; "" for a pause.</summary>
        public string Card { get; internal set; }

        /// <summary>The request code (KYN_IOCTL_...).</summary>
        public uint Code { get; internal set; }

        /// <summary>The request's name, e.g. "IOCTL_SEND_COMMAND".</summary>
        public string RequestName { get; internal set; }

        /// <summary>The input bytes the trace kept.</summary>
        public byte[] Input { get; internal set; }

        /// <summary>The output bytes the card wrote, as the trace kept them.</summary>
        public byte[] Output { get; internal set; }

        public bool Success { get; internal set; }

        /// <summary>A pause's milliseconds.</summary>
        public uint PauseMs { get; internal set; }

        /// <summary>A command text or query: the input without its terminator; else null.</summary>
        public string Text { get; internal set; }

        public override string ToString() =>
            Kind == TraceKind.Pause ? $"pause {PauseMs} ms" : Text != null ? $"{RequestName} \"{Text}\"" : RequestName;
    }

    /// <summary>One sample of a card's record.</summary>
    public sealed class RecordSample
    {
        public TimeSpan Time { get; internal set; }
        public AxisValues Motor { get; internal set; }
        public AxisValues Encoder { get; internal set; }
        public AxisValues Velocity { get; internal set; }
        public Axis Done { get; internal set; }
        public Axis Limit { get; internal set; }
        public Axis Slip { get; internal set; }
    }

    /// <summary>
    /// The virtual card (kynsim.h) from .NET: cards, the clock, the trace, scripted replies and
    /// faults, card descriptions and description files, the record and replays. Every call that
    /// names a card and fails (no such card, a bad argument) throws
    /// <see cref="InvalidOperationException"/> naming the function.
    /// </summary>
    public static class KynSim
    {
        private const uint SendCommand = 0x830020C0;
        private const uint SendQuery = 0x830020C4;
        private const int TextArea = 256;

        static KynSim()
        {
            KynLibrary.Register();
        }

        private static void Check(int ok, string call, string name)
        {
            if (ok == 0) throw new InvalidOperationException($"{call}({name}) failed: no such card, or an argument out of range");
        }

        private static string Text(byte[] area, int length = -1)
        {
            int end = Array.IndexOf(area, (byte)0);
            if (length >= 0 && (end < 0 || length < end)) end = length;
            return Encoding.ASCII.GetString(area, 0, end < 0 ? area.Length : end);
        }

        // ---- cards

        /// <summary>Creates a card with defaults; false if it exists already.</summary>
        public static bool CreateCard(string name) => KynSimNative.KynSimCreateCard(name) != 0;

        public static bool DestroyCard(string name) => KynSimNative.KynSimDestroyCard(name) != 0;

        /// <summary>Destroys every card, clears the trace and sets the virtual time to 0.</summary>
        public static void Reset() => KynSimNative.KynSimReset();

        public static bool CardExists(string name) => KynSimNative.KynSimCardExists(name) != 0;

        public static bool CardIsOpen(string name) => KynSimNative.KynSimCardIsOpen(name) != 0;

        /// <summary>Creates a card from a description file (TOML); the error names the line.</summary>
        public static void CreateCardFromFile(string name, string path)
        {
            var error = new byte[TextArea];
            if (KynSimNative.KynSimCreateCardFromFile(name, path, error, (UIntPtr)error.Length) == 0)
                throw new InvalidOperationException($"KynSimCreateCardFromFile({name}, {path}): {Text(error)}");
        }

        /// <summary>Applies a description file to an existing card.</summary>
        public static void LoadDescription(string name, string path)
        {
            var error = new byte[TextArea];
            if (KynSimNative.KynSimLoadDescription(name, path, error, (UIntPtr)error.Length) == 0)
                throw new InvalidOperationException($"KynSimLoadDescription({name}, {path}): {Text(error)}");
        }

        public static KynSimAxisDescription GetAxisDescription(string name, Axis axis)
        {
            Check(KynSimNative.KynSimGetAxisDescription(name, (int)axis, out KynSimAxisDescription description), "KynSimGetAxisDescription", name);
            return description;
        }

        public static void SetAxisDescription(string name, Axis axis, KynSimAxisDescription description) =>
            Check(KynSimNative.KynSimSetAxisDescription(name, (int)axis, ref description), "KynSimSetAxisDescription", name);

        public static KynSimAxisDescription DefaultAxisDescription()
        {
            KynSimNative.KynSimDefaultAxisDescription(out KynSimAxisDescription description);
            return description;
        }

        public static KynSimIoDescription GetIoDescription(string name)
        {
            var description = new KynSimIoDescription { loopback = new int[16] };
            Check(KynSimNative.KynSimGetIoDescription(name, ref description), "KynSimGetIoDescription", name);
            return description;
        }

        public static void SetIoDescription(string name, KynSimIoDescription description) =>
            Check(KynSimNative.KynSimSetIoDescription(name, ref description), "KynSimSetIoDescription", name);

        /// <summary>Turns the card's controller off (the bare driver) or on.</summary>
        public static void SetInterpreter(string name, bool on) =>
            Check(KynSimNative.KynSimSetInterpreter(name, on ? 1 : 0), "KynSimSetInterpreter", name);

        /// <summary>The card's log of refused texts.</summary>
        public static string ReadLog(string name)
        {
            var area = new byte[65536];
            ulong length = (ulong)KynSimNative.KynSimReadLog(name, area, (UIntPtr)area.Length);
            return Text(area, (int)Math.Min(length, (ulong)area.Length));
        }

        // ---- driver state, replies and faults

        public static void SetFlagWord(string name, KynSimFlagWord which, uint value) =>
            Check(KynSimNative.KynSimSetFlagWord(name, which, value), "KynSimSetFlagWord", name);

        public static uint GetFlagWord(string name, KynSimFlagWord which)
        {
            Check(KynSimNative.KynSimGetFlagWord(name, which, out uint value), "KynSimGetFlagWord", name);
            return value;
        }

        public static void SetRegister(string name, uint offset, uint value) =>
            Check(KynSimNative.KynSimSetRegister(name, offset, value), "KynSimSetRegister", name);

        public static uint GetRegister(string name, uint offset)
        {
            Check(KynSimNative.KynSimGetRegister(name, offset, out uint value), "KynSimGetRegister", name);
            return value;
        }

        public static void SetValue(string name, KynSimValue which, int value) =>
            Check(KynSimNative.KynSimSetValue(name, which, value), "KynSimSetValue", name);

        /// <summary>Queues a scripted reply, answered before the controller's.</summary>
        public static void QueueReply(string name, string text) =>
            Check(KynSimNative.KynSimQueueReplyText(name, text), "KynSimQueueReplyText", name);

        /// <summary>Makes the next <paramref name="count"/> requests of a code fail
        /// (<see cref="Always"/> for all, 0 to stop).</summary>
        public static void FailRequests(string name, uint code, int count) =>
            Check(KynSimNative.KynSimFailRequests(name, code, count), "KynSimFailRequests", name);

        /// <summary>KYN_SIM_ALWAYS: every later request of the code.</summary>
        public const int Always = -1;

        /// <summary>Makes the driver take at most cap characters of each text (-1: no cap).</summary>
        public static void CapAcceptedCount(string name, int cap) =>
            Check(KynSimNative.KynSimCapAcceptedCount(name, cap), "KynSimCapAcceptedCount", name);

        // ---- clock

        /// <summary>True switches to the virtual clock: every pause advances it at once, and
        /// awaited waits share it (see docs/dotnet.md).</summary>
        public static void UseVirtualClock(bool on) => KynSimNative.KynSimUseVirtualClock(on ? 1 : 0);

        public static bool IsClockVirtual => KynSimNative.KynSimClockIsVirtual() != 0;

        /// <summary>The clock's time (virtual: from 0, by pauses only).</summary>
        public static TimeSpan Clock => TimeSpan.FromTicks((long)KynSimNative.KynSimClockMicros() * 10);

        public static ulong ClockMicros => KynSimNative.KynSimClockMicros();

        // ---- trace

        public static void TraceClear() => KynSimNative.KynSimTraceClear();

        public static void TraceEnable(bool on) => KynSimNative.KynSimTraceEnable(on ? 1 : 0);

        public static int TraceLength => (int)(ulong)KynSimNative.KynSimTraceLength();

        public static string RequestName(uint code) => Marshal.PtrToStringAnsi(KynSimNative.KynSimRequestName(code)) ?? "";

        /// <summary>Every event of the trace, oldest first.</summary>
        public static IReadOnlyList<TraceEvent> Trace()
        {
            int length = TraceLength;
            var events = new List<TraceEvent>(length);
            for (int i = 0; i < length; i++) events.Add(TraceAt(i));
            return events;
        }

        /// <summary>One event of the trace.</summary>
        public static TraceEvent TraceAt(int index)
        {
            const int Capacity = 512;
            IntPtr input = Marshal.AllocHGlobal(Capacity);
            IntPtr output = Marshal.AllocHGlobal(Capacity);
            try
            {
                var raw = new KynSimEvent
                {
                    card = new byte[60], input = input, input_capacity = Capacity, output = output, output_capacity = Capacity,
                };
                if (KynSimNative.KynSimTraceEvent((UIntPtr)index, ref raw) == 0)
                    throw new ArgumentOutOfRangeException(nameof(index), $"the trace holds {TraceLength} events");
                return Convert(raw, input, output, Capacity);
            }
            finally
            {
                Marshal.FreeHGlobal(input);
                Marshal.FreeHGlobal(output);
            }
        }

        private static TraceEvent Convert(KynSimEvent raw, IntPtr input, IntPtr output, uint capacity)
        {
            var inputBytes = new byte[Math.Min(raw.input_held, capacity)];
            Marshal.Copy(input, inputBytes, 0, inputBytes.Length);
            var outputBytes = new byte[Math.Min(raw.output_held, capacity)];
            Marshal.Copy(output, outputBytes, 0, outputBytes.Length);
            bool isText = raw.kind == (int)TraceKind.Request && (raw.code == SendCommand || raw.code == SendQuery);
            return new TraceEvent
            {
                Kind = (TraceKind)raw.kind,
                Time = TimeSpan.FromTicks((long)raw.time_us * 10),
                Card = Text(raw.card),
                Code = raw.code,
                RequestName = raw.kind == (int)TraceKind.Request ? RequestName(raw.code) : "",
                Input = inputBytes,
                Output = outputBytes,
                Success = raw.success != 0,
                PauseMs = raw.pause_ms,
                Text = isText ? Text(inputBytes) : null,
            };
        }

        /// <summary>The trace as lines for people (KynSimTraceDescribe).</summary>
        public static string TraceDescribe()
        {
            ulong size = (ulong)KynSimNative.KynSimTraceDescribe(null, UIntPtr.Zero);
            var area = new byte[size + 1];
            KynSimNative.KynSimTraceDescribe(area, (UIntPtr)area.Length);
            return Text(area);
        }

        // ---- record

        /// <summary>Starts recording a sample every interval of the clock, of the masked axes.</summary>
        public static void RecordStart(string name, TimeSpan interval, int capacity = 100000, Axis mask = Axis.All) =>
            Check(KynSimNative.KynSimRecordStart(name, (ulong)(interval.Ticks / 10), (uint)capacity, (uint)mask), "KynSimRecordStart", name);

        public static void RecordStop(string name) => Check(KynSimNative.KynSimRecordStop(name), "KynSimRecordStop", name);

        public static void RecordClear(string name) => Check(KynSimNative.KynSimRecordClear(name), "KynSimRecordClear", name);

        public static int RecordLength(string name) => (int)(ulong)KynSimNative.KynSimRecordLength(name);

        /// <summary>Every sample recorded so far.</summary>
        public static IReadOnlyList<RecordSample> Record(string name)
        {
            int length = RecordLength(name);
            var samples = new List<RecordSample>(length);
            for (int i = 0; i < length; i++)
            {
                var raw = new KynSimSample { motor = new int[10], encoder = new int[10], velocity = new int[10] };
                Check(KynSimNative.KynSimRecordSample(name, (UIntPtr)i, ref raw), "KynSimRecordSample", name);
                samples.Add(new RecordSample
                {
                    Time = TimeSpan.FromTicks((long)raw.time_us * 10),
                    Motor = new AxisValues(Axis.All, raw.motor),
                    Encoder = new AxisValues(Axis.All, raw.encoder),
                    Velocity = new AxisValues(Axis.All, raw.velocity),
                    Done = (Axis)raw.done,
                    Limit = (Axis)raw.limit,
                    Slip = (Axis)raw.slip,
                });
            }
            return samples;
        }

        public static void RecordWriteCsv(string name, string path) =>
            Check(KynSimNative.KynSimRecordWriteCsv(name, path), "KynSimRecordWriteCsv", name);

        // ---- replay

        /// <summary>Loads a trace file onto a card as its script.</summary>
        public static void ReplayLoad(string name, string path)
        {
            if (KynSimNative.KynSimReplayLoad(name, path) == 0)
                throw new InvalidOperationException($"KynSimReplayLoad({name}, {path}): {ReplayStatus(name)}");
        }

        /// <summary>The replay's state (<see cref="KynSimReplayState"/>; -1 for no such card).</summary>
        public static KynSimReplayState ReplayState(string name) =>
            (KynSimReplayState)KynSimNative.KynSimReplayStatus(name, null, UIntPtr.Zero);

        /// <summary>The replay's state text: how far it came, or where it stopped and why.</summary>
        public static string ReplayStatus(string name)
        {
            var area = new byte[1024];
            KynSimNative.KynSimReplayStatus(name, area, (UIntPtr)area.Length);
            return Text(area);
        }
    }
}
