using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using Kynvarlex.Interop;

namespace Kynvarlex
{
    /// <summary>
    /// An opened controller. Each method is one export (or a choice between the forms of one
    /// family): the arguments go through unchanged, so the library checks them in its own
    /// order, and a result other than success throws the <see cref="KynException"/> subclass
    /// of its code, naming the C function. Readers return values; masked reads return
    /// <see cref="AxisValues"/> holding exactly the masked axes. Time-outs are
    /// <see cref="TimeSpan"/>s, passed to the C functions as whole milliseconds.
    /// </summary>
    /// <remarks>
    /// The card owns its handle (a <see cref="KynSafeHandle"/>): <see cref="Dispose"/> closes
    /// it once, a card never disposed is closed by its finaliser, and every call after
    /// <see cref="Dispose"/> throws <see cref="ObjectDisposedException"/>. Calls from several
    /// threads reach the driver unordered, as the C functions do; do not dispose a card
    /// while another thread is calling it.
    /// </remarks>
    public sealed partial class KynCard : IDisposable
    {
        private const int ReplySize = 128;
        private const int DriverVersionSize = 80;
        private readonly KynSafeHandle safeHandle;
        private readonly bool sim;

        static KynCard()
        {
            KynLibrary.Register();
        }

        /// <summary>
        /// Opens the device <c>\\.\name</c> (GetKynHandle) through the production library, or
        /// through the virtual card's library when <paramref name="sim"/> is true (null: as
        /// KYNVARLEX_SIM says). There every name beginning with "sim" is a virtual card.
        /// </summary>
        /// <exception cref="KynOpenException">The device did not open.</exception>
        public KynCard(string name = "Kyn0", bool? sim = null)
        {
            if (name == null) throw new ArgumentNullException(nameof(name));
            Name = name;
            this.sim = sim ?? KynLibrary.SimByDefault;
            IntPtr handle = Api.GetKynHandle(this.sim, name);
            // The virtual card's library reports no system error for a virtual card it
            // refuses (open already), so only a name that reached the system has one.
            bool virtualName = this.sim && name.StartsWith("sim", StringComparison.Ordinal);
            int systemError = virtualName ? 0 : Marshal.GetLastWin32Error();
            if (handle == IntPtr.Zero)
            {
                string hint = !this.sim && name.StartsWith("sim", StringComparison.Ordinal)
                    ? "; virtual cards need the virtual card's library (sim: true, or KYNVARLEX_SIM=1)"
                    : "";
                throw new KynOpenException("GetKynHandle",
                    $"the device \\\\.\\{name} did not open: {KynOpenException.Reason(systemError)} " +
                    $"with {KynLibrary.FileName(this.sim)}{hint}", systemError);
            }
            safeHandle = new KynSafeHandle(handle, this.sim);
        }

        /// <summary>The device name the card was opened with.</summary>
        public string Name { get; }

        /// <summary>True when the card was opened through the virtual card's library.</summary>
        public bool IsSimulated => sim;

        /// <summary>The handle, for the raw <see cref="KynNative"/> functions.</summary>
        public KynSafeHandle Handle => safeHandle;

        /// <summary>True once <see cref="Dispose"/> has run.</summary>
        public bool IsDisposed => safeHandle.IsClosed;

        /// <summary>Closes the handle (CloseKynHandle). A second Dispose does nothing.</summary>
        public void Dispose()
        {
            safeHandle.Dispose();
        }

        public override string ToString() => $"KynCard {Name} ({(IsDisposed ? "closed" : "open")})";

        // The raw handle for one call; a disposed card refuses.
        private IntPtr H
        {
            get
            {
                if (safeHandle.IsClosed) throw new ObjectDisposedException(nameof(KynCard), $"the card {Name} is closed");
                return safeHandle.DangerousGetHandle();
            }
        }

        private void Check(KynResult code, string call)
        {
            if (code != KynResult.Success) throw Failure(code, call);
        }

