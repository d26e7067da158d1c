using System;
using System.Collections.Generic;
using System.Linq;
using Kynvarlex;
using Kynvarlex.Sim;
using NUnit.Framework;

namespace Kynvarlex.Tests
{
    [TestFixture]
    public class CardTests : CardFixture
    {
        // Each result code, made by the card as a user meets it.
        private static IEnumerable<TestCaseData> Failures()
        {
            yield return new TestCaseData(KynResult.CommandFailed, typeof(KynCommandFailedException), "SendKynTextCommand",
                (Action<KynCard>)(card => { KynSim.CapAcceptedCount(CardName, 1); card.Send("AXST"); })).SetName("CommandFailed");
            yield return new TestCaseData(KynResult.NoReply, typeof(KynNoReplyException), "SendKynQueryCommand",
                (Action<KynCard>)(card => { KynSim.SetInterpreter(CardName, false); card.Query("WY"); })).SetName("NoReply");
            yield return new TestCaseData(KynResult.InvalidAxis, typeof(KynInvalidAxisException), "MoveKynAxisAbs",
                (Action<KynCard>)(card => card.MoveTo(Axis.X | Axis.Y, 0))).SetName("InvalidAxis");
            yield return new TestCaseData(KynResult.Timeout, typeof(KynTimeoutException), "MoveKynAxisAbsWait",
                (Action<KynCard>)(card => card.MoveTo(Axis.X, 100000, TimeSpan.Zero))).SetName("Timeout");
            yield return new TestCaseData(KynResult.InvalidParameter, typeof(KynInvalidParameterException), "MoveKynAxisAbs",
                (Action<KynCard>)(card => card.MoveTo(Axis.X, int.MaxValue))).SetName("InvalidParameter");
            yield return new TestCaseData(KynResult.InvalidBit, typeof(KynInvalidBitException), "GetKynIOBit",
                (Action<KynCard>)(card => card.IoBit(16))).SetName("InvalidBit");
        }

        [TestCaseSource(nameof(Failures))]
        public void EveryResultCodeBecomesItsException(KynResult code, Type type, string call, Action<KynCard> fail)
        {
            var error = Assert.Throws(type, () => fail(Card)) as KynException;
            Assert.That(error.Code, Is.EqualTo(code));
            Assert.That(error.Call, Is.EqualTo(call));
            Assert.That(error.Text, Is.EqualTo(KynCard.ResultText(code, sim: true)).And.Not.Empty);
            Assert.That(error.Message, Is.StringContaining(call));
            Assert.That(error.Message, Is.StringContaining(code.ToString()));
        }

        [Test]
        public void AnUnknownCodeAndAFailedOpenAreKynExceptionsToo()
        {
            var unknown = KynException.For("X", (KynResult)9, "t");
            Assert.That(unknown.GetType(), Is.EqualTo(typeof(KynException)));
            Assert.That(unknown.Message, Is.StringContaining("unknown result"));
            var open = Assert.Throws<KynOpenException>(() => new KynCard(CardName, sim: true)); // open already
            Assert.That(open.Code, Is.Null);
            Assert.That(open.Call, Is.EqualTo("GetKynHandle"));
            // A name that reached the system says which reason it was.
            Assert.That(open.SystemError, Is.EqualTo(0));
            Assert.That(open.Message, Is.StringContaining("or it is open already"));
            var missing = Assert.Throws<KynOpenException>(() => new KynCard("KynNoSuchCard7", sim: false));
            Assert.That(missing.SystemError, Is.EqualTo(2));
            Assert.That(missing.Message, Is.StringContaining("no such card"));
            Assert.Throws<KynOpenException>(() => new KynCard("simnet-does-not-fit-in-the-device-path-of-sixty-four-bytes-at-all"));
        }

        [Test]
        public void AMoveEndsWhereTheCardSays()
        {
            TimeSpan start = KynSim.Clock;
            Card.MoveTo(Axis.Y, 1000, TimeSpan.FromSeconds(5));
            Assert.That(Card.MotorPosition(Axis.Y), Is.EqualTo(1000));
            Assert.That(KynSim.Clock - start, Is.EqualTo(TimeSpan.FromMilliseconds(200)));
            Card.MoveBy(Axis.Y, -250, TimeSpan.FromSeconds(5));
            Assert.That(Card.MotorPositions(Axis.Y)[Axis.Y], Is.EqualTo(750));
            Assert.That(Texts(), Is.EqualTo(new[] { "AYMA1000;GDID", "AYMR-250;GDID" }));
        }

        [Test]
        public void ALinearMoveEndsWhereTheCardSays()
        {
            var targets = new Dictionary<Axis, int> { [Axis.X] = 3000, [Axis.Z] = -4000 };
            Card.Move(targets, MoveOptions.Linear, TimeSpan.FromSeconds(5));
            AxisValues positions = Card.MotorPositions();
            Assert.That(positions[Axis.X], Is.EqualTo(3000));
            Assert.That(positions[Axis.Z], Is.EqualTo(-4000));
            Assert.That(positions[Axis.Y], Is.EqualTo(0));
            Assert.That(Texts(), Is.EqualTo(new[] { "AAMT3000,,-4000;GDID" }));
            Assert.That(Card.DoneFlags & (Axis.X | Axis.Z), Is.EqualTo(Axis.X | Axis.Z));
        }

