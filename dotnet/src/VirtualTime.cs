using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;
using System.Threading;
using System.Threading.Tasks;
using Kynvarlex.Interop;
using Kynvarlex.Sim.Interop;
using ThreadState = System.Threading.ThreadState;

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
    /// leaves when it ends. Before the clock is advanced the waits must all have been paused,
    /// with none joining, for <see cref="SettleTicks"/> of real time, and the threads that
    /// started waits must be waiting themselves (blocked in a wait, a join or a sleep), so
    /// that code starting several waits one after another, then waiting for them, starts them
    /// all at the same card time. Only threads without a synchronisation context that are not
    /// pool threads are watched so (a program's main thread, a test's thread): pool threads
    /// and UI threads cannot be seen to wait, and a watched thread that stays busy holds the
    /// clock for at most <see cref="BusyTicks"/>.
    /// </remarks>
    internal sealed class VirtualTime : WaitClock
    {
        public static readonly VirtualTime Instance = new VirtualTime();

        // 0.5 ms of real time for every step of card time: long beside the few
        // microseconds between two waits started in a row, short beside the 10 ms step.
        private static readonly long SettleTicks = Stopwatch.Frequency / 2000;

        // The longest a busy starting thread holds the clock per step.
        private static readonly long BusyTicks = Stopwatch.Frequency / 50;

        private const ThreadState Waiting = ThreadState.WaitSleepJoin | ThreadState.Stopped | ThreadState.Unstarted | ThreadState.Aborted;
        private const int MostWatched = 16;

        private readonly object gate = new object();
        private readonly List<Sleeper> sleepers = new List<Sleeper>();
        // Copied on write, so that a wait joins without taking a lock: a starting thread
        // blocked on the scheduler's lock would look like a thread that waits.
        private WeakReference[] starters = new WeakReference[0];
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
            Watch(Thread.CurrentThread);
            Interlocked.Increment(ref participants);
            Interlocked.Increment(ref generation);
            return new Participant(this);
        }

        private void Leave()
        {
            lock (gate)
            {
                Interlocked.Decrement(ref participants);
                Interlocked.Increment(ref generation);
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
                Interlocked.Increment(ref generation);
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
                Interlocked.Increment(ref generation);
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

        private bool AllPaused() => sleepers.Count > 0 && sleepers.Count >= Volatile.Read(ref participants);

        private void Watch(Thread thread)
        {
            if (thread.IsThreadPoolThread || SynchronizationContext.Current != null) return;
            for (;;)
            {
                WeakReference[] known = Volatile.Read(ref starters);
                if (known.Any(reference => reference.Target == thread)) return;
                WeakReference[] next = known
                    .Where(reference => reference.Target is Thread alive && (alive.ThreadState & ThreadState.Stopped) == 0)
                    .Take(MostWatched - 1)
                    .Concat(new[] { new WeakReference(thread) })
                    .ToArray();
                if (Interlocked.CompareExchange(ref starters, next, known) == known) return;
            }
        }

        // Every watched thread but the pump's own is waiting.
        private bool StartersWaiting()
        {
            foreach (WeakReference reference in Volatile.Read(ref starters))
            {
                if (!(reference.Target is Thread thread) || thread == Thread.CurrentThread) continue;
                if ((thread.ThreadState & Waiting) == 0) return false;
            }
            return true;
        }

        private void Pump()
        {
            long seen = -1;
            long stableSince = 0;
            for (;;)
            {
                Thread.Yield();
                List<Sleeper> due;
                lock (gate)
                {
                    if (!AllPaused())
                    {
                        pumping = false;
                        return;
                    }
                    long now = Stopwatch.GetTimestamp();
                    long current = Interlocked.Read(ref generation);
                    if (current != seen)
                    {
                        seen = current;
                        stableSince = now;
                        continue;
                    }
                    long stable = now - stableSince;
                    if (stable < SettleTicks || (stable < BusyTicks && !StartersWaiting())) continue;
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
            Interlocked.Increment(ref generation);
            return due;
        }
    }
}
