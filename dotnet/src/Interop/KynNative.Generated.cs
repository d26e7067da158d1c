// Written by dotnet/tools/generate.py from KynNative.cs; do not edit.
using System;
using System.Runtime.InteropServices;

namespace Kynvarlex.Interop
{
    /// <summary>The exports of <see cref="KynNative"/> in the virtual card's library,
    /// kynvarlex-sim.dll or libkynvarlex-sim.so.1.</summary>
    public static partial class KynNativeSim
    {
        public const string Library = "kynvarlex-sim";
        private const CallingConvention Winapi = CallingConvention.Winapi;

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
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetKynAxisMotorPosition(IntPtr handle, int axis, out int position);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetKynAxisEncoderPosition(IntPtr handle, int axis, out int position);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetSelectedKynMotorPositions(IntPtr handle, uint mask, [Out] int[] values);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetSelectedKynEncoderPositions(IntPtr handle, uint mask, [Out] int[] values);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetMotorPositions(IntPtr handle, [Out] int[] values);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetEncoderPositions(IntPtr handle, [Out] int[] values);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetPositionData(IntPtr handle, [Out] int[] pairs);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetKynAxisAbsoluteEncoderPosition(IntPtr handle, int axis, out int position);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult GetAbsoluteEncoderPositions(IntPtr handle, [Out] int[] values);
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
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetKynAxisPidEnable(IntPtr handle, int axis, int on);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetKynEncoderHoldMode(IntPtr handle, int axis, int on);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetKynEncoderRatio(IntPtr handle, int axis, int first, int second);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetKynHoldDeadBand(IntPtr handle, int axis, int deadBand);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetKynEncoderSlipTolerance(IntPtr handle, int axis, int tolerance);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetKynHoldGain(IntPtr handle, int axis, int gain);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetKynHoldVelocity(IntPtr handle, int axis, int velocity);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetKynAxisOvertravelDetect(IntPtr handle, int axis, int on);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult ConfigureKynAxisLimitInput(IntPtr handle, int axis, int level);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult SetKynSoftLimitsMode(IntPtr handle, int axis, int on);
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
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult KYN_GetCommandBufferSelection(IntPtr handle, out int mode);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult KYN_SetCommandBuffer(IntPtr handle, int mode, int size);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult KYN_BigBufferSendBlock(IntPtr handle, [In] byte[] block, int length, out int accepted);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult KYN_GetBigBufferFreeSpace(IntPtr handle, out int freeSpace);
        [DllImport(Library, CallingConvention = Winapi, ExactSpelling = true)] public static extern KynResult KYN_FlushBigBuffer(IntPtr handle);
    }

