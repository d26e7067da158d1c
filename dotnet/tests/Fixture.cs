using System;
using System.Collections.Generic;
using System.Linq;
using Kynvarlex;
using Kynvarlex.Sim;
using NUnit.Framework;

namespace Kynvarlex.Tests
{
    /// <summary>A fresh virtual card on the virtual clock for every test, and the trace.</summary>
    public abstract class CardFixture
    {
        protected const string CardName = "simnet";
        protected KynCard Card;

        [SetUp]
        public void OpenCard()
        {
            KynSim.Reset();
            KynSim.UseVirtualClock(true);
            Card = new KynCard(CardName, sim: true);
            KynSim.TraceClear();
        }

        [TearDown]
        public void CloseCard()
        {
            Card.Dispose();
        }

        /// <summary>The command texts sent since the trace was last cleared.</summary>
        protected static List<string> Texts() =>
            KynSim.Trace().Where(e => e.Text != null).Select(e => e.Text).ToList();

        /// <summary>The trace as short steps: request name and input, or the pause.</summary>
        protected static List<string> Steps() =>
            KynSim.Trace().Select(e => e.Kind == TraceKind.Pause
                ? $"pause {e.PauseMs}"
                : $"{e.RequestName} {(e.Text ?? BitConverter.ToString(e.Input))}").ToList();

        /// <summary>Reopens the card fresh: same name, defaults, clock at 0, trace empty.</summary>
        protected void FreshCard()
        {
            Card.Dispose();
            OpenCard();
        }
    }
}
