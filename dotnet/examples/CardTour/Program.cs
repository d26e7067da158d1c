// A tour of the .NET library on a virtual card: open, move, read back, catch a
// refused call, then await ten moves at once on the card's virtual clock.
//   mcs -r:Kynvarlex.dll Program.cs && mono Program.exe
using System;
using System.Linq;
using System.Threading;
using System.Threading.Tasks;
using Kynvarlex;
using Kynvarlex.Sim;

internal static class Program
{
    private static int Main() => Run().GetAwaiter().GetResult();

    private static async Task<int> Run()
    {
        KynSim.UseVirtualClock(true); // pauses advance the card's clock, nobody sleeps
        using (var card = new KynCard("sim0", sim: true))
        {
            Console.WriteLine(card.Description);

            card.MoveTo(Axis.Y, 1000, TimeSpan.FromSeconds(5)); // MoveKynAxisAbsWait
            AxisValues positions = card.MotorPositions(Axis.X | Axis.Y);
            Console.WriteLine($"X {positions[Axis.X]}, Y {positions[Axis.Y]}");

            try
            {
                card.SetVelocity(Axis.Y, 0);
            }
            catch (KynInvalidParameterException error)
            {
                Console.WriteLine($"refused: {error.Message}");
            }

            // Ten moves awaited together take the card time of the longest one.
            TimeSpan start = KynSim.Clock;
            await Task.WhenAll(Axes.Each.Select((axis, i) =>
                card.MoveToAsync(axis, 1000 * (i + 1), TimeSpan.FromSeconds(10))));
            Console.WriteLine($"ten moves in {(KynSim.Clock - start).TotalMilliseconds} ms of card time");
            Console.WriteLine($"K at {card.MotorPosition(Axis.K)}");

            // Cancelling a wait stops the axis it waited for.
            using (var cancel = new CancellationTokenSource())
            {
                Task move = card.MoveToAsync(Axis.X, -100000, TimeSpan.FromSeconds(60), cancel.Token);
                cancel.Cancel();
                try
                {
                    await move;
                }
                catch (OperationCanceledException)
                {
                    Console.WriteLine($"cancelled; X stopped at {card.MotorPosition(Axis.X)}");
                }
            }
        }
        return 0;
    }
}