        internal KynException Failure(KynResult code, string call) => KynException.For(call, code, ResultText(code, sim));

        /// <summary>The library's sentence for a result code (KynResultText).</summary>
        public static string ResultText(KynResult code, bool sim = false) =>
            Marshal.PtrToStringAnsi(Api.KynResultText(sim, (int)code)) ?? "";

        /// <summary>The library's identification text (GetKynDllVersion).</summary>
        public static string LibraryVersion(bool sim = false)
        {
            var area = new byte[64];
            Api.GetKynDllVersion(sim, area, area.Length);
            return Text(area);
        }

        /// <summary>Pauses the calling thread (KynWait; at most an hour).</summary>
        public static void Wait(TimeSpan pause, bool sim = false)
        {
            double ms = Math.Ceiling(pause.TotalMilliseconds);
            if (ms < 0 || ms > uint.MaxValue) throw new ArgumentOutOfRangeException(nameof(pause));
            KynResult code = Api.KynWait(sim, (uint)ms);
            if (code != KynResult.Success) throw KynException.For("KynWait", code, ResultText(code, sim));
        }

        /// <summary>A time-out as the C functions take it: whole milliseconds, rounded up;
        /// <see cref="Timeout.InfiniteTimeSpan"/> is the longest, about 24.8 days.</summary>
        internal static int Milliseconds(TimeSpan timeout)
        {
            if (timeout == Timeout.InfiniteTimeSpan) return int.MaxValue;
            double ms = Math.Ceiling(timeout.TotalMilliseconds);
            if (ms > int.MaxValue || ms < int.MinValue)
                throw new ArgumentOutOfRangeException(nameof(timeout), "a time-out is at most int.MaxValue milliseconds");
            return (int)ms;
        }

        private static string Text(byte[] area)
        {
            int length = Array.IndexOf(area, (byte)0);
            return Encoding.ASCII.GetString(area, 0, length < 0 ? area.Length : length);
        }

        // ---- transport and identification

        /// <summary>Sends one command text (SendKynTextCommand).</summary>
        public void Send(string text) => Check(Api.SendKynTextCommand(sim, H, text), "SendKynTextCommand");

        /// <summary>Sends a query and returns the reply text (SendKynQueryCommand).</summary>
        public string Query(string text)
        {
            var reply = new byte[ReplySize];
            Check(Api.SendKynQueryCommand(sim, H, text, reply), "SendKynQueryCommand");
            return Text(reply);
        }

        /// <summary>The controller's description (GetKynControllerDescription).</summary>
        public string Description
        {
            get
            {
                var reply = new byte[ReplySize];
                Check(Api.GetKynControllerDescription(sim, H, reply), "GetKynControllerDescription");
                return Text(reply);
            }
        }

        /// <summary>The driver's version text (GetKynDriverVersion).</summary>
        public string DriverVersion
        {
            get
            {
                var area = new byte[DriverVersionSize];
                if (Api.GetKynDriverVersion(sim, H, area) == 0)
                    throw new KynCommandFailedException("GetKynDriverVersion", "the driver version request failed");
                return Text(area);
            }
        }

        // ---- single-axis motion

        /// <summary>Moves one axis to a position (MoveKynAxisAbs); with a time-out, waits for its
        /// done flag (MoveKynAxisAbsWait; on a time-out the axis goes on moving).</summary>
        public void MoveTo(Axis axis, int position, TimeSpan? timeout = null)
        {
            if (timeout == null) Check(Api.MoveKynAxisAbs(sim, H, (int)axis, position), "MoveKynAxisAbs");
            else Check(Api.MoveKynAxisAbsWait(sim, H, (int)axis, position, Milliseconds(timeout.Value)), "MoveKynAxisAbsWait");
        }

