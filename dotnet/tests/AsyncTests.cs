using System;
using System.Collections.Generic;
using System.Linq;
using System.Threading;
using System.Threading.Tasks;
using Kynvarlex;
using Kynvarlex.Sim;
using NUnit.Framework;

namespace Kynvarlex.Tests
{
    /// <summary>The awaited waits on the virtual clock: shared card time, cancellation, and
    /// time-outs that leave the same trace as the C Wait forms.</summary>
    [TestFixture]
    public class AsyncTests : CardFixture
    {
        private static readonly TimeSpan Long = TimeSpan.FromSeconds(60);

        private static T Await<T>(Task<T> task) => task.GetAwaiter().GetResult();

        private static void Await(Task task) => task.GetAwaiter().GetResult();

        [Test]
        public void TenConcurrentMovesTakeTheCardTimeOfTheLongest()
        {
            // Alone, the longest move (K to 10000) takes 0.65 s of card time.
            TimeSpan start = KynSim.Clock;
            Await(Card.MoveToAsync(Axis.K, 10000, Long));
            TimeSpan longest = KynSim.Clock - start;
            Assert.That(longest, Is.EqualTo(TimeSpan.FromMilliseconds(650)));

            FreshCard();
            start = KynSim.Clock;
            Await(Task.WhenAll(Axes.Each.Select((axis, i) => Card.MoveToAsync(axis, 1000 * (i + 1), Long))));
            Assert.That(KynSim.Clock - start, Is.EqualTo(longest));
            Assert.That(Card.MotorPositions().Values, Is.EqualTo(Enumerable.Range(1, 10).Select(i => 1000 * i)));
        }

        [Test]
        public void WaitsStartedSlowlyByOneThreadStillStartTogether()
        {
            // The thread is busy (not waiting) for 3 ms between two starts: the clock waits.
            var moves = new List<Task>();
            TimeSpan start = KynSim.Clock;
            foreach (Axis axis in Axes.Each)
            {
                moves.Add(Card.MoveToAsync(axis, axis == Axis.K ? 10000 : 1000, Long));
                var busy = System.Diagnostics.Stopwatch.StartNew();
                while (busy.ElapsedMilliseconds < 3) { }
            }
            Await(Task.WhenAll(moves));
            Assert.That(KynSim.Clock - start, Is.EqualTo(TimeSpan.FromMilliseconds(650)));
            Assert.That(Texts().Count(t => t.Contains("MA")), Is.EqualTo(10));
        }

        private static readonly Func<KynCard, Task>[] EveryFamily =
        {
            c => c.MoveAsync(new Dictionary<Axis, int> { [Axis.X] = 1000, [Axis.Y] = 2000 }, MoveOptions.Linear, Long),
            c => c.MoveByAsync(Axis.Z, -1000, Long),
            c => c.HomeAsync(Axis.T, 0, HomeOptions.Switch, Long),
            c => c.FindLimitAsync(Axis.U, 400000, Long, reverse: true),
        };

        [Test]
        public void ConcurrentWaitsOfEveryFamilyShareTheClock()
        {
            var alone = new List<TimeSpan>();
            foreach (var wait in EveryFamily)
            {
                FreshCard();
                Await(wait(Card));
                alone.Add(KynSim.Clock);
            }
            FreshCard();
            Await(Task.WhenAll(EveryFamily.Select(wait => wait(Card))));
            // The limit search's queries pause 5 ms inside the call, so the others' polls can
            // come out of step with it by up to one poll.
            Assert.That(KynSim.Clock, Is.InRange(alone.Max(), alone.Max() + TimeSpan.FromMilliseconds(10)));
            Assert.That(Card.MotorPosition(Axis.Y), Is.EqualTo(2000));
            Assert.That(Card.MotorPosition(Axis.Z), Is.EqualTo(-1000));
            Assert.That(Card.LimitFlags & Axis.U, Is.EqualTo(Axis.U));
        }

        [Test]
        public void ACancelledMoveSendsTheStopAndLeavesTheAxisAtRest()
        {
            using (var cancel = new CancellationTokenSource())
            {
                Task move = Card.MoveToAsync(Axis.X, 100000, Long, cancel.Token);
                // Let 0.5 s of card time pass while the move is awaited.
                Assert.Throws<KynTimeoutException>(() => Await(Card.WaitDoneAsync(Axis.Y, TimeSpan.FromMilliseconds(500))));
                cancel.Cancel();
                Assert.Throws<TaskCanceledException>(() => Await(move));
                Assert.That(move.IsCanceled, Is.True);
            }
            Assert.That(Texts(), Is.EqualTo(new[] { "AXMA100000;GDID", "AXST" }));
            int stopped = Card.MotorPosition(Axis.X);
            Assert.That(stopped, Is.GreaterThan(0).And.LessThan(100000));
            KynCard.Wait(TimeSpan.FromSeconds(1), sim: true);
            Assert.That(Card.MotorPosition(Axis.X), Is.EqualTo(Card.MotorPosition(Axis.X)));
            Assert.That(Card.Velocities(Axis.X)[Axis.X], Is.GreaterThan(0), "the set velocity stays");
            int atRest = Card.MotorPosition(Axis.X);
            KynCard.Wait(TimeSpan.FromSeconds(1), sim: true);
            Assert.That(Card.MotorPosition(Axis.X), Is.EqualTo(atRest));
        }

