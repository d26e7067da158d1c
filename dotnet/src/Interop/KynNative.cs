using System;
using System.Runtime.InteropServices;

namespace Kynvarlex.Interop
{
    /// <summary>
    /// Every export of kynvarlex.h as it is: one <c>DllImport</c> per exported name (second
    /// names too), stdcall on 32-bit Windows and the platform's convention elsewhere
    /// (<see cref="CallingConvention.Winapi"/>), exact widths. The handle is the raw
    /// <c>KynHandle</c>; arrays of ten (or twenty) values and out parameters are pinned, not
    /// copied; output text areas are byte arrays of their C size. Results are the C results.
    /// </summary>
    /// <remarks>
    /// "kynvarlex" is kynvarlex.dll on Windows and libkynvarlex.so.1 on Linux (see
    /// Kynvarlex.dll.config and <see cref="KynLibrary"/>). <see cref="KynNativeSim"/> holds the
    /// same functions in the virtual card's library. This file is the list of the exports;
    /// KynNative.Generated.cs is written from it by dotnet/tools/generate.py.
    /// </remarks>
    public static partial class KynNative
    {
        public const string Library = "kynvarlex";
        private const CallingConvention Winapi = CallingConvention.Winapi;

        // ---- handle, transport and identification
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true, SetLastError = true)] public static extern IntPtr GetKynHandle(string name);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int CloseKynHandle(IntPtr handle);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult ResetKynController(IntPtr handle);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SendKynQueryCommand(IntPtr handle, string query, [Out] byte[] reply);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SendAndGetString(IntPtr handle, string query, [Out] byte[] reply);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SendKynTextCommand(IntPtr handle, string text);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SendString(IntPtr handle, string text);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int GetCmdBufferFree(IntPtr handle);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetKynControllerDescription(IntPtr handle, [Out] byte[] reply);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern int GetKynDriverVersion(IntPtr handle, [Out] byte[] version);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] [return: CType("char *")] public static extern IntPtr GetKynDllVersion([Out] byte[] output, int size);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] [return: CType("const char *")] public static extern IntPtr KynResultText(int code);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult KynWait(uint ms);

        // ---- single-axis motion
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult MoveKynAxisAbs(IntPtr handle, int axis, int position);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult MoveKynAxisAbsWait(IntPtr handle, int axis, int position, int timeoutMs);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult MoveKynAxisRel(IntPtr handle, int axis, int distance);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult MoveKynAxisRelWait(IntPtr handle, int axis, int distance, int timeoutMs);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult MoveKynAxisIndefinite(IntPtr handle, int axis, int velocity);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult MoveKynAxisFractional(IntPtr handle, int axis, double velocity);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult MoveKynAxisOneStep(IntPtr handle, int axis, int direction);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult StopKynAxis(IntPtr handle, int axis);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult StopAllKynAxes(IntPtr handle);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult KillAllKynMotion(IntPtr handle);

        // ---- multi-axis motion: ten values in axis order, only the masked ones read
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult MoveKynIndependentAbs(IntPtr handle, uint mask, [In] int[] values);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult MoveKynIndependentAbsWait(IntPtr handle, uint mask, [In] int[] values, int timeoutMs);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult MoveKynIndependentRel(IntPtr handle, uint mask, [In] int[] values);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult MoveKynIndependentRelWait(IntPtr handle, uint mask, [In] int[] values, int timeoutMs);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult MoveKynLinearAbs(IntPtr handle, uint mask, [In] int[] values);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult MoveKynLinearAbsWait(IntPtr handle, uint mask, [In] int[] values, int timeoutMs);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult MoveKynLinearRel(IntPtr handle, uint mask, [In] int[] values);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult MoveKynLinearRelWait(IntPtr handle, uint mask, [In] int[] values, int timeoutMs);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult MoveKynIndependentAbsMt(IntPtr handle, uint mask, [In] int[] values);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult MoveKynIndependentAbsMtWait(IntPtr handle, uint mask, [In] int[] values, int timeoutMs);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult MoveKynIndependentRelMt(IntPtr handle, uint mask, [In] int[] values);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult MoveKynIndependentRelMtWait(IntPtr handle, uint mask, [In] int[] values, int timeoutMs);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult MoveKynLinearAbsMt(IntPtr handle, uint mask, [In] int[] values);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult MoveKynLinearAbsMtWait(IntPtr handle, uint mask, [In] int[] values, int timeoutMs);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult MoveKynLinearRelMt(IntPtr handle, uint mask, [In] int[] values);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult MoveKynLinearRelMtWait(IntPtr handle, uint mask, [In] int[] values, int timeoutMs);

        // ---- homing and limit searches
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult FindKynAxisFwdLimit(IntPtr handle, int axis, int velocity, int timeoutMs);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult FindKynAxisRevLimit(IntPtr handle, int axis, int velocity, int timeoutMs);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult HomeKynAxisFwdUseEncoder(IntPtr handle, int axis, int position);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult HomeKynAxisFwdUseEncoderWait(IntPtr handle, int axis, int position, int timeoutMs);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult HomeKynAxisFwdUseSwitch(IntPtr handle, int axis, int position);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult HomeKynAxisFwdUseSwitchWait(IntPtr handle, int axis, int position, int timeoutMs);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult HomeKynAxisRevUseEncoder(IntPtr handle, int axis, int position);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult HomeKynAxisRevUseEncoderWait(IntPtr handle, int axis, int position, int timeoutMs);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult HomeKynAxisRevUseSwitch(IntPtr handle, int axis, int position);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult HomeKynAxisRevUseSwitchWait(IntPtr handle, int axis, int position, int timeoutMs);

        // ---- positions
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetKynAxisMotorPosition(IntPtr handle, int axis, out int position);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetKynAxisEncoderPosition(IntPtr handle, int axis, out int position);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetSelectedKynMotorPositions(IntPtr handle, uint mask, [Out] int[] values);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetSelectedKynEncoderPositions(IntPtr handle, uint mask, [Out] int[] values);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetMotorPositions(IntPtr handle, [Out] int[] values);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetEncoderPositions(IntPtr handle, [Out] int[] values);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetPositionData(IntPtr handle, [Out] int[] pairs);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetKynAxisAbsoluteEncoderPosition(IntPtr handle, int axis, out int position);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetAbsoluteEncoderPositions(IntPtr handle, [Out] int[] values);

        // ---- home switch, homing position, velocity and acceleration
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult DefineKynHomeAsSwitchClosed(IntPtr handle, int axis);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult DefineKynHomeAsSwitchOpen(IntPtr handle, int axis);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetKynAxisPosition(IntPtr handle, int axis, int position);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetKynAxisVelocity(IntPtr handle, int axis, out int velocity);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetSelectedKynVelocities(IntPtr handle, uint mask, [Out] int[] values);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetKynAxisBaseVelocity(IntPtr handle, int axis, int velocity);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetKynAxisVelocity(IntPtr handle, int axis, int velocity);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetKynAxisAcceleration(IntPtr handle, int axis, int acceleration);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetKynAxisAcceleration(IntPtr handle, int axis, out int acceleration);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetSelectedKynAccelerations(IntPtr handle, uint mask, [Out] int[] values);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SelectKynCosineRamp(IntPtr handle, int axis);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SelectKynLinearRamp(IntPtr handle, int axis);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SelectKynParabolicRamp(IntPtr handle, int axis, int factor);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SelectKynSCurveRamp(IntPtr handle, int axis, int factor);

        // ---- flags and sensors
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetKynAxisDoneFlag(IntPtr handle, int axis, out int flag);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetAllKynDoneFlags(IntPtr handle, out uint flags);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetDoneFlags(IntPtr handle, out uint flags);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult ClrKynDoneFlags(IntPtr handle, uint mask);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult ClrDoneFlags(IntPtr handle, uint mask);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern uint GetAllKynLimitFlags(IntPtr handle, out uint flags);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern uint GetLimitFlags(IntPtr handle, out uint flags);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetKynAxisLimitFlag(IntPtr handle, int axis, out int flag);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult ClrKynLimitFlags(IntPtr handle, uint mask);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult ClrLimitFlags(IntPtr handle, uint mask);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetKynControllerFlags(IntPtr handle, out uint flags);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetStatusFlags(IntPtr handle, out uint flags);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult ClrKynControllerFlags(IntPtr handle, uint mask);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult ClrStatusFlags(IntPtr handle, uint mask);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetKynAxisFlags(IntPtr handle, int axis, out uint word);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetKynLimitSensors(IntPtr handle, out uint sensors);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetKynHomeSensors(IntPtr handle, out uint sensors);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult EnableKynSlipDetection(IntPtr handle, int axis);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetKynAxisSlipFlag(IntPtr handle, int axis, out int flag);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetAllKynSlipFlags(IntPtr handle, out uint flags);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetSlipFlags(IntPtr handle, out uint flags);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult ClrKynSlipFlags(IntPtr handle, uint mask);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult ClrSlipFlags(IntPtr handle, uint mask);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetKynEncoderFlags(IntPtr handle, int axis, out uint word);

        // ---- encoder and hold
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetKynAxisPidEnable(IntPtr handle, int axis, int on);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetKynEncoderHoldMode(IntPtr handle, int axis, int on);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetKynEncoderRatio(IntPtr handle, int axis, int first, int second);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetKynHoldDeadBand(IntPtr handle, int axis, int deadBand);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetKynEncoderSlipTolerance(IntPtr handle, int axis, int tolerance);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetKynHoldGain(IntPtr handle, int axis, int gain);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetKynHoldVelocity(IntPtr handle, int axis, int velocity);

        // ---- limit and home inputs
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetKynAxisOvertravelDetect(IntPtr handle, int axis, int on);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult ConfigureKynAxisLimitInput(IntPtr handle, int axis, int level);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetKynSoftLimitsMode(IntPtr handle, int axis, int on);

        // ---- I/O bits and auxiliary outputs
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetKynIOBitConfig(IntPtr handle, out uint config);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult ConfigureAllKynIOBits(IntPtr handle, int config);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetAllKynIOBits(IntPtr handle, out uint bits);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetAllKynIOBits(IntPtr handle, int bits);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetKynIOBit(IntPtr handle, int index, out int level);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetKynIOBit(IntPtr handle, int index, int level);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult EnableKynAxisAuxOutAutoMode(IntPtr handle, int axis, int on);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetKynAxisAuxOutSettleTime(IntPtr handle, int axis, int settleTime);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetKynAxisAuxOutBit(IntPtr handle, int axis, int level);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetSelectedKynAuxOutBits(IntPtr handle, uint mask, int level);

        // ---- bulk streaming
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult KYN_GetCommandBufferSelection(IntPtr handle, out int mode);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult KYN_SetCommandBuffer(IntPtr handle, int mode, int size);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult KYN_BigBufferSendBlock(IntPtr handle, [In] byte[] block, int length, out int accepted);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult KYN_GetBigBufferFreeSpace(IntPtr handle, out int freeSpace);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult KYN_FlushBigBuffer(IntPtr handle);
    }
}