        /// <summary>Moves one axis by a distance (MoveKynAxisRel, MoveKynAxisRelWait).</summary>
        public void MoveBy(Axis axis, int distance, TimeSpan? timeout = null)
        {
            if (timeout == null) Check(Api.MoveKynAxisRel(sim, H, (int)axis, distance), "MoveKynAxisRel");
            else Check(Api.MoveKynAxisRelWait(sim, H, (int)axis, distance, Milliseconds(timeout.Value)), "MoveKynAxisRelWait");
        }

        /// <summary>Jogs at a whole velocity (MoveKynAxisIndefinite).</summary>
        public void Jog(Axis axis, int velocity) => Check(Api.MoveKynAxisIndefinite(sim, H, (int)axis, velocity), "MoveKynAxisIndefinite");

        /// <summary>Jogs at a velocity with a fraction (MoveKynAxisFractional).</summary>
        public void Jog(Axis axis, double velocity) => Check(Api.MoveKynAxisFractional(sim, H, (int)axis, velocity), "MoveKynAxisFractional");

        /// <summary>One step forward, or in reverse (MoveKynAxisOneStep).</summary>
        public void Step(Axis axis, bool reverse = false) => Check(Api.MoveKynAxisOneStep(sim, H, (int)axis, reverse ? 1 : 0), "MoveKynAxisOneStep");

        /// <summary>Stops one axis (StopKynAxis).</summary>
        public void Stop(Axis axis) => Check(Api.StopKynAxis(sim, H, (int)axis), "StopKynAxis");

        /// <summary>Stops every axis (StopAllKynAxes).</summary>
        public void StopAll() => Check(Api.StopAllKynAxes(sim, H), "StopAllKynAxes");

        /// <summary>Emergency stop, confirmed by the card (KillAllKynMotion; up to about 5 s).</summary>
        public void KillAllMotion() => Check(Api.KillAllKynMotion(sim, H), "KillAllKynMotion");

        /// <summary>Resets the controller, confirmed by the card (ResetKynController).</summary>
        public void Reset() => Check(Api.ResetKynController(sim, H), "ResetKynController");

        // ---- multi-axis motion

        /// <summary>
        /// Moves the axes of a mask with one text: ten values in axis order, of which only the
        /// masked ones are read. The options choose the form; with a time-out, waits until
        /// every axis of the mask is done.
        /// </summary>
        public void Move(Axis mask, int[] values, MoveOptions options = MoveOptions.None, TimeSpan? timeout = null)
        {
            int[] checkedValues = TenValues(values);
            string call = MultiAxisName(options, timeout != null);
            Check(MultiAxis(options, timeout, mask, checkedValues), call);
        }

        /// <summary>Moves several axes: <c>{ [Axis.X] = 100, [Axis.Z] = 300 }</c>.</summary>
        public void Move(IReadOnlyDictionary<Axis, int> targets, MoveOptions options = MoveOptions.None, TimeSpan? timeout = null)
        {
            Axis mask = MaskOf(targets, out int[] values);
            Move(mask, values, options, timeout);
        }

        internal static string MultiAxisName(MoveOptions options, bool wait) =>
            "MoveKyn" + ((options & MoveOptions.Linear) != 0 ? "Linear" : "Independent") +
            ((options & MoveOptions.Relative) != 0 ? "Rel" : "Abs") + ((options & MoveOptions.Mt) != 0 ? "Mt" : "") +
            (wait ? "Wait" : "");

