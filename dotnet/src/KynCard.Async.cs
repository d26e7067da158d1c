using System;
using System.Collections.Generic;
using System.Globalization;
using System.Threading;
using System.Threading.Tasks;
using Kynvarlex.Interop;

namespace Kynvarlex
{
    // Waits that do not block: the C Wait forms' protocol, awaiting between the polls.
    public sealed partial class KynCard
    {
        private const int DonePollMs = 10;
        private const int LimitPollMs = 100;
        private const int LimitVelocityMax = 4000000;

        /// <summary>
        /// Moves one axis to a position and awaits its done flag, as MoveKynAxisAbsWait does:
        /// the done flag is cleared and "AXMA...;GDID" sent (MoveKynAxisAbs), then the done
        /// flags are read every 10 ms, awaiting between the reads, until the axis is done or
        /// the time-out is spent (<see cref="KynTimeoutException"/>; the axis goes on moving).
        /// Cancelling stops the axis ("AXST") and completes the task as cancelled.
        /// </summary>
        public Task MoveToAsync(Axis axis, int position, TimeSpan timeout, CancellationToken cancel = default(CancellationToken)) =>
            SingleAxisAsync(axis, timeout, cancel, "MoveKynAxisAbsWait", () => Api.MoveKynAxisAbs(sim, H, (int)axis, position));

        /// <summary>Moves one axis by a distance and awaits it, as MoveKynAxisRelWait does.</summary>
        public Task MoveByAsync(Axis axis, int distance, TimeSpan timeout, CancellationToken cancel = default(CancellationToken)) =>
            SingleAxisAsync(axis, timeout, cancel, "MoveKynAxisRelWait", () => Api.MoveKynAxisRel(sim, H, (int)axis, distance));

        /// <summary>
        /// Moves the axes of a mask and awaits every one of them, as the multi-axis Wait forms
        /// do. Cancelling stops each axis of the mask ("AXST", in axis order).
        /// </summary>
        public Task MoveAsync(Axis mask, int[] values, MoveOptions options, TimeSpan timeout, CancellationToken cancel = default(CancellationToken))
        {
            int[] checkedValues = TenValues(values);
            return MultiAxisAsync(mask, checkedValues, options, timeout, cancel);
        }

        /// <summary>Moves several axes, <c>{ [Axis.X] = 100, [Axis.Z] = 300 }</c>, and awaits them.</summary>
        public Task MoveAsync(IReadOnlyDictionary<Axis, int> targets, MoveOptions options, TimeSpan timeout, CancellationToken cancel = default(CancellationToken))
        {
            Axis mask = MaskOf(targets, out int[] values);
            return MultiAxisAsync(mask, values, options, timeout, cancel);
        }

        /// <summary>
        /// Homes one axis and awaits it, as the home Wait forms do: on a time-out "ST" is sent
        /// and the task fails with <see cref="KynTimeoutException"/>; cancelling sends the same
        /// "ST" and completes the task as cancelled.
        /// </summary>
        public Task HomeAsync(Axis axis, int position, HomeOptions options, TimeSpan timeout, CancellationToken cancel = default(CancellationToken))
        {
            string call = HomeName(options, true);
            int ms = Milliseconds(timeout);
            return Run(cancel, async clock =>
            {
                IntPtr h = H;
                int a = (int)axis;
                KynResult code;
                switch (options & (HomeOptions.Reverse | HomeOptions.Switch))
                {
                    case HomeOptions.None: code = Api.HomeKynAxisFwdUseEncoder(sim, h, a, position); break;
                    case HomeOptions.Switch: code = Api.HomeKynAxisFwdUseSwitch(sim, h, a, position); break;
                    case HomeOptions.Reverse: code = Api.HomeKynAxisRevUseEncoder(sim, h, a, position); break;
                    default: code = Api.HomeKynAxisRevUseSwitch(sim, h, a, position); break;
                }
                Check(code, call);
                await WaitDoneCore(clock, axis, ms, call, cancel, SendUnprefixedStop).ConfigureAwait(false);
            });
        }

        /// <summary>
        /// Jogs to the forward (or reverse) limit and awaits it, as FindKynAxisFwdLimit and
        /// FindKynAxisRevLimit do: "AXLNJG...;" is sent, then every 100 ms the status query
        /// "QA" is made (with its own 5 ms pause, as every query) until it shows the limit or
        /// the time-out is spent ("ST" and <see cref="KynTimeoutException"/>). Cancelling
        /// sends the same "ST" and completes the task as cancelled.
        /// </summary>
        public Task FindLimitAsync(Axis axis, int velocity, TimeSpan timeout, bool reverse = false, CancellationToken cancel = default(CancellationToken))
        {
            string call = reverse ? "FindKynAxisRevLimit" : "FindKynAxisFwdLimit";
            int ms = Milliseconds(timeout);
            return Run(cancel, clock => FindLimitCore(clock, axis, velocity, ms, reverse, call, cancel));
        }

