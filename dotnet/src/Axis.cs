using System;

namespace Kynvarlex
{
    /// <summary>The ten axes as the card's bits; a set of axes is a mask.</summary>
    [Flags]
    public enum Axis : uint
    {
        None = 0,
        X = 1,
        Y = 2,
        Z = 4,
        T = 8,
        U = 16,
        V = 32,
        R = 64,
        S = 128,
        W = 256,
        K = 512,
        All = 1023,
    }

    /// <summary>The results of the C functions (KynResultCode).</summary>
    public enum KynResult
    {
        Success = 0,
        CommandFailed = 1,
        NoReply = 2,
        InvalidAxis = 3,
        Timeout = 4,
        InvalidParameter = 5,
        InvalidBit = 6,
    }

    /// <summary>The forms of a multi-axis move (MoveKyn{Independent,Linear}{Abs,Rel}[Mt]).</summary>
    [Flags]
    public enum MoveOptions
    {
        /// <summary>Independent and absolute, with the "AA" prefix.</summary>
        None = 0,
        /// <summary>The values are distances (Rel), not targets (Abs).</summary>
        Relative = 1,
        /// <summary>Linear interpolation (MoveKynLinear...), not independent axes.</summary>
        Linear = 2,
        /// <summary>The "AM" prefix (the Mt forms).</summary>
        Mt = 4,
    }

    /// <summary>The forms of a home command (HomeKynAxis{Fwd,Rev}Use{Encoder,Switch}).</summary>
    [Flags]
    public enum HomeOptions
    {
        /// <summary>Forward, on the encoder's index.</summary>
        None = 0,
        /// <summary>In reverse (Rev), not forward.</summary>
        Reverse = 1,
        /// <summary>On the home switch, not the encoder.</summary>
        Switch = 2,
    }

    /// <summary>The axes' bits, letters and order.</summary>
    public static class Axes
    {
        /// <summary>X to K, in the order of the ten-value arrays.</summary>
        public static readonly Axis[] Each =
        {
            Axis.X, Axis.Y, Axis.Z, Axis.T, Axis.U, Axis.V, Axis.R, Axis.S, Axis.W, Axis.K,
        };

        /// <summary>The number of axes, and of values in an axis array.</summary>
        public const int Count = 10;

        private const string Letters = "XYZTUVRSWK";

        /// <summary>True for exactly one of the ten axis bits.</summary>
        public static bool IsSingle(Axis axis)
        {
            uint bits = (uint)axis;
            return bits != 0 && bits <= (uint)Axis.K && (bits & (bits - 1)) == 0;
        }

        /// <summary>The position of a single axis in the ten-value arrays (X is 0).</summary>
        public static int IndexOf(Axis axis)
        {
            if (!IsSingle(axis)) throw new ArgumentException($"{axis} is not one axis", nameof(axis));
            int index = 0;
            for (uint bits = (uint)axis; bits > 1; bits >>= 1) index++;
            return index;
        }

        /// <summary>The letter of a single axis in command texts ('X' to 'K').</summary>
        public static char LetterOf(Axis axis) => Letters[IndexOf(axis)];
    }
}