        private KynResult MultiAxis(MoveOptions options, TimeSpan? timeout, Axis mask, int[] v)
        {
            IntPtr h = H;
            uint m = (uint)mask;
            if (timeout == null)
            {
                switch (options & (MoveOptions.Relative | MoveOptions.Linear | MoveOptions.Mt))
                {
                    case MoveOptions.None: return Api.MoveKynIndependentAbs(sim, h, m, v);
                    case MoveOptions.Relative: return Api.MoveKynIndependentRel(sim, h, m, v);
                    case MoveOptions.Linear: return Api.MoveKynLinearAbs(sim, h, m, v);
                    case MoveOptions.Linear | MoveOptions.Relative: return Api.MoveKynLinearRel(sim, h, m, v);
                    case MoveOptions.Mt: return Api.MoveKynIndependentAbsMt(sim, h, m, v);
                    case MoveOptions.Mt | MoveOptions.Relative: return Api.MoveKynIndependentRelMt(sim, h, m, v);
                    case MoveOptions.Mt | MoveOptions.Linear: return Api.MoveKynLinearAbsMt(sim, h, m, v);
                    default: return Api.MoveKynLinearRelMt(sim, h, m, v);
                }
            }
            int t = Milliseconds(timeout.Value);
            switch (options & (MoveOptions.Relative | MoveOptions.Linear | MoveOptions.Mt))
            {
                case MoveOptions.None: return Api.MoveKynIndependentAbsWait(sim, h, m, v, t);
                case MoveOptions.Relative: return Api.MoveKynIndependentRelWait(sim, h, m, v, t);
                case MoveOptions.Linear: return Api.MoveKynLinearAbsWait(sim, h, m, v, t);
                case MoveOptions.Linear | MoveOptions.Relative: return Api.MoveKynLinearRelWait(sim, h, m, v, t);
                case MoveOptions.Mt: return Api.MoveKynIndependentAbsMtWait(sim, h, m, v, t);
                case MoveOptions.Mt | MoveOptions.Relative: return Api.MoveKynIndependentRelMtWait(sim, h, m, v, t);
                case MoveOptions.Mt | MoveOptions.Linear: return Api.MoveKynLinearAbsMtWait(sim, h, m, v, t);
                default: return Api.MoveKynLinearRelMtWait(sim, h, m, v, t);
            }
        }

        internal static int[] TenValues(int[] values)
        {
            if (values == null) throw new ArgumentNullException(nameof(values));
            if (values.Length != Axes.Count)
                throw new ArgumentException($"an axis array holds {Axes.Count} values, X to K; this one holds {values.Length}", nameof(values));
            return values;
        }

        internal static Axis MaskOf(IReadOnlyDictionary<Axis, int> targets, out int[] values)
        {
            if (targets == null) throw new ArgumentNullException(nameof(targets));
            values = new int[Axes.Count];
            Axis mask = Axis.None;
            foreach (var pair in targets)
            {
                if (!Axes.IsSingle(pair.Key)) throw new ArgumentException($"{pair.Key} is not one axis", nameof(targets));
                mask |= pair.Key;
                values[Axes.IndexOf(pair.Key)] = pair.Value;
            }
            return mask;
        }

        // ---- homing and limits

        /// <summary>Jogs to the forward (or reverse) limit and polls until it is reached
        /// (FindKynAxisFwdLimit, FindKynAxisRevLimit; "ST" and a time-out otherwise).</summary>
        public void FindLimit(Axis axis, int velocity, TimeSpan timeout, bool reverse = false)
        {
            int t = Milliseconds(timeout);
            if (reverse) Check(Api.FindKynAxisRevLimit(sim, H, (int)axis, velocity, t), "FindKynAxisRevLimit");
            else Check(Api.FindKynAxisFwdLimit(sim, H, (int)axis, velocity, t), "FindKynAxisFwdLimit");
        }

