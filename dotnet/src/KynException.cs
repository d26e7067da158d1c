using System;

namespace Kynvarlex
{
    /// <summary>
    /// A call of the library failed: <see cref="Code"/> is the result the C function gave
    /// (null when there is none, as for a device that did not open), <see cref="Text"/> the
    /// library's own sentence for it (KynResultText) and <see cref="Call"/> the C function.
    /// Each result code has its own subclass.
    /// </summary>
    public class KynException : Exception
    {
        public KynException(string call, KynResult? code, string text)
            : base(code == null ? $"{call}: {text}" : $"{call} returned {(int)code} ({Name(code.Value)}): {text}")
        {
            Call = call;
            Code = code;
            Text = text;
        }

        /// <summary>The C function that failed, e.g. "MoveKynAxisAbsWait".</summary>
        public string Call { get; }

        /// <summary>Its result, or null for failures without one.</summary>
        public KynResult? Code { get; }

        /// <summary>The library's sentence for the result.</summary>
        public string Text { get; }

        /// <summary>The exception of the right class for a result code.</summary>
        public static KynException For(string call, KynResult code, string text)
        {
            switch (code)
            {
                case KynResult.CommandFailed: return new KynCommandFailedException(call, text);
                case KynResult.NoReply: return new KynNoReplyException(call, text);
                case KynResult.InvalidAxis: return new KynInvalidAxisException(call, text);
                case KynResult.Timeout: return new KynTimeoutException(call, text);
                case KynResult.InvalidParameter: return new KynInvalidParameterException(call, text);
                case KynResult.InvalidBit: return new KynInvalidBitException(call, text);
                default: return new KynException(call, code, text);
            }
        }

        private static string Name(KynResult code) =>
            Enum.IsDefined(typeof(KynResult), code) ? code.ToString() : "unknown result";
    }

    /// <summary>1: the driver did not take a whole text or block, or a request failed.</summary>
    public class KynCommandFailedException : KynException
    {
        public KynCommandFailedException(string call, string text) : base(call, KynResult.CommandFailed, text) { }
    }

    /// <summary>2: a query came back empty.</summary>
    public class KynNoReplyException : KynException
    {
        public KynNoReplyException(string call, string text) : base(call, KynResult.NoReply, text) { }
    }

    /// <summary>3: an axis, axis mask or clear mask was refused.</summary>
    public class KynInvalidAxisException : KynException
    {
        public KynInvalidAxisException(string call, string text) : base(call, KynResult.InvalidAxis, text) { }
    }

    /// <summary>4: a blocking call or an awaited wait ran out of time.</summary>
    public class KynTimeoutException : KynException
    {
        public KynTimeoutException(string call, string text) : base(call, KynResult.Timeout, text) { }
    }

    /// <summary>5: a value, switch, level or size was out of its range.</summary>
    public class KynInvalidParameterException : KynException
    {
        public KynInvalidParameterException(string call, string text) : base(call, KynResult.InvalidParameter, text) { }
    }

    /// <summary>6: an I/O bit index was outside 0 to 15.</summary>
    public class KynInvalidBitException : KynException
    {
        public KynInvalidBitException(string call, string text) : base(call, KynResult.InvalidBit, text) { }
    }

    /// <summary>The device did not open: it does not exist, its name is too long, or it is
    /// open already (cards open exclusively).</summary>
    public class KynOpenException : KynException
    {
        public KynOpenException(string call, string text, int systemError = 0) : base(call, null, text)
        {
            SystemError = systemError;
        }

        /// <summary>Why the system refused the open: errno on Linux (16 EBUSY: another
        /// program holds the card; 2 ENOENT: no such card), the last error on Windows; 0 when
        /// the library refused the name itself.</summary>
        public int SystemError { get; }

        /// <summary>What an error of a failed open means for a card, as the message says it.</summary>
        internal static string Reason(int systemError)
        {
            if (Environment.OSVersion.Platform == PlatformID.Unix)
            {
                switch (systemError)
                {
                    case 16: return "another program holds the card (EBUSY)";
                    case 2: return "no such card: no driver device, and no card server serves that name (ENOENT)";
                    case 22: return "not a device name: letters, digits, '.', '_' and '-', at most 59 (EINVAL)";
                    case 13: return "the card is not this user's (EACCES)";
                    case 111: return "the card server that served this name has stopped (ECONNREFUSED)";
                }
            }
            string general = "it does not exist, the name is longer than 59 characters, or it is open already";
            return systemError == 0 ? general : $"{general} (system error {systemError})";
        }
    }
}