        /// <summary>
        /// Awaits the done flags of every axis of a mask (1 to 1023) without clearing or sending
        /// anything, the poll of the C Wait forms on its own. Cancelling sends nothing.
        /// </summary>
        public Task WaitDoneAsync(Axis mask, TimeSpan timeout, CancellationToken cancel = default(CancellationToken))
        {
            int ms = Milliseconds(timeout);
            if (mask == Axis.None || (mask & ~Axis.All) != 0) return Task.FromException(Failure(KynResult.InvalidAxis, "WaitDoneAsync"));
            return Run(cancel, clock => WaitDoneCore(clock, mask, ms, "WaitDoneAsync", cancel, null));
        }

        private Task SingleAxisAsync(Axis axis, TimeSpan timeout, CancellationToken cancel, string call, Func<KynResult> start)
        {
            int ms = Milliseconds(timeout);
            return Run(cancel, async clock =>
            {
                Check(start(), call);
                await WaitDoneCore(clock, axis, ms, call, cancel, null, () => StopEach(axis)).ConfigureAwait(false);
            });
        }

        private Task MultiAxisAsync(Axis mask, int[] values, MoveOptions options, TimeSpan timeout, CancellationToken cancel)
        {
            string call = MultiAxisName(options, true);
            int ms = Milliseconds(timeout);
            return Run(cancel, async clock =>
            {
                Check(MultiAxis(options, null, mask, values), call);
                await WaitDoneCore(clock, mask, ms, call, cancel, null, () => StopEach(mask)).ConfigureAwait(false);
            });
        }

        // A cancelled token ends the call before anything is sent; argument errors and
        // failed sends come back as a faulted task, as everything after them does. The wait
        // counts on its clock from before its first request until it has ended.
        private Task Run(CancellationToken cancel, Func<WaitClock, Task> body)
        {
            if (cancel.IsCancellationRequested) return Task.FromCanceled(cancel);
            WaitClock clock;
            IDisposable joined;
            Task task;
            try
            {
                clock = WaitClock.For(sim);
                joined = clock.Join();
            }
            catch (Exception error)
            {
                return Task.FromException(error);
            }
            try
            {
                task = body(clock);
            }
            catch (Exception error)
            {
                joined.Dispose();
                return Task.FromException(error);
            }
            if (!task.IsCompleted) return LeaveWhenDone(task, joined);
            joined.Dispose();
            return task;
        }

        private static async Task LeaveWhenDone(Task task, IDisposable joined)
        {
            try
            {
                await task.ConfigureAwait(false);
            }
            finally
            {
                joined.Dispose();
            }
        }

        // The poll of WaitForDone: read, done or pause 10 ms, spend the budget, read again.
        // onTimeout runs when the budget is spent, onCancel (or else onTimeout) when cancelled.
        private async Task WaitDoneCore(WaitClock clock, Axis mask, int timeoutMs, string call, CancellationToken cancel,
            Action onTimeout, Action onCancel = null)
        {
            long budget = timeoutMs;
            uint want = (uint)mask;
            for (;;)
            {
                Api.GetAllKynDoneFlags(sim, H, out uint word);
                if ((word & want) == want && budget > 0) return;
                if ((word & want) == want) break;
                await Pause(clock, DonePollMs, cancel, onCancel ?? onTimeout).ConfigureAwait(false);
                budget -= DonePollMs;
                if (budget <= 0) break;
            }
            onTimeout?.Invoke();
            throw Failure(KynResult.Timeout, call);
        }

        private async Task FindLimitCore(WaitClock clock, Axis axis, int velocity, int timeoutMs, bool reverse, string call, CancellationToken cancel)
        {
            if (!Axes.IsSingle(axis)) throw Failure(KynResult.InvalidAxis, call);
            if (velocity < 1 || velocity > LimitVelocityMax) throw Failure(KynResult.InvalidParameter, call);
            string text = "A" + Axes.LetterOf(axis) + "LNJG" + (reverse ? "-" : "") + velocity.ToString(CultureInfo.InvariantCulture) + ";";
            Check(Api.SendKynTextCommand(sim, H, text), call);
            byte direction = (byte)(reverse ? 'M' : 'P');
            var reply = new byte[ReplySize];
            long budget = timeoutMs;
            for (;;)
            {
                await Pause(clock, LimitPollMs, cancel, SendUnprefixedStop).ConfigureAwait(false);
                Api.SendKynQueryCommand(sim, H, "QA", reply);
                bool atLimit = reply[0] == direction && reply[2] == (byte)'L';
                if (atLimit && budget > 0) return;
                if (atLimit) break;
                budget -= LimitPollMs;
                if (budget <= 0) break;
            }
            SendUnprefixedStop();
            throw Failure(KynResult.Timeout, call);
        }

        // Awaits one pause. On cancellation, sends the stop and rethrows, so the task ends
        // cancelled.
        private static async Task Pause(WaitClock clock, int ms, CancellationToken cancel, Action stop)
        {
            try
            {
                await clock.Delay(ms, cancel).ConfigureAwait(false);
            }
            catch (OperationCanceledException)
            {
                stop?.Invoke();
                throw;
            }
        }

        // The stop the home and limit-search forms send at their time-out; the controller
        // applies it to the axis addressed last.
        private void SendUnprefixedStop() => Api.SendKynTextCommand(sim, H, "ST");

        private void StopEach(Axis mask)
        {
            foreach (Axis axis in Axes.Each)
                if ((mask & axis) != 0) Api.StopKynAxis(sim, H, (int)axis);
        }
    }
}