        /// <summary>Homes one axis (HomeKynAxis{Fwd,Rev}Use{Encoder,Switch}); with a time-out,
        /// waits for it (the Wait forms; "ST" and a time-out otherwise).</summary>
        public void Home(Axis axis, int position = 0, HomeOptions options = HomeOptions.None, TimeSpan? timeout = null)
        {
            string call = HomeName(options, timeout != null);
            IntPtr h = H;
            int a = (int)axis;
            KynResult code;
            if (timeout == null)
            {
                switch (options & (HomeOptions.Reverse | HomeOptions.Switch))
                {
                    case HomeOptions.None: code = Api.HomeKynAxisFwdUseEncoder(sim, h, a, position); break;
                    case HomeOptions.Switch: code = Api.HomeKynAxisFwdUseSwitch(sim, h, a, position); break;
                    case HomeOptions.Reverse: code = Api.HomeKynAxisRevUseEncoder(sim, h, a, position); break;
                    default: code = Api.HomeKynAxisRevUseSwitch(sim, h, a, position); break;
                }
            }
            else
            {
                int t = Milliseconds(timeout.Value);
                switch (options & (HomeOptions.Reverse | HomeOptions.Switch))
                {
                    case HomeOptions.None: code = Api.HomeKynAxisFwdUseEncoderWait(sim, h, a, position, t); break;
                    case HomeOptions.Switch: code = Api.HomeKynAxisFwdUseSwitchWait(sim, h, a, position, t); break;
                    case HomeOptions.Reverse: code = Api.HomeKynAxisRevUseEncoderWait(sim, h, a, position, t); break;
                    default: code = Api.HomeKynAxisRevUseSwitchWait(sim, h, a, position, t); break;
                }
            }
            Check(code, call);
        }

        internal static string HomeName(HomeOptions options, bool wait) =>
            "HomeKynAxis" + ((options & HomeOptions.Reverse) != 0 ? "Rev" : "Fwd") + "Use" +
            ((options & HomeOptions.Switch) != 0 ? "Switch" : "Encoder") + (wait ? "Wait" : "");

        /// <summary>Sets the home switch's active level (DefineKynHomeAsSwitchClosed/Open).</summary>
        public void DefineHomeSwitch(Axis axis, bool closed = true)
        {
            if (closed) Check(Api.DefineKynHomeAsSwitchClosed(sim, H, (int)axis), "DefineKynHomeAsSwitchClosed");
            else Check(Api.DefineKynHomeAsSwitchOpen(sim, H, (int)axis), "DefineKynHomeAsSwitchOpen");
        }

        public void SetOvertravelDetect(Axis axis, bool on) => Check(Api.SetKynAxisOvertravelDetect(sim, H, (int)axis, on ? 1 : 0), "SetKynAxisOvertravelDetect");

        public void ConfigureLimitInput(Axis axis, bool high) => Check(Api.ConfigureKynAxisLimitInput(sim, H, (int)axis, high ? 1 : 0), "ConfigureKynAxisLimitInput");

        public void SetSoftLimits(Axis axis, bool on) => Check(Api.SetKynSoftLimitsMode(sim, H, (int)axis, on ? 1 : 0), "SetKynSoftLimitsMode");

        // ---- positions

        public int MotorPosition(Axis axis)
        {
            Check(Api.GetKynAxisMotorPosition(sim, H, (int)axis, out int value), "GetKynAxisMotorPosition");
            return value;
        }

        public int EncoderPosition(Axis axis)
        {
            Check(Api.GetKynAxisEncoderPosition(sim, H, (int)axis, out int value), "GetKynAxisEncoderPosition");
            return value;
        }

        public int AbsoluteEncoderPosition(Axis axis)
        {
            Check(Api.GetKynAxisAbsoluteEncoderPosition(sim, H, (int)axis, out int value), "GetKynAxisAbsoluteEncoderPosition");
            return value;
        }

        /// <summary>Motor positions of the masked axes (GetSelectedKynMotorPositions), or of all
        /// ten (GetMotorPositions).</summary>
        public AxisValues MotorPositions(Axis mask = Axis.All)
        {
            var values = new int[Axes.Count];
            if (mask == Axis.All) Check(Api.GetMotorPositions(sim, H, values), "GetMotorPositions");
            else Check(Api.GetSelectedKynMotorPositions(sim, H, (uint)mask, values), "GetSelectedKynMotorPositions");
            return new AxisValues(mask, values);
        }

        public AxisValues EncoderPositions(Axis mask = Axis.All)
        {
            var values = new int[Axes.Count];
            if (mask == Axis.All) Check(Api.GetEncoderPositions(sim, H, values), "GetEncoderPositions");
            else Check(Api.GetSelectedKynEncoderPositions(sim, H, (uint)mask, values), "GetSelectedKynEncoderPositions");
            return new AxisValues(mask, values);
        }