        [Test]
        public void ACancelledHomingSendsTheStopOfItsTimeOut()
        {
            Card.MoveTo(Axis.Y, 200000, Long);
            KynSim.TraceClear();
            using (var cancel = new CancellationTokenSource())
            {
                Task home = Card.HomeAsync(Axis.Y, 0, HomeOptions.Reverse | HomeOptions.Switch, Long, cancel.Token);
                cancel.Cancel();
                Assert.Throws<TaskCanceledException>(() => Await(home));
            }
            Assert.That(Texts(), Is.EqualTo(new[] { "AYHSHR0;ID", "ST" }));
        }

        [Test]
        public void ATokenCancelledBeforehandSendsNothing()
        {
            var cancelled = new CancellationToken(true);
            Assert.That(Card.MoveToAsync(Axis.X, 100, Long, cancelled).IsCanceled, Is.True);
            Assert.That(KynSim.TraceLength, Is.EqualTo(0));
        }

        // A C Wait form and its awaited form, each on a fresh card: the same exception, and
        // the same trace (requests, their bytes and every pause).
        private static IEnumerable<TestCaseData> TimeOuts()
        {
            TimeSpan t = TimeSpan.FromMilliseconds(55);
            yield return Pair("MoveTo", c => c.MoveTo(Axis.X, 100000, t), c => c.MoveToAsync(Axis.X, 100000, t));
            yield return Pair("MoveToZero", c => c.MoveTo(Axis.X, 100000, TimeSpan.Zero), c => c.MoveToAsync(Axis.X, 100000, TimeSpan.Zero));
            yield return Pair("MoveBy", c => c.MoveBy(Axis.Y, -100000, t), c => c.MoveByAsync(Axis.Y, -100000, t));
            yield return Pair("MoveMtRel", c => c.Move(Axis.X | Axis.K, new[] { 1, 0, 0, 0, 0, 0, 0, 0, 0, 90000 }, MoveOptions.Mt | MoveOptions.Relative, t),
                c => c.MoveAsync(Axis.X | Axis.K, new[] { 1, 0, 0, 0, 0, 0, 0, 0, 0, 90000 }, MoveOptions.Mt | MoveOptions.Relative, t));
            yield return Pair("Home", c => c.Home(Axis.Z, 5, HomeOptions.Reverse, t), c => c.HomeAsync(Axis.Z, 5, HomeOptions.Reverse, t));
            yield return Pair("FindLimit", c => c.FindLimit(Axis.V, 1000, TimeSpan.FromMilliseconds(250)),
                c => c.FindLimitAsync(Axis.V, 1000, TimeSpan.FromMilliseconds(250)));
            yield return Pair("FindLimitZero", c => c.FindLimit(Axis.V, 1000, TimeSpan.Zero, reverse: true),
                c => c.FindLimitAsync(Axis.V, 1000, TimeSpan.Zero, reverse: true));
            // Not time-outs, but the same comparison: success, and refusals before anything is sent.
            yield return Pair("MoveDone", c => c.MoveTo(Axis.X, 1000, Long), c => c.MoveToAsync(Axis.X, 1000, Long));
            yield return Pair("LimitFound", c => c.FindLimit(Axis.W, 4000000, Long), c => c.FindLimitAsync(Axis.W, 4000000, Long));
            yield return Pair("BadAxis", c => c.FindLimit(Axis.X | Axis.Y, 0, t), c => c.FindLimitAsync(Axis.X | Axis.Y, 0, t));
            yield return Pair("BadVelocity", c => c.FindLimit(Axis.X, 0, t), c => c.FindLimitAsync(Axis.X, 0, t));
            yield return Pair("BadPosition", c => c.MoveTo(Axis.X, int.MinValue, t), c => c.MoveToAsync(Axis.X, int.MinValue, t));
        }

        private static TestCaseData Pair(string name, Action<KynCard> blocking, Func<KynCard, Task> awaited) =>
            new TestCaseData(blocking, awaited).SetName("AwaitedLikeTheCForm_" + name);

        [TestCaseSource(nameof(TimeOuts))]
        public void AnAwaitedWaitGivesTheResultAndTraceOfTheCForm(Action<KynCard> blocking, Func<KynCard, Task> awaited)
        {
            KynResult? expected = Outcome(() => blocking(Card), out string expectedCall);
            List<string> expectedTrace = Steps();
            FreshCard();
            KynResult? got = Outcome(() => Await(awaited(Card)), out string call);
            Assert.That(got, Is.EqualTo(expected));
            Assert.That(call, Is.EqualTo(expectedCall));
            Assert.That(Steps(), Is.EqualTo(expectedTrace));
        }

        private static KynResult? Outcome(Action action, out string call)
        {
            try
            {
                action();
                call = null;
                return null;
            }
            catch (KynException error)
            {
                call = error.Call;
                return error.Code;
            }
        }

        [Test]
        public void OnTheWallClockAnAwaitedMovePollsEvery10Ms()
        {
            KynSim.UseVirtualClock(false);
            try
            {
                KynSim.TraceClear();
                Task move = Card.MoveToAsync(Axis.X, 1000, TimeSpan.FromSeconds(5));
                Assert.That(move.IsCompleted, Is.False, "the call returns while the axis moves");
                Await(move);
                Assert.That(Card.MotorPosition(Axis.X), Is.EqualTo(1000));
                var reads = KynSim.Trace().Where(e => e.RequestName == "IOCTL_GET_DONE_FLAGS").ToList();
                // 0.2 s of motion: about 20 reads; never more than one per 10 ms.
                Assert.That(reads.Count, Is.InRange(2, 22));
                for (int i = 1; i < reads.Count; i++)
                    Assert.That(reads[i].Time - reads[i - 1].Time, Is.GreaterThanOrEqualTo(TimeSpan.FromMilliseconds(9)));
            }
            finally
            {
                KynSim.UseVirtualClock(true);
            }
        }
    }
}