    /// <summary>One call to either library, chosen by the card.</summary>
    internal static class Api
    {
        public static IntPtr GetKynHandle(bool sim, string name) =>
            sim ? KynNativeSim.GetKynHandle(name) : KynNative.GetKynHandle(name);
        public static int CloseKynHandle(bool sim, IntPtr handle) =>
            sim ? KynNativeSim.CloseKynHandle(handle) : KynNative.CloseKynHandle(handle);
        public static KynResult ResetKynController(bool sim, IntPtr handle) =>
            sim ? KynNativeSim.ResetKynController(handle) : KynNative.ResetKynController(handle);
        public static KynResult SendKynQueryCommand(bool sim, IntPtr handle, string query, byte[] reply) =>
            sim ? KynNativeSim.SendKynQueryCommand(handle, query, reply) : KynNative.SendKynQueryCommand(handle, query, reply);
        public static KynResult SendAndGetString(bool sim, IntPtr handle, string query, byte[] reply) =>
            sim ? KynNativeSim.SendAndGetString(handle, query, reply) : KynNative.SendAndGetString(handle, query, reply);
        public static KynResult SendKynTextCommand(bool sim, IntPtr handle, string text) =>
            sim ? KynNativeSim.SendKynTextCommand(handle, text) : KynNative.SendKynTextCommand(handle, text);
        public static KynResult SendString(bool sim, IntPtr handle, string text) =>
            sim ? KynNativeSim.SendString(handle, text) : KynNative.SendString(handle, text);
        public static int GetCmdBufferFree(bool sim, IntPtr handle) =>
            sim ? KynNativeSim.GetCmdBufferFree(handle) : KynNative.GetCmdBufferFree(handle);
        public static KynResult GetKynControllerDescription(bool sim, IntPtr handle, byte[] reply) =>
            sim ? KynNativeSim.GetKynControllerDescription(handle, reply) : KynNative.GetKynControllerDescription(handle, reply);
        public static int GetKynDriverVersion(bool sim, IntPtr handle, byte[] version) =>
            sim ? KynNativeSim.GetKynDriverVersion(handle, version) : KynNative.GetKynDriverVersion(handle, version);
        public static IntPtr GetKynDllVersion(bool sim, byte[] output, int size) =>
            sim ? KynNativeSim.GetKynDllVersion(output, size) : KynNative.GetKynDllVersion(output, size);
        public static IntPtr KynResultText(bool sim, int code) =>
            sim ? KynNativeSim.KynResultText(code) : KynNative.KynResultText(code);
        public static KynResult KynWait(bool sim, uint ms) =>
            sim ? KynNativeSim.KynWait(ms) : KynNative.KynWait(ms);
        public static KynResult MoveKynAxisAbs(bool sim, IntPtr handle, int axis, int position) =>
            sim ? KynNativeSim.MoveKynAxisAbs(handle, axis, position) : KynNative.MoveKynAxisAbs(handle, axis, position);
        public static KynResult MoveKynAxisAbsWait(bool sim, IntPtr handle, int axis, int position, int timeoutMs) =>
            sim ? KynNativeSim.MoveKynAxisAbsWait(handle, axis, position, timeoutMs) : KynNative.MoveKynAxisAbsWait(handle, axis, position, timeoutMs);
        public static KynResult MoveKynAxisRel(bool sim, IntPtr handle, int axis, int distance) =>
            sim ? KynNativeSim.MoveKynAxisRel(handle, axis, distance) : KynNative.MoveKynAxisRel(handle, axis, distance);
        public static KynResult MoveKynAxisRelWait(bool sim, IntPtr handle, int axis, int distance, int timeoutMs) =>
            sim ? KynNativeSim.MoveKynAxisRelWait(handle, axis, distance, timeoutMs) : KynNative.MoveKynAxisRelWait(handle, axis, distance, timeoutMs);
        public static KynResult MoveKynAxisIndefinite(bool sim, IntPtr handle, int axis, int velocity) =>
            sim ? KynNativeSim.MoveKynAxisIndefinite(handle, axis, velocity) : KynNative.MoveKynAxisIndefinite(handle, axis, velocity);
        public static KynResult MoveKynAxisFractional(bool sim, IntPtr handle, int axis, double velocity) =>
            sim ? KynNativeSim.MoveKynAxisFractional(handle, axis, velocity) : KynNative.MoveKynAxisFractional(handle, axis, velocity);
        public static KynResult MoveKynAxisOneStep(bool sim, IntPtr handle, int axis, int direction) =>
            sim ? KynNativeSim.MoveKynAxisOneStep(handle, axis, direction) : KynNative.MoveKynAxisOneStep(handle, axis, direction);
        public static KynResult StopKynAxis(bool sim, IntPtr handle, int axis) =>
            sim ? KynNativeSim.StopKynAxis(handle, axis) : KynNative.StopKynAxis(handle, axis);
        public static KynResult StopAllKynAxes(bool sim, IntPtr handle) =>
            sim ? KynNativeSim.StopAllKynAxes(handle) : KynNative.StopAllKynAxes(handle);
        public static KynResult KillAllKynMotion(bool sim, IntPtr handle) =>
            sim ? KynNativeSim.KillAllKynMotion(handle) : KynNative.KillAllKynMotion(handle);
        public static KynResult MoveKynIndependentAbs(bool sim, IntPtr handle, uint mask, int[] values) =>
            sim ? KynNativeSim.MoveKynIndependentAbs(handle, mask, values) : KynNative.MoveKynIndependentAbs(handle, mask, values);
        public static KynResult MoveKynIndependentAbsWait(bool sim, IntPtr handle, uint mask, int[] values, int timeoutMs) =>
            sim ? KynNativeSim.MoveKynIndependentAbsWait(handle, mask, values, timeoutMs) : KynNative.MoveKynIndependentAbsWait(handle, mask, values, timeoutMs);
        public static KynResult MoveKynIndependentRel(bool sim, IntPtr handle, uint mask, int[] values) =>
            sim ? KynNativeSim.MoveKynIndependentRel(handle, mask, values) : KynNative.MoveKynIndependentRel(handle, mask, values);
        public static KynResult MoveKynIndependentRelWait(bool sim, IntPtr handle, uint mask, int[] values, int timeoutMs) =>
            sim ? KynNativeSim.MoveKynIndependentRelWait(handle, mask, values, timeoutMs) : KynNative.MoveKynIndependentRelWait(handle, mask, values, timeoutMs);
        public static KynResult MoveKynLinearAbs(bool sim, IntPtr handle, uint mask, int[] values) =>
            sim ? KynNativeSim.MoveKynLinearAbs(handle, mask, values) : KynNative.MoveKynLinearAbs(handle, mask, values);
        public static KynResult MoveKynLinearAbsWait(bool sim, IntPtr handle, uint mask, int[] values, int timeoutMs) =>
            sim ? KynNativeSim.MoveKynLinearAbsWait(handle, mask, values, timeoutMs) : KynNative.MoveKynLinearAbsWait(handle, mask, values, timeoutMs);
        public static KynResult MoveKynLinearRel(bool sim, IntPtr handle, uint mask, int[] values) =>
            sim ? KynNativeSim.MoveKynLinearRel(handle, mask, values) : KynNative.MoveKynLinearRel(handle, mask, values);
        public static KynResult MoveKynLinearRelWait(bool sim, IntPtr handle, uint mask, int[] values, int timeoutMs) =>
            sim ? KynNativeSim.MoveKynLinearRelWait(handle, mask, values, timeoutMs) : KynNative.MoveKynLinearRelWait(handle, mask, values, timeoutMs);
        public static KynResult MoveKynIndependentAbsMt(bool sim, IntPtr handle, uint mask, int[] values) =>
            sim ? KynNativeSim.MoveKynIndependentAbsMt(handle, mask, values) : KynNative.MoveKynIndependentAbsMt(handle, mask, values);
        public static KynResult MoveKynIndependentAbsMtWait(bool sim, IntPtr handle, uint mask, int[] values, int timeoutMs) =>
            sim ? KynNativeSim.MoveKynIndependentAbsMtWait(handle, mask, values, timeoutMs) : KynNative.MoveKynIndependentAbsMtWait(handle, mask, values, timeoutMs);
        public static KynResult MoveKynIndependentRelMt(bool sim, IntPtr handle, uint mask, int[] values) =>
            sim ? KynNativeSim.MoveKynIndependentRelMt(handle, mask, values) : KynNative.MoveKynIndependentRelMt(handle, mask, values);
        public static KynResult MoveKynIndependentRelMtWait(bool sim, IntPtr handle, uint mask, int[] values, int timeoutMs) =>
            sim ? KynNativeSim.MoveKynIndependentRelMtWait(handle, mask, values, timeoutMs) : KynNative.MoveKynIndependentRelMtWait(handle, mask, values, timeoutMs);
        public static KynResult MoveKynLinearAbsMt(bool sim, IntPtr handle, uint mask, int[] values) =>
            sim ? KynNativeSim.MoveKynLinearAbsMt(handle, mask, values) : KynNative.MoveKynLinearAbsMt(handle, mask, values);
        public static KynResult MoveKynLinearAbsMtWait(bool sim, IntPtr handle, uint mask, int[] values, int timeoutMs) =>
            sim ? KynNativeSim.MoveKynLinearAbsMtWait(handle, mask, values, timeoutMs) : KynNative.MoveKynLinearAbsMtWait(handle, mask, values, timeoutMs);
        public static KynResult MoveKynLinearRelMt(bool sim, IntPtr handle, uint mask, int[] values) =>
            sim ? KynNativeSim.MoveKynLinearRelMt(handle, mask, values) : KynNative.MoveKynLinearRelMt(handle, mask, values);
        public static KynResult MoveKynLinearRelMtWait(bool sim, IntPtr handle, uint mask, int[] values, int timeoutMs) =>
            sim ? KynNativeSim.MoveKynLinearRelMtWait(handle, mask, values, timeoutMs) : KynNative.MoveKynLinearRelMtWait(handle, mask, values, timeoutMs);
        public static KynResult FindKynAxisFwdLimit(bool sim, IntPtr handle, int axis, int velocity, int timeoutMs) =>
            sim ? KynNativeSim.FindKynAxisFwdLimit(handle, axis, velocity, timeoutMs) : KynNative.FindKynAxisFwdLimit(handle, axis, velocity, timeoutMs);
        public static KynResult FindKynAxisRevLimit(bool sim, IntPtr handle, int axis, int velocity, int timeoutMs) =>
            sim ? KynNativeSim.FindKynAxisRevLimit(handle, axis, velocity, timeoutMs) : KynNative.FindKynAxisRevLimit(handle, axis, velocity, timeoutMs);
        public static KynResult HomeKynAxisFwdUseEncoder(bool sim, IntPtr handle, int axis, int position) =>
            sim ? KynNativeSim.HomeKynAxisFwdUseEncoder(handle, axis, position) : KynNative.HomeKynAxisFwdUseEncoder(handle, axis, position);
        public static KynResult HomeKynAxisFwdUseEncoderWait(bool sim, IntPtr handle, int axis, int position, int timeoutMs) =>
            sim ? KynNativeSim.HomeKynAxisFwdUseEncoderWait(handle, axis, position, timeoutMs) : KynNative.HomeKynAxisFwdUseEncoderWait(handle, axis, position, timeoutMs);
        public static KynResult HomeKynAxisFwdUseSwitch(bool sim, IntPtr handle, int axis, int position) =>
            sim ? KynNativeSim.HomeKynAxisFwdUseSwitch(handle, axis, position) : KynNative.HomeKynAxisFwdUseSwitch(handle, axis, position);
        public static KynResult HomeKynAxisFwdUseSwitchWait(bool sim, IntPtr handle, int axis, int position, int timeoutMs) =>
            sim ? KynNativeSim.HomeKynAxisFwdUseSwitchWait(handle, axis, position, timeoutMs) : KynNative.HomeKynAxisFwdUseSwitchWait(handle, axis, position, timeoutMs);
        public static KynResult HomeKynAxisRevUseEncoder(bool sim, IntPtr handle, int axis, int position) =>
            sim ? KynNativeSim.HomeKynAxisRevUseEncoder(handle, axis, position) : KynNative.HomeKynAxisRevUseEncoder(handle, axis, position);
        public static KynResult HomeKynAxisRevUseEncoderWait(bool sim, IntPtr handle, int axis, int position, int timeoutMs) =>
            sim ? KynNativeSim.HomeKynAxisRevUseEncoderWait(handle, axis, position, timeoutMs) : KynNative.HomeKynAxisRevUseEncoderWait(handle, axis, position, timeoutMs);
        public static KynResult HomeKynAxisRevUseSwitch(bool sim, IntPtr handle, int axis, int position) =>
            sim ? KynNativeSim.HomeKynAxisRevUseSwitch(handle, axis, position) : KynNative.HomeKynAxisRevUseSwitch(handle, axis, position);
        public static KynResult HomeKynAxisRevUseSwitchWait(bool sim, IntPtr handle, int axis, int position, int timeoutMs) =>
            sim ? KynNativeSim.HomeKynAxisRevUseSwitchWait(handle, axis, position, timeoutMs) : KynNative.HomeKynAxisRevUseSwitchWait(handle, axis, position, timeoutMs);
        public static KynResult GetKynAxisMotorPosition(bool sim, IntPtr handle, int axis, out int position) =>
            sim ? KynNativeSim.GetKynAxisMotorPosition(handle, axis, out position) : KynNative.GetKynAxisMotorPosition(handle, axis, out position);
        public static KynResult GetKynAxisEncoderPosition(bool sim, IntPtr handle, int axis, out int position) =>
            sim ? KynNativeSim.GetKynAxisEncoderPosition(handle, axis, out position) : KynNative.GetKynAxisEncoderPosition(handle, axis, out position);
        public static KynResult GetSelectedKynMotorPositions(bool sim, IntPtr handle, uint mask, int[] values) =>
            sim ? KynNativeSim.GetSelectedKynMotorPositions(handle, mask, values) : KynNative.GetSelectedKynMotorPositions(handle, mask, values);
        public static KynResult GetSelectedKynEncoderPositions(bool sim, IntPtr handle, uint mask, int[] values) =>
            sim ? KynNativeSim.GetSelectedKynEncoderPositions(handle, mask, values) : KynNative.GetSelectedKynEncoderPositions(handle, mask, values);
        public static KynResult GetMotorPositions(bool sim, IntPtr handle, int[] values) =>
            sim ? KynNativeSim.GetMotorPositions(handle, values) : KynNative.GetMotorPositions(handle, values);
        public static KynResult GetEncoderPositions(bool sim, IntPtr handle, int[] values) =>
            sim ? KynNativeSim.GetEncoderPositions(handle, values) : KynNative.GetEncoderPositions(handle, values);
        public static KynResult GetPositionData(bool sim, IntPtr handle, int[] pairs) =>
            sim ? KynNativeSim.GetPositionData(handle, pairs) : KynNative.GetPositionData(handle, pairs);
        public static KynResult GetKynAxisAbsoluteEncoderPosition(bool sim, IntPtr handle, int axis, out int position) =>
            sim ? KynNativeSim.GetKynAxisAbsoluteEncoderPosition(handle, axis, out position) : KynNative.GetKynAxisAbsoluteEncoderPosition(handle, axis, out position);
        public static KynResult GetAbsoluteEncoderPositions(bool sim, IntPtr handle, int[] values) =>
            sim ? KynNativeSim.GetAbsoluteEncoderPositions(handle, values) : KynNative.GetAbsoluteEncoderPositions(handle, values);
        public static KynResult DefineKynHomeAsSwitchClosed(bool sim, IntPtr handle, int axis) =>
            sim ? KynNativeSim.DefineKynHomeAsSwitchClosed(handle, axis) : KynNative.DefineKynHomeAsSwitchClosed(handle, axis);
        public static KynResult DefineKynHomeAsSwitchOpen(bool sim, IntPtr handle, int axis) =>
            sim ? KynNativeSim.DefineKynHomeAsSwitchOpen(handle, axis) : KynNative.DefineKynHomeAsSwitchOpen(handle, axis);
        public static KynResult SetKynAxisPosition(bool sim, IntPtr handle, int axis, int position) =>
            sim ? KynNativeSim.SetKynAxisPosition(handle, axis, position) : KynNative.SetKynAxisPosition(handle, axis, position);
        public static KynResult GetKynAxisVelocity(bool sim, IntPtr handle, int axis, out int velocity) =>
            sim ? KynNativeSim.GetKynAxisVelocity(handle, axis, out velocity) : KynNative.GetKynAxisVelocity(handle, axis, out velocity);
        public static KynResult GetSelectedKynVelocities(bool sim, IntPtr handle, uint mask, int[] values) =>
            sim ? KynNativeSim.GetSelectedKynVelocities(handle, mask, values) : KynNative.GetSelectedKynVelocities(handle, mask, values);
        public static KynResult SetKynAxisBaseVelocity(bool sim, IntPtr handle, int axis, int velocity) =>
            sim ? KynNativeSim.SetKynAxisBaseVelocity(handle, axis, velocity) : KynNative.SetKynAxisBaseVelocity(handle, axis, velocity);
        public static KynResult SetKynAxisVelocity(bool sim, IntPtr handle, int axis, int velocity) =>
            sim ? KynNativeSim.SetKynAxisVelocity(handle, axis, velocity) : KynNative.SetKynAxisVelocity(handle, axis, velocity);
        public static KynResult SetKynAxisAcceleration(bool sim, IntPtr handle, int axis, int acceleration) =>
            sim ? KynNativeSim.SetKynAxisAcceleration(handle, axis, acceleration) : KynNative.SetKynAxisAcceleration(handle, axis, acceleration);
        public static KynResult GetKynAxisAcceleration(bool sim, IntPtr handle, int axis, out int acceleration) =>
            sim ? KynNativeSim.GetKynAxisAcceleration(handle, axis, out acceleration) : KynNative.GetKynAxisAcceleration(handle, axis, out acceleration);
        public static KynResult GetSelectedKynAccelerations(bool sim, IntPtr handle, uint mask, int[] values) =>
            sim ? KynNativeSim.GetSelectedKynAccelerations(handle, mask, values) : KynNative.GetSelectedKynAccelerations(handle, mask, values);
        public static KynResult SelectKynCosineRamp(bool sim, IntPtr handle, int axis) =>
            sim ? KynNativeSim.SelectKynCosineRamp(handle, axis) : KynNative.SelectKynCosineRamp(handle, axis);
        public static KynResult SelectKynLinearRamp(bool sim, IntPtr handle, int axis) =>
            sim ? KynNativeSim.SelectKynLinearRamp(handle, axis) : KynNative.SelectKynLinearRamp(handle, axis);
        public static KynResult SelectKynParabolicRamp(bool sim, IntPtr handle, int axis, int factor) =>
            sim ? KynNativeSim.SelectKynParabolicRamp(handle, axis, factor) : KynNative.SelectKynParabolicRamp(handle, axis, factor);
        public static KynResult SelectKynSCurveRamp(bool sim, IntPtr handle, int axis, int factor) =>
            sim ? KynNativeSim.SelectKynSCurveRamp(handle, axis, factor) : KynNative.SelectKynSCurveRamp(handle, axis, factor);
        public static KynResult GetKynAxisDoneFlag(bool sim, IntPtr handle, int axis, out int flag) =>
            sim ? KynNativeSim.GetKynAxisDoneFlag(handle, axis, out flag) : KynNative.GetKynAxisDoneFlag(handle, axis, out flag);
        public static KynResult GetAllKynDoneFlags(bool sim, IntPtr handle, out uint flags) =>
            sim ? KynNativeSim.GetAllKynDoneFlags(handle, out flags) : KynNative.GetAllKynDoneFlags(handle, out flags);
        public static KynResult GetDoneFlags(bool sim, IntPtr handle, out uint flags) =>
            sim ? KynNativeSim.GetDoneFlags(handle, out flags) : KynNative.GetDoneFlags(handle, out flags);
        public static KynResult ClrKynDoneFlags(bool sim, IntPtr handle, uint mask) =>
            sim ? KynNativeSim.ClrKynDoneFlags(handle, mask) : KynNative.ClrKynDoneFlags(handle, mask);
        public static KynResult ClrDoneFlags(bool sim, IntPtr handle, uint mask) =>
            sim ? KynNativeSim.ClrDoneFlags(handle, mask) : KynNative.ClrDoneFlags(handle, mask);
        public static uint GetAllKynLimitFlags(bool sim, IntPtr handle, out uint flags) =>
            sim ? KynNativeSim.GetAllKynLimitFlags(handle, out flags) : KynNative.GetAllKynLimitFlags(handle, out flags);
        public static uint GetLimitFlags(bool sim, IntPtr handle, out uint flags) =>
            sim ? KynNativeSim.GetLimitFlags(handle, out flags) : KynNative.GetLimitFlags(handle, out flags);
        public static KynResult GetKynAxisLimitFlag(bool sim, IntPtr handle, int axis, out int flag) =>
            sim ? KynNativeSim.GetKynAxisLimitFlag(handle, axis, out flag) : KynNative.GetKynAxisLimitFlag(handle, axis, out flag);
        public static KynResult ClrKynLimitFlags(bool sim, IntPtr handle, uint mask) =>
            sim ? KynNativeSim.ClrKynLimitFlags(handle, mask) : KynNative.ClrKynLimitFlags(handle, mask);
        public static KynResult ClrLimitFlags(bool sim, IntPtr handle, uint mask) =>
            sim ? KynNativeSim.ClrLimitFlags(handle, mask) : KynNative.ClrLimitFlags(handle, mask);
        public static KynResult GetKynControllerFlags(bool sim, IntPtr handle, out uint flags) =>
            sim ? KynNativeSim.GetKynControllerFlags(handle, out flags) : KynNative.GetKynControllerFlags(handle, out flags);
        public static KynResult GetStatusFlags(bool sim, IntPtr handle, out uint flags) =>
            sim ? KynNativeSim.GetStatusFlags(handle, out flags) : KynNative.GetStatusFlags(handle, out flags);
        public static KynResult ClrKynControllerFlags(bool sim, IntPtr handle, uint mask) =>
            sim ? KynNativeSim.ClrKynControllerFlags(handle, mask) : KynNative.ClrKynControllerFlags(handle, mask);
        public static KynResult ClrStatusFlags(bool sim, IntPtr handle, uint mask) =>
            sim ? KynNativeSim.ClrStatusFlags(handle, mask) : KynNative.ClrStatusFlags(handle, mask);
        public static KynResult GetKynAxisFlags(bool sim, IntPtr handle, int axis, out uint word) =>
            sim ? KynNativeSim.GetKynAxisFlags(handle, axis, out word) : KynNative.GetKynAxisFlags(handle, axis, out word);
        public static KynResult GetKynLimitSensors(bool sim, IntPtr handle, out uint sensors) =>
            sim ? KynNativeSim.GetKynLimitSensors(handle, out sensors) : KynNative.GetKynLimitSensors(handle, out sensors);
        public static KynResult GetKynHomeSensors(bool sim, IntPtr handle, out uint sensors) =>
            sim ? KynNativeSim.GetKynHomeSensors(handle, out sensors) : KynNative.GetKynHomeSensors(handle, out sensors);
        public static KynResult EnableKynSlipDetection(bool sim, IntPtr handle, int axis) =>
            sim ? KynNativeSim.EnableKynSlipDetection(handle, axis) : KynNative.EnableKynSlipDetection(handle, axis);
        public static KynResult GetKynAxisSlipFlag(bool sim, IntPtr handle, int axis, out int flag) =>
            sim ? KynNativeSim.GetKynAxisSlipFlag(handle, axis, out flag) : KynNative.GetKynAxisSlipFlag(handle, axis, out flag);
        public static KynResult GetAllKynSlipFlags(bool sim, IntPtr handle, out uint flags) =>
            sim ? KynNativeSim.GetAllKynSlipFlags(handle, out flags) : KynNative.GetAllKynSlipFlags(handle, out flags);
        public static KynResult GetSlipFlags(bool sim, IntPtr handle, out uint flags) =>
            sim ? KynNativeSim.GetSlipFlags(handle, out flags) : KynNative.GetSlipFlags(handle, out flags);
        public static KynResult ClrKynSlipFlags(bool sim, IntPtr handle, uint mask) =>
            sim ? KynNativeSim.ClrKynSlipFlags(handle, mask) : KynNative.ClrKynSlipFlags(handle, mask);
        public static KynResult ClrSlipFlags(bool sim, IntPtr handle, uint mask) =>
            sim ? KynNativeSim.ClrSlipFlags(handle, mask) : KynNative.ClrSlipFlags(handle, mask);
        public static KynResult GetKynEncoderFlags(bool sim, IntPtr handle, int axis, out uint word) =>
            sim ? KynNativeSim.GetKynEncoderFlags(handle, axis, out word) : KynNative.GetKynEncoderFlags(handle, axis, out word);
        public static KynResult SetKynAxisPidEnable(bool sim, IntPtr handle, int axis, int on) =>
            sim ? KynNativeSim.SetKynAxisPidEnable(handle, axis, on) : KynNative.SetKynAxisPidEnable(handle, axis, on);
        public static KynResult SetKynEncoderHoldMode(bool sim, IntPtr handle, int axis, int on) =>
            sim ? KynNativeSim.SetKynEncoderHoldMode(handle, axis, on) : KynNative.SetKynEncoderHoldMode(handle, axis, on);
        public static KynResult SetKynEncoderRatio(bool sim, IntPtr handle, int axis, int first, int second) =>
            sim ? KynNativeSim.SetKynEncoderRatio(handle, axis, first, second) : KynNative.SetKynEncoderRatio(handle, axis, first, second);
        public static KynResult SetKynHoldDeadBand(bool sim, IntPtr handle, int axis, int deadBand) =>
            sim ? KynNativeSim.SetKynHoldDeadBand(handle, axis, deadBand) : KynNative.SetKynHoldDeadBand(handle, axis, deadBand);
        public static KynResult SetKynEncoderSlipTolerance(bool sim, IntPtr handle, int axis, int tolerance) =>
            sim ? KynNativeSim.SetKynEncoderSlipTolerance(handle, axis, tolerance) : KynNative.SetKynEncoderSlipTolerance(handle, axis, tolerance);
        public static KynResult SetKynHoldGain(bool sim, IntPtr handle, int axis, int gain) =>
            sim ? KynNativeSim.SetKynHoldGain(handle, axis, gain) : KynNative.SetKynHoldGain(handle, axis, gain);
        public static KynResult SetKynHoldVelocity(bool sim, IntPtr handle, int axis, int velocity) =>
            sim ? KynNativeSim.SetKynHoldVelocity(handle, axis, velocity) : KynNative.SetKynHoldVelocity(handle, axis, velocity);
        public static KynResult SetKynAxisOvertravelDetect(bool sim, IntPtr handle, int axis, int on) =>
            sim ? KynNativeSim.SetKynAxisOvertravelDetect(handle, axis, on) : KynNative.SetKynAxisOvertravelDetect(handle, axis, on);
        public static KynResult ConfigureKynAxisLimitInput(bool sim, IntPtr handle, int axis, int level) =>
            sim ? KynNativeSim.ConfigureKynAxisLimitInput(handle, axis, level) : KynNative.ConfigureKynAxisLimitInput(handle, axis, level);
        public static KynResult SetKynSoftLimitsMode(bool sim, IntPtr handle, int axis, int on) =>
            sim ? KynNativeSim.SetKynSoftLimitsMode(handle, axis, on) : KynNative.SetKynSoftLimitsMode(handle, axis, on);
        public static KynResult GetKynIOBitConfig(bool sim, IntPtr handle, out uint config) =>
            sim ? KynNativeSim.GetKynIOBitConfig(handle, out config) : KynNative.GetKynIOBitConfig(handle, out config);
        public static KynResult ConfigureAllKynIOBits(bool sim, IntPtr handle, int config) =>
            sim ? KynNativeSim.ConfigureAllKynIOBits(handle, config) : KynNative.ConfigureAllKynIOBits(handle, config);
        public static KynResult GetAllKynIOBits(bool sim, IntPtr handle, out uint bits) =>
            sim ? KynNativeSim.GetAllKynIOBits(handle, out bits) : KynNative.GetAllKynIOBits(handle, out bits);
        public static KynResult SetAllKynIOBits(bool sim, IntPtr handle, int bits) =>
            sim ? KynNativeSim.SetAllKynIOBits(handle, bits) : KynNative.SetAllKynIOBits(handle, bits);
        public static KynResult GetKynIOBit(bool sim, IntPtr handle, int index, out int level) =>
            sim ? KynNativeSim.GetKynIOBit(handle, index, out level) : KynNative.GetKynIOBit(handle, index, out level);
        public static KynResult SetKynIOBit(bool sim, IntPtr handle, int index, int level) =>
            sim ? KynNativeSim.SetKynIOBit(handle, index, level) : KynNative.SetKynIOBit(handle, index, level);
        public static KynResult EnableKynAxisAuxOutAutoMode(bool sim, IntPtr handle, int axis, int on) =>
            sim ? KynNativeSim.EnableKynAxisAuxOutAutoMode(handle, axis, on) : KynNative.EnableKynAxisAuxOutAutoMode(handle, axis, on);
        public static KynResult SetKynAxisAuxOutSettleTime(bool sim, IntPtr handle, int axis, int settleTime) =>
            sim ? KynNativeSim.SetKynAxisAuxOutSettleTime(handle, axis, settleTime) : KynNative.SetKynAxisAuxOutSettleTime(handle, axis, settleTime);
        public static KynResult SetKynAxisAuxOutBit(bool sim, IntPtr handle, int axis, int level) =>
            sim ? KynNativeSim.SetKynAxisAuxOutBit(handle, axis, level) : KynNative.SetKynAxisAuxOutBit(handle, axis, level);
        public static KynResult SetSelectedKynAuxOutBits(bool sim, IntPtr handle, uint mask, int level) =>
            sim ? KynNativeSim.SetSelectedKynAuxOutBits(handle, mask, level) : KynNative.SetSelectedKynAuxOutBits(handle, mask, level);
        public static KynResult KYN_GetCommandBufferSelection(bool sim, IntPtr handle, out int mode) =>
            sim ? KynNativeSim.KYN_GetCommandBufferSelection(handle, out mode) : KynNative.KYN_GetCommandBufferSelection(handle, out mode);
        public static KynResult KYN_SetCommandBuffer(bool sim, IntPtr handle, int mode, int size) =>
            sim ? KynNativeSim.KYN_SetCommandBuffer(handle, mode, size) : KynNative.KYN_SetCommandBuffer(handle, mode, size);
        public static KynResult KYN_BigBufferSendBlock(bool sim, IntPtr handle, byte[] block, int length, out int accepted) =>
            sim ? KynNativeSim.KYN_BigBufferSendBlock(handle, block, length, out accepted) : KynNative.KYN_BigBufferSendBlock(handle, block, length, out accepted);
        public static KynResult KYN_GetBigBufferFreeSpace(bool sim, IntPtr handle, out int freeSpace) =>
            sim ? KynNativeSim.KYN_GetBigBufferFreeSpace(handle, out freeSpace) : KynNative.KYN_GetBigBufferFreeSpace(handle, out freeSpace);
        public static KynResult KYN_FlushBigBuffer(bool sim, IntPtr handle) =>
            sim ? KynNativeSim.KYN_FlushBigBuffer(handle) : KynNative.KYN_FlushBigBuffer(handle);
    }
}
