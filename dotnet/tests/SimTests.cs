using System;
using System.IO;
using System.Linq;
using Kynvarlex;
using Kynvarlex.Sim;
using Kynvarlex.Sim.Interop;
using NUnit.Framework;

namespace Kynvarlex.Tests
{
    /// <summary>The virtual card's API from .NET: description files, the record, the trace,
    /// replays, and the choices of library and time-out.</summary>
    [TestFixture]
    public class SimTests : CardFixture
    {
        private static string Example => Path.Combine(
            Environment.GetEnvironmentVariable("KYNVARLEX_SOURCE_DIR") ?? "../..", "examples", "card.toml");

        [Test]
        public void ADescriptionFileSetsTheWorldAndABadOneNamesItsLine()
        {
            KynSim.CreateCardFromFile("simfile", Example);
            KynSimAxisDescription x = KynSim.GetAxisDescription("simfile", Axis.X);
            Assert.That(x.forward_limit, Is.EqualTo(30000));
            Assert.That(x.home, Is.EqualTo(5000));
            using (var card = new KynCard("simfile", sim: true))
            {
                card.FindLimit(Axis.X, 400000, TimeSpan.FromSeconds(10));
                Assert.That(card.MotorPosition(Axis.X), Is.GreaterThanOrEqualTo(30000));
            }
            string bad = Path.GetTempFileName();
            File.WriteAllText(bad, "[axes.X]\nhome_width = 0\n");
            try
            {
                var error = Assert.Throws<InvalidOperationException>(() => KynSim.LoadDescription(CardName, bad));
                Assert.That(error.Message, Is.StringContaining("KynSimLoadDescription"));
                Assert.That(error.Message, Is.StringContaining("2"));
            }
            finally
            {
                File.Delete(bad);
            }
            var defaults = KynSim.DefaultAxisDescription();
            defaults.forward_limit = 5000;
            KynSim.SetAxisDescription(CardName, Axis.Y, defaults);
            Assert.That(KynSim.GetAxisDescription(CardName, Axis.Y).forward_limit, Is.EqualTo(5000));
            Assert.That(KynSim.GetIoDescription(CardName).loopback.Length, Is.EqualTo(16));
        }

        [Test]
        public void TheRecordFollowsAMove()
        {
            KynSim.RecordStart(CardName, TimeSpan.FromMilliseconds(10), 1000, Axis.Y);
            Card.MoveTo(Axis.Y, 1000, TimeSpan.FromSeconds(5));
            KynSim.RecordStop(CardName);
            var samples = KynSim.Record(CardName);
            Assert.That(samples.Count, Is.InRange(19, 22));
            Assert.That(samples.Last().Motor[Axis.Y], Is.EqualTo(1000));
            Assert.That(samples.Select(s => s.Motor[Axis.Y]), Is.Ordered);
            string csv = Path.GetTempFileName();
            try
            {
                KynSim.RecordWriteCsv(CardName, csv);
                Assert.That(File.ReadAllLines(csv).Length, Is.EqualTo(samples.Count + 1));
            }
            finally
            {
                File.Delete(csv);
            }
            Assert.Throws<InvalidOperationException>(() => KynSim.RecordStart("simnone", TimeSpan.FromMilliseconds(1)));
        }

        [Test]
        public void TheTraceSaysWhatWasSentAndAReplayPlaysItBack()
        {
            Card.MoveTo(Axis.Z, 700, TimeSpan.FromSeconds(5));
            var events = KynSim.Trace();
            Assert.That(events.First().RequestName, Is.EqualTo("IOCTL_CLEAR_DONE_FLAGS"));
            Assert.That(events[1].Text, Is.EqualTo("AZMA700;GDID"));
            Assert.That(events.Count(e => e.Kind == TraceKind.Pause && e.PauseMs == 10), Is.GreaterThan(0));
            string described = KynSim.TraceDescribe();
            Assert.That(described, Is.StringContaining("\"AZMA700;GDID\""));

            string file = Path.GetTempFileName();
            try
            {
                File.WriteAllText(file, described);
                KynSim.CreateCard("simreplay");
                KynSim.ReplayLoad("simreplay", file);
                using (var replayed = new KynCard("simreplay", sim: true))
                {
                    replayed.MoveTo(Axis.Z, 700, TimeSpan.FromSeconds(5));
                    Assert.That(KynSim.ReplayState("simreplay"), Is.EqualTo(KynSimReplayState.Done), KynSim.ReplayStatus("simreplay"));
                    // A request the trace does not hold stops the replay; the call fails.
                    Assert.Throws<KynCommandFailedException>(() => replayed.MotorPosition(Axis.Z));
                    Assert.That(KynSim.ReplayState("simreplay"), Is.EqualTo(KynSimReplayState.Stopped));
                }
            }
            finally
            {
                File.Delete(file);
            }
        }

        [Test]
        public void KynvarlexSimPicksTheVirtualCardsLibrary()
        {
            Card.Dispose();
            Environment.SetEnvironmentVariable("KYNVARLEX_SIM", "1");
            try
            {
                Card = new KynCard(CardName);
                Assert.That(Card.IsSimulated, Is.True);
            }
            finally
            {
                Environment.SetEnvironmentVariable("KYNVARLEX_SIM", null);
            }
            Assert.That(KynLibrary.SimByDefault, Is.False);
            Assert.That(KynLibrary.FileName(true), Is.EqualTo("libkynvarlex-sim.so.1"));
        }

        [Test]
        public void TimeOutsAreWholeMillisecondsRoundedUp()
        {
            // 0.5 ms is one poll: the move is sent and the budget spent after one read.
            Assert.Throws<KynTimeoutException>(() => Card.MoveTo(Axis.X, 100000, TimeSpan.FromTicks(5000)));
            Assert.That(Steps().Count(s => s.StartsWith("IOCTL_GET_DONE_FLAGS")), Is.EqualTo(1));
            Assert.Throws<ArgumentOutOfRangeException>(() => Card.MoveTo(Axis.X, 1, TimeSpan.FromDays(30)));
            Card.MoveTo(Axis.X, 1000, System.Threading.Timeout.InfiniteTimeSpan);
            Assert.That(Card.MotorPosition(Axis.X), Is.EqualTo(1000));
        }
    }
}
