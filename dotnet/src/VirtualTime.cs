using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Threading;
using System.Threading.Tasks;
using Kynvarlex.Interop;
using Kynvarlex.Sim.Interop;

namespace Kynvarlex
{
    /// <summary>How an awaited wait pauses between its polls.</summary>
    internal abstract class WaitClock
    {
        /// <summary>Counts an awaited wait in from its first request until it ends.</summary>
        public abstract IDisposable Join();

        /// <summary>Completes after the pause; cancelled by the token.</summary>
        public abstract Task Delay(int ms, CancellationToken cancel);

        /// <summary>The wall clock: a pause is a timer, no thread waits.</summary>
        public static readonly WaitClock Wall = new WallClock();

        /// <summary>The clock for a card: the virtual card's virtual clock when it is in use.</summary>
        public static WaitClock For(bool sim) =>
            sim && KynSimNative.KynSimClockIsVirtual() != 0 ? VirtualTime.Instance : Wall;

        private sealed class WallClock : WaitClock
        {
            public override IDisposable Join() => Nothing.Instance;

            public override Task Delay(int ms, CancellationToken cancel) => Task.Delay(ms, cancel);
        }

        internal sealed class Nothing : IDisposable
        {
            public static readonly Nothing Instance = new Nothing();

            public void Dispose() { }
        }
    }

    /// <summary>
    /// Awaited waits on the virtual card's virtual clock. The clock moves only when every
    /// awaited wait in progress is paused: then it is advanced, with one KynWait of the
    /// virtual card's library, to the earliest end of a pause, and the waits whose pauses
    /// have ended go on. So waits that run at the same time share the card's time: ten
    /// concurrent moves take the card time of the longest, not the sum, and no thread sleeps.
    /// </summary>
    /// <remarks>
    /// The clock is the process's, so there is one scheduler. A wait joins when it starts and
    /// leaves when it ends. Before the clock is advanced the waits must have been paused, and
    /// none must have joined, for <see cref="SettleTicks"/> of real time: waits started one
    /// after another by the same code, before it awaits them, join the same card time.
    /// </remarks>
    internal sealed class VirtualTime : WaitClock
    {
        public static readonly VirtualTime Instance = new VirtualTime();

        // 0.5 ms of real time for every step of card time: long beside the few
        // microseconds between two waits started in a row, short beside the 10 ms step.
        private static readonly long SettleTicks = Stopwatch.Frequency / 2000;

        private readonly object gate = new object();
        private readonly List<Sleeper> sleepers = new List<Sleeper>();
        private int participants;
        private long generation;
        private bool pumping;

        private sealed class Sleeper
        {
            public ulong WakeMicros;
            public readonly TaskCompletionSource<bool> Done =
                new TaskCompletionSource<bool>(TaskCreationOptions.RunContinuationsAsynchronously);
            public CancellationTokenRegistration Registration;
        }

        private sealed class Participant : IDisposable
        {
            private VirtualTime owner;

            public Participant(VirtualTime owner)
            {
                this.owner = owner;
            }

            public void Dispose()
            {
                VirtualTime leaving = Interlocked.Exchange(ref owner, null);
                leaving?.Leave();
            }
        }

        public override IDisposable Join()
        {
            lock (gate)
            {
                participants++;
                generation++;
            }
            return new Participant(this);
        }

        private void Leave()
        {
            lock (gate)
            {
                participants--;
                generation++;
                StartPumpIfIdle();
            }
        }

        public override Task Delay(int ms, CancellationToken cancel)
        {
            if (cancel.IsCancellationRequested) return Task.FromCanceled(cancel);
            var sleeper = new Sleeper();
            lock (gate)
            {
                sleeper.WakeMicros = KynSimNative.KynSimClockMicros() + (ulong)Math.Max(ms, 0) * 1000;
                sleepers.Add(sleeper);
                generation++;
                StartPumpIfIdle();
            }
            if (cancel.CanBeCanceled)
                sleeper.Registration = cancel.Register(() => Cancel(sleeper, cancel));
            return sleeper.Done.Task;
        }

        private void Cancel(Sleeper sleeper, CancellationToken cancel)
        {
            lock (gate)
            {
                if (!sleepers.Remove(sleeper)) return;
                generation++;
            }
            sleeper.Done.TrySetCanceled(cancel);
        }

        // Called under the gate.
        private void StartPumpIfIdle()
        {
            if (pumping || !AllPaused()) return;
            pumping = true;
            ThreadPool.QueueUserWorkItem(_ => Pump());
        }

        private bool AllPaused() => sleepers.Count > 0 && sleepers.Count >= participants;

        private void Pump()
        {
            for (;;)
            {
                long seen;
                lock (gate)
                {
                    if (!AllPaused())
                    {
                        pumping = false;
                        return;
                    }
                    seen = generation;
                }
                Settle();
                List<Sleeper> due;
                lock (gate)
                {
                    if (generation != seen) continue;
                    if (!AllPaused())
                    {
                        pumping = false;
                        return;
                    }
                    due = Advance();
                    pumping = false;
                }
                foreach (Sleeper sleeper in due)
                {
                    sleeper.Registration.Dispose();
                    sleeper.Done.TrySetResult(true);
                }
                return;
            }
        }

        private static void Settle()
        {
            long until = Stopwatch.GetTimestamp() + SettleTicks;
            while (Stopwatch.GetTimestamp() < until) Thread.Yield();
        }

        // Called under the gate: moves the clock to the earliest wake-up and takes the due.
        private List<Sleeper> Advance()
        {
            ulong earliest = ulong.MaxValue;
            foreach (Sleeper sleeper in sleepers) earliest = Math.Min(earliest, sleeper.WakeMicros);
            ulong now = KynSimNative.KynSimClockMicros();
            if (earliest > now)
            {
                ulong ms = (earliest - now + 999) / 1000;
                KynNativeSim.KynWait((uint)Math.Min(ms, 3600000UL));
                now = KynSimNative.KynSimClockMicros();
            }
            var due = new List<Sleeper>();
            sleepers.RemoveAll(sleeper =>
            {
                if (sleeper.WakeMicros > now) return false;
                due.Add(sleeper);
                return true;
            });
            generation++;
            return due;
        }
    }
}