        [Test]
        public void HomingOnTheSwitchEndsOnTheHomeSwitch()
        {
            Card.MoveTo(Axis.X, 20000, TimeSpan.FromSeconds(5));
            KynSim.TraceClear();
            Card.Home(Axis.X, 0, HomeOptions.Reverse | HomeOptions.Switch, TimeSpan.FromSeconds(30));
            Assert.That(Texts(), Is.EqualTo(new[] { "AXHSHR0;ID" }));
            Assert.That(Card.IsDone(Axis.X), Is.True);
            Assert.That((Card.HomeSensors & Axis.X) != 0, Is.True, "X rests on its home switch");
        }

        [Test]
        public void ALimitSearchEndsAtTheLimit()
        {
            Card.FindLimit(Axis.Z, 400000, TimeSpan.FromSeconds(10));
            Assert.That(Texts().First(), Is.EqualTo("AZLNJG400000;"));
            Assert.That(Texts().Skip(1).Distinct(), Is.EqualTo(new[] { "QA" }));
            Assert.That(Card.LimitFlags & Axis.Z, Is.EqualTo(Axis.Z));
            Assert.That(Card.MotorPosition(Axis.Z), Is.GreaterThanOrEqualTo(1000000));
        }

        [Test]
        public void MaskedReadsHoldOnlyTheirAxes()
        {
            Card.MoveTo(Axis.Z, 300, TimeSpan.FromSeconds(5));
            AxisValues positions = Card.MotorPositions(Axis.X | Axis.Z);
            Assert.That(positions.Keys, Is.EqualTo(new[] { Axis.X, Axis.Z }));
            Assert.That(positions.Count, Is.EqualTo(2));
            Assert.That(positions[Axis.Z], Is.EqualTo(300));
            Assert.Throws<KeyNotFoundException>(() => { int unused = positions[Axis.Y]; });
            Assert.That(positions.TryGetValue(Axis.Y, out int _), Is.False);
            Assert.That(Card.Velocities(Axis.K).Keys, Is.EqualTo(new[] { Axis.K }));
        }

        [Test]
        public void MaskedWritesTouchOnlyTheirAxes()
        {
            var values = new int[10];
            values[0] = 100;
            values[1] = int.MaxValue; // Y is outside the mask: never read, never refused
            values[2] = 300;
            Card.Move(Axis.X | Axis.Z, values, MoveOptions.None, TimeSpan.FromSeconds(5));
            Assert.That(Texts(), Is.EqualTo(new[] { "AAMA100,,300;GDID" }));
            Assert.That(Card.MotorPositions().Values, Is.EqualTo(new[] { 100, 0, 300, 0, 0, 0, 0, 0, 0, 0 }));

            KynSim.SetFlagWord(CardName, Sim.Interop.KynSimFlagWord.DoneFlags, (uint)Axis.All);
            Card.ClearDoneFlags(Axis.Y | Axis.K);
            Assert.That(Card.DoneFlags, Is.EqualTo(Axis.All & ~(Axis.Y | Axis.K)));
            Assert.Throws<ArgumentException>(() => Card.Move(Axis.X, new int[3]));
        }

        [Test]
        public void DisposeClosesOnceAndLaterCallsThrow()
        {
            Assert.That(KynSim.CardIsOpen(CardName), Is.True);
            Card.Dispose();
            Assert.That(KynSim.CardIsOpen(CardName), Is.False);
            Assert.That(Card.IsDisposed, Is.True);
            Card.Dispose();
            Assert.Throws<ObjectDisposedException>(() => Card.MotorPosition(Axis.X));
            Assert.Throws<ObjectDisposedException>(() => Card.MoveToAsync(Axis.X, 1, TimeSpan.FromSeconds(1)).GetAwaiter().GetResult());
            using (var again = new KynCard(CardName, sim: true)) // the name opens again: it was closed
                Assert.That(again.MotorPosition(Axis.X), Is.EqualTo(0));
        }

        [Test]
        public void TheFinaliserClosesACardNeverDisposed()
        {
            Card.Dispose();
            OpenAndDrop();
            GC.Collect();
            GC.WaitForPendingFinalizers();
            Assert.That(KynSim.CardIsOpen(CardName), Is.False);
            Card = new KynCard(CardName, sim: true);
        }

        private static void OpenAndDrop()
        {
            new KynCard(CardName, sim: true).MoveTo(Axis.X, 5);
        }

        [Test]
        public void IdentificationAndTransport()
        {
            Assert.That(KynCard.LibraryVersion(sim: true), Is.StringStarting("Kynvarlex v1."));
            Assert.That(Card.Description, Is.Not.Empty);
            Assert.That(Card.DriverVersion, Is.StringContaining("virtual card driver"));
            Card.Send("AYMA42;GDID");
            Card.WaitDoneAsync(Axis.Y, TimeSpan.FromSeconds(1)).GetAwaiter().GetResult();
            Assert.That(Card.MotorPosition(Axis.Y), Is.EqualTo(42));
            var none = Assert.Throws<KynInvalidAxisException>(() => Card.WaitDoneAsync(Axis.None, TimeSpan.FromSeconds(1)).GetAwaiter().GetResult());
            Assert.That(none.Call, Is.EqualTo("WaitDoneAsync"));
            Assert.That(Card.ToString(), Is.StringContaining(CardName));
        }
    }
}
