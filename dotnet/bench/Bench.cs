// .NET calls beside the same calls made from C, on a bare virtual card
// (controller off, trace off, virtual clock), in one process and one run.
// bash dotnet/bench/run.sh prints the table; the figures are medians of five.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;
using System.Runtime.InteropServices;
using Kynvarlex;
using Kynvarlex.Interop;
using Kynvarlex.Sim;

internal static class Bench
{
    [DllImport("kynbench_c", CallingConvention = CallingConvention.Winapi)]
    private static extern double KynBenchC(IntPtr handle, int which, int n);

    [DllImport("kynbench_c", CallingConvention = CallingConvention.Winapi)]
    private static extern int KynBenchNothing(IntPtr handle, int axis, out int value);

    private const int Calls = 200000;

    private sealed class Row
    {
        public string Name;
        public int C;
        public Action Layer;
        public Action Raw;

        public Row(string name, int c, Action layer, Action raw)
        {
            Name = name;
            C = c;
            Layer = layer;
            Raw = raw;
        }
    }

    private static double NsPerCall(Action call)
    {
        var watch = Stopwatch.StartNew();
        for (int i = 0; i < Calls; i++) call();
        return watch.Elapsed.TotalMilliseconds * 1e6 / Calls;
    }

    private static double Median(Func<double> measure)
    {
        var runs = Enumerable.Range(0, 5).Select(_ => measure()).OrderBy(x => x).ToList();
        return runs[2];
    }

    private static int Main()
    {
        KynSim.Reset();
        KynSim.UseVirtualClock(true);
        KynSim.TraceEnable(false);
        using (var card = new KynCard("simbench", sim: true))
        {
            KynSim.SetInterpreter("simbench", false);
            IntPtr h = card.Handle.DangerousGetHandle();
            var ten = new int[10];
            var rows = new List<Row>
            {
                new Row("GetKynAxisMotorPosition", 0, () => card.MotorPosition(Axis.Y), () => KynNativeSim.GetKynAxisMotorPosition(h, 2, out int _)),
                new Row("GetMotorPositions", 1, () => card.MotorPositions(), () => KynNativeSim.GetMotorPositions(h, ten)),
                new Row("MoveKynAxisAbs", 2, () => card.MoveTo(Axis.Y, 1000), () => KynNativeSim.MoveKynAxisAbs(h, 2, 1000)),
                new Row("SendKynTextCommand", 3, () => card.Send("AYST"), () => KynNativeSim.SendKynTextCommand(h, "AYST")),
                new Row("GetAllKynDoneFlags", 5, () => { Axis unused = card.DoneFlags; }, () => KynNativeSim.GetAllKynDoneFlags(h, out uint _)),
            };
            double floor = Median(() => KynBenchC(h, 4, Calls));
            double transition = Median(() => NsPerCall(() => KynBenchNothing(h, 2, out int _)));
            Console.WriteLine($"floor (KynSimRequestDirect from C): {floor:F1} ns; a DllImport of a C function that does nothing: {transition:F1} ns");
            Console.WriteLine("| Export | C ns | raw DllImport ns | KynCard ns | KynCard / C | raw / C | KynCard / raw |");
            Console.WriteLine("|---|---:|---:|---:|---:|---:|---:|");
            foreach (var row in rows)
            {
                row.Layer();
                double c = Median(() => KynBenchC(h, row.C, Calls));
                double raw = Median(() => NsPerCall(row.Raw));
                double layer = Median(() => NsPerCall(row.Layer));
                Console.WriteLine($"| `{row.Name}` | {c:F1} | {raw:F1} | {layer:F1} | {layer / c:F2} | {raw / c:F2} | {layer / raw:F2} |");
            }
        }
        return 0;
    }
}