        public AxisValues AbsoluteEncoderPositions()
        {
            var values = new int[Axes.Count];
            Check(Api.GetAbsoluteEncoderPositions(sim, H, values), "GetAbsoluteEncoderPositions");
            return new AxisValues(Axis.All, values);
        }

        /// <summary>Motor and encoder positions of all axes from one request (GetPositionData).</summary>
        public (AxisValues Motor, AxisValues Encoder) PositionData()
        {
            var pairs = new int[2 * Axes.Count];
            Check(Api.GetPositionData(sim, H, pairs), "GetPositionData");
            var motor = new int[Axes.Count];
            var encoder = new int[Axes.Count];
            for (int i = 0; i < Axes.Count; i++)
            {
                motor[i] = pairs[2 * i];
                encoder[i] = pairs[2 * i + 1];
            }
            return (new AxisValues(Axis.All, motor), new AxisValues(Axis.All, encoder));
        }

        public void SetPosition(Axis axis, int position) => Check(Api.SetKynAxisPosition(sim, H, (int)axis, position), "SetKynAxisPosition");

        // ---- velocity, acceleration and ramps

        public int Velocity(Axis axis)
        {
            Check(Api.GetKynAxisVelocity(sim, H, (int)axis, out int value), "GetKynAxisVelocity");
            return value;
        }

        public AxisValues Velocities(Axis mask = Axis.All)
        {
            var values = new int[Axes.Count];
            Check(Api.GetSelectedKynVelocities(sim, H, (uint)mask, values), "GetSelectedKynVelocities");
            return new AxisValues(mask, values);
        }

        public int Acceleration(Axis axis)
        {
            Check(Api.GetKynAxisAcceleration(sim, H, (int)axis, out int value), "GetKynAxisAcceleration");
            return value;
        }

        public AxisValues Accelerations(Axis mask = Axis.All)
        {
            var values = new int[Axes.Count];
            Check(Api.GetSelectedKynAccelerations(sim, H, (uint)mask, values), "GetSelectedKynAccelerations");
            return new AxisValues(mask, values);
        }

        public void SetVelocity(Axis axis, int velocity) => Check(Api.SetKynAxisVelocity(sim, H, (int)axis, velocity), "SetKynAxisVelocity");

        public void SetBaseVelocity(Axis axis, int velocity) => Check(Api.SetKynAxisBaseVelocity(sim, H, (int)axis, velocity), "SetKynAxisBaseVelocity");

        public void SetAcceleration(Axis axis, int acceleration) => Check(Api.SetKynAxisAcceleration(sim, H, (int)axis, acceleration), "SetKynAxisAcceleration");

        public void CosineRamp(Axis axis) => Check(Api.SelectKynCosineRamp(sim, H, (int)axis), "SelectKynCosineRamp");

        public void LinearRamp(Axis axis) => Check(Api.SelectKynLinearRamp(sim, H, (int)axis), "SelectKynLinearRamp");

        public void ParabolicRamp(Axis axis, int factor) => Check(Api.SelectKynParabolicRamp(sim, H, (int)axis, factor), "SelectKynParabolicRamp");

        public void SCurveRamp(Axis axis, int factor) => Check(Api.SelectKynSCurveRamp(sim, H, (int)axis, factor), "SelectKynSCurveRamp");

        // ---- flags and sensors

        /// <summary>The done flags of every axis (GetAllKynDoneFlags).</summary>
        public Axis DoneFlags
        {
            get
            {
                Check(Api.GetAllKynDoneFlags(sim, H, out uint word), "GetAllKynDoneFlags");
                return (Axis)(word & (uint)Axis.All);
            }
        }

