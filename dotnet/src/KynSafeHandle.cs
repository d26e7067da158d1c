using System;
using System.Runtime.InteropServices;
using Kynvarlex.Interop;

namespace Kynvarlex
{
    /// <summary>
    /// The controller handle of one opened card. It is released once, by
    /// <see cref="KynCard.Dispose"/> or, for a card that was never disposed, by the finaliser,
    /// with CloseKynHandle of the library that opened it.
    /// </summary>
    public sealed class KynSafeHandle : SafeHandle
    {
        private readonly bool sim;

        internal KynSafeHandle(IntPtr handle, bool sim) : base(IntPtr.Zero, true)
        {
            this.sim = sim;
            SetHandle(handle);
        }

        public override bool IsInvalid => handle == IntPtr.Zero;

        /// <summary>True when the CloseKynHandle of the release reported success.</summary>
        internal bool ClosedCleanly { get; private set; }

        protected override bool ReleaseHandle()
        {
            ClosedCleanly = Api.CloseKynHandle(sim, handle) != 0;
            return ClosedCleanly;
        }
    }
}