        /// <summary>The limit flags of every axis (GetAllKynLimitFlags).</summary>
        public Axis LimitFlags
        {
            get
            {
                Api.GetAllKynLimitFlags(sim, H, out uint word);
                return (Axis)(word & (uint)Axis.All);
            }
        }

        public Axis SlipFlags
        {
            get
            {
                Check(Api.GetAllKynSlipFlags(sim, H, out uint word), "GetAllKynSlipFlags");
                return (Axis)(word & (uint)Axis.All);
            }
        }

        /// <summary>The controller flags word, uninterpreted (GetKynControllerFlags).</summary>
        public uint ControllerFlags
        {
            get
            {
                Check(Api.GetKynControllerFlags(sim, H, out uint word), "GetKynControllerFlags");
                return word;
            }
        }

        public void ClearDoneFlags(Axis mask = Axis.All) => Check(Api.ClrKynDoneFlags(sim, H, (uint)mask), "ClrKynDoneFlags");

        public void ClearLimitFlags(Axis mask = Axis.All) => Check(Api.ClrKynLimitFlags(sim, H, (uint)mask), "ClrKynLimitFlags");

        public void ClearSlipFlags(Axis mask = Axis.All) => Check(Api.ClrKynSlipFlags(sim, H, (uint)mask), "ClrKynSlipFlags");

        public void ClearControllerFlags(uint mask) => Check(Api.ClrKynControllerFlags(sim, H, mask), "ClrKynControllerFlags");

        public bool IsDone(Axis axis)
        {
            Check(Api.GetKynAxisDoneFlag(sim, H, (int)axis, out int flag), "GetKynAxisDoneFlag");
            return flag != 0;
        }

        public bool IsAtLimit(Axis axis)
        {
            Check(Api.GetKynAxisLimitFlag(sim, H, (int)axis, out int flag), "GetKynAxisLimitFlag");
            return flag != 0;
        }

        public bool HasSlipped(Axis axis)
        {
            Check(Api.GetKynAxisSlipFlag(sim, H, (int)axis, out int flag), "GetKynAxisSlipFlag");
            return flag != 0;
        }

        /// <summary>The axis's composite status word (GetKynAxisFlags).</summary>
        public uint AxisFlags(Axis axis)
        {
            Check(Api.GetKynAxisFlags(sim, H, (int)axis, out uint word), "GetKynAxisFlags");
            return word;
        }

        public uint EncoderFlags(Axis axis)
        {
            Check(Api.GetKynEncoderFlags(sim, H, (int)axis, out uint word), "GetKynEncoderFlags");
            return word;
        }

        /// <summary>The limit sensors word (GetKynLimitSensors).</summary>
        public uint LimitSensors
        {
            get
            {
                Check(Api.GetKynLimitSensors(sim, H, out uint word), "GetKynLimitSensors");
                return word;
            }
        }

        /// <summary>The home sensors, one bit per axis (GetKynHomeSensors).</summary>
        public Axis HomeSensors
        {
            get
            {
                Check(Api.GetKynHomeSensors(sim, H, out uint word), "GetKynHomeSensors");
                return (Axis)(word & (uint)Axis.All);
            }
        }

        // ---- encoder and hold

        public void EnableSlipDetection(Axis axis) => Check(Api.EnableKynSlipDetection(sim, H, (int)axis), "EnableKynSlipDetection");

        public void SetPidEnable(Axis axis, bool on) => Check(Api.SetKynAxisPidEnable(sim, H, (int)axis, on ? 1 : 0), "SetKynAxisPidEnable");

        public void SetEncoderHoldMode(Axis axis, bool on) => Check(Api.SetKynEncoderHoldMode(sim, H, (int)axis, on ? 1 : 0), "SetKynEncoderHoldMode");

        public void SetEncoderRatio(Axis axis, int first, int second) => Check(Api.SetKynEncoderRatio(sim, H, (int)axis, first, second), "SetKynEncoderRatio");

        public void SetHoldDeadBand(Axis axis, int deadBand) => Check(Api.SetKynHoldDeadBand(sim, H, (int)axis, deadBand), "SetKynHoldDeadBand");

        public void SetSlipTolerance(Axis axis, int tolerance) => Check(Api.SetKynEncoderSlipTolerance(sim, H, (int)axis, tolerance), "SetKynEncoderSlipTolerance");

        public void SetHoldGain(Axis axis, int gain) => Check(Api.SetKynHoldGain(sim, H, (int)axis, gain), "SetKynHoldGain");

        public void SetHoldVelocity(Axis axis, int velocity) => Check(Api.SetKynHoldVelocity(sim, H, (int)axis, velocity), "SetKynHoldVelocity");

        // ---- I/O bits and auxiliary outputs

        public uint IoConfig
        {
            get
            {
                Check(Api.GetKynIOBitConfig(sim, H, out uint word), "GetKynIOBitConfig");
                return word;
            }
        }

        public void ConfigureIo(int config) => Check(Api.ConfigureAllKynIOBits(sim, H, config), "ConfigureAllKynIOBits");

        public uint IoBits
        {
            get
            {
                Check(Api.GetAllKynIOBits(sim, H, out uint word), "GetAllKynIOBits");
                return word;
            }
        }

        public void SetIoBits(int bits) => Check(Api.SetAllKynIOBits(sim, H, bits), "SetAllKynIOBits");

        public bool IoBit(int index)
        {
            Check(Api.GetKynIOBit(sim, H, index, out int level), "GetKynIOBit");
            return level != 0;
        }

        public void SetIoBit(int index, bool level) => Check(Api.SetKynIOBit(sim, H, index, level ? 1 : 0), "SetKynIOBit");

        public void SetAuxAutoMode(Axis axis, bool on) => Check(Api.EnableKynAxisAuxOutAutoMode(sim, H, (int)axis, on ? 1 : 0), "EnableKynAxisAuxOutAutoMode");

        public void SetAuxSettleTime(Axis axis, int settleTime) => Check(Api.SetKynAxisAuxOutSettleTime(sim, H, (int)axis, settleTime), "SetKynAxisAuxOutSettleTime");

        public void SetAuxOut(Axis axis, bool level) => Check(Api.SetKynAxisAuxOutBit(sim, H, (int)axis, level ? 1 : 0), "SetKynAxisAuxOutBit");

        public void SetAuxOuts(Axis mask, bool level) => Check(Api.SetSelectedKynAuxOutBits(sim, H, (uint)mask, level ? 1 : 0), "SetSelectedKynAuxOutBits");

        // ---- bulk streaming

        /// <summary>Free space of the controller's command queue (GetCmdBufferFree).</summary>
        public int CommandBufferFree => Api.GetCmdBufferFree(sim, H);

        /// <summary>0 for the ordinary command buffer, 1 for the bulk buffer.</summary>
        public int BufferSelection
        {
            get
            {
                Check(Api.KYN_GetCommandBufferSelection(sim, H, out int mode), "KYN_GetCommandBufferSelection");
                return mode;
            }
        }

        public void SelectBuffer(int mode, int size = 0) => Check(Api.KYN_SetCommandBuffer(sim, H, mode, size), "KYN_SetCommandBuffer");

        /// <summary>Sends one bulk block (KYN_BigBufferSendBlock); returns the bytes the driver took.</summary>
        public int SendBlock(byte[] block)
        {
            if (block == null) throw new ArgumentNullException(nameof(block));
            Check(Api.KYN_BigBufferSendBlock(sim, H, block, block.Length, out int accepted), "KYN_BigBufferSendBlock");
            return accepted;
        }

        public int BulkFreeSpace
        {
            get
            {
                Check(Api.KYN_GetBigBufferFreeSpace(sim, H, out int space), "KYN_GetBigBufferFreeSpace");
                return space;
            }
        }

        public void FlushBulk() => Check(Api.KYN_FlushBigBuffer(sim, H), "KYN_FlushBigBuffer");
    }
}
