// Reply reception: the wait, the read loop and its pauses, the firmware-upgrade form.
#include "link/D2XXUnit.h"
#include "link/ReplyReader.h"
#include "support/Fixtures.h"
#include "windows/MainState.h"

#include <QPushButton>
#include <QTimer>
#include <QThread>

namespace {

// Runs receive_reply and wait_for_reply over the scripted backend the fixture opens.
// received_lines keeps the log lines that report a received reply's byte count.
class ReplyReader : public OpenLinkTest {
 protected:
  QStringList received_lines() const { return log().filter("num of bytes received: "); }
};

}  // namespace

// The first read takes the whole reply, and a second read that finds nothing ends the loop. That
// makes two reads and two 100 ms pauses, and the only purge is of the receive queue.
TEST_F(ReplyReader, ReplyQueuedWholeTakesTwoReadsEachFollowedByAPause) {
  backend->arrivals = {"01234567890123456789"};
  EXPECT_EQ(receive_reply(), "01234567890123456789");
  EXPECT_EQ(received_lines(), QStringList{"num of bytes received: 20"});
  EXPECT_EQ(backend->count("Read"), 2);
  EXPECT_EQ(ui().pauses, (std::vector<int>{100, 100}));
  EXPECT_EQ(backend->purges, std::vector<ULONG>{FT_PURGE_RX});
}

// Chunks of 7 and 8 bytes join in arrival order into one 15-byte reply with one size line. Three
// pauses mean a read per chunk plus the empty read that ends the loop.
TEST_F(ReplyReader, ReplyInTwoReadsKeepsItsOrder) {
  backend->arrivals = {"1234567", "abcdefgh"};
  EXPECT_EQ(receive_reply(), "1234567abcdefgh");
  EXPECT_EQ(received_lines(), QStringList{"num of bytes received: 15"});
  EXPECT_EQ(ui().pauses.size(), 3u);
}

// The second reply must keep none of the 40 bytes left from the first.
TEST_F(ReplyReader, ShortReplyAfterLongOneHoldsOnlyItsOwnBytes) {
  backend->arrivals = {QByteArray(40, 'L')};
  receive_reply();
  backend->arrivals = {"ok"};
  EXPECT_EQ(receive_reply(), "ok");
}

// A zero byte inside the reply neither ends it nor is dropped: all five bytes come back.
TEST_F(ReplyReader, ZeroByteAndAsciiComeBackByteForByte) {
  backend->arrivals = {QByteArray("A\0B\r\n", 5)};
  EXPECT_EQ(receive_reply(), QByteArray("A\0B\r\n", 5));
}

// In firmware-upgrade mode the reply is only the first byte, as two upper-case hex digits. 0x1F
// then 0x79 gives 1F, and 0x0A gives 0A; no case pauses.
TEST_F(ReplyReader, FirmwareUpgradeModeKeepsTheFirstByteAsHexWithoutPauses) {
  FirmwareUpgradeMode = true;
  const struct {
    QByteArray bytes;
    QByteArray reply;
  } cases[] = {{"\x79", "79"}, {"\x1F\x79", "1F"}, {"\x0a", "0A"}};
  for (const auto& c : cases) {
    backend->arrivals = {c.bytes};
    EXPECT_EQ(receive_reply(), c.reply);
  }
  EXPECT_TRUE(ui().pauses.empty());
}

// The third queue-status call fails after two quiet polls. The wait ends with an empty reply, with
// no read, no purge and no size line, and shows one message naming the call and the error.
TEST_F(ReplyReader, FailingQueueStatusEndsTheWaitWithNothing) {
  backend->quietPolls = 3;
  backend->nextStatus["GetQueueStatus"] = {FT_OK, FT_OK, FT_IO_ERROR};
  EXPECT_EQ(receive_reply(), QByteArray());
  EXPECT_TRUE(received_lines().isEmpty());
  EXPECT_TRUE(backend->purges.empty());
  EXPECT_EQ(backend->count("Read"), 0);
  EXPECT_EQ(ui().messages, QStringList{"FT_GetQueueStatus - General IO error..."});
}

// Each quiet poll sleeps on the event loop, and each poll dispatches events, which gives at least
// 51 dispatches for 50 quiet polls and the one that finds bytes.
TEST_F(ReplyReader, WaitIdlesOnTheEventLoopAndKeepsTheWindowAlive) {
  backend->quietPolls = 50;
  backend->arrivals = {"x"};
  EXPECT_EQ(receive_reply(), "x");
  EXPECT_GE(ui().dispatches, 51);
  EXPECT_GE(ui().eventWaits, 50) << "every empty poll sleeps on the event loop";
  EXPECT_EQ(ui().pauses.size(), 2u) << "only the reads pause without dispatching";
}

// With nothing arriving, a 60 ms deadline ends the wait as TimedOut, logs the deadline, and never
// reads.
TEST_F(ReplyReader, SilentPedalEndsTheWaitAtItsDeadline) {
  backend->arrivals.clear();
  EXPECT_EQ(receive_reply(60), QByteArray());
  EXPECT_EQ(LastReplyWait, ReplyWait::TimedOut);
  EXPECT_TRUE(log().contains("no reply from the pedal within 60 ms"));
  EXPECT_TRUE(received_lines().isEmpty());
  EXPECT_EQ(backend->count("Read"), 0);
}

// With a million queued bytes in 1000-byte chunks, the reply stops at ReplyLimitBytes in under 30
// reads. The cut is logged once, and a final receive purge drops the rest.
TEST_F(ReplyReader, EndlessStreamIsCutAtTheBoundAndPurged) {
  for (int i = 0; i < 1000; ++i) backend->arrivals.push_back(QByteArray(1000, 'q'));
  const QByteArray reply = receive_reply();
  EXPECT_EQ(reply.size(), ReplyLimitBytes);
  EXPECT_LT(backend->count("Read"), 30);
  EXPECT_EQ(log().filter("reply cut after").size(), 1);
  EXPECT_EQ(backend->purges.back(), static_cast<ULONG>(FT_PURGE_RX));
}

TEST_F(ReplyReader, CharacterSplitAcrossTwoReadsStaysOneCharacter) {
  const QByteArray word = QStringLiteral("Caf\u00e9 \u00fc").toUtf8();
  // Cutting just after 0xC3, the first byte of a two-byte character, splits that character across
  // reads; it survives only if the reads are joined before the text is decoded.
  const qsizetype cut = word.indexOf('\xc3') + 1;  // inside the first two-byte character
  backend->arrivals = {word.left(cut), word.mid(cut)};
  EXPECT_EQ(QString::fromLocal8Bit(receive_reply()), QStringLiteral("Caf\u00e9 \u00fc"));
}

// The click is queued by a zero-delay timer from the second dispatch. It must run while the poll
// counter still reads 1, before the line is polled again.
TEST_F(ReplyReader, ClickDuringTheWaitRunsBeforeTheNextPoll) {
  QPushButton button("Assign");
  std::vector<std::string> order;
  QObject::connect(&button, &QPushButton::clicked, [&] {
    order.push_back("click after " + std::to_string(backend->queueStatusCalls) + " polls");
  });
  backend->quietPolls = 5;
  backend->arrivals = {"reply"};
  int dispatch = 0;
  ui().onDispatch = [&] {
    // The user's click arrives as an event while the reader waits.
    if (++dispatch == 2) QTimer::singleShot(0, &button, [&] { button.click(); });
  };
  EXPECT_EQ(receive_reply(), "reply");
  EXPECT_EQ(order, std::vector<std::string>{"click after 1 polls"});
}

// The first dispatch sleeps 50 ms past the 30 ms deadline, yet the wait polls again and ends as
// Arrived, so time spent inside dispatches is not charged to the deadline.
TEST_F(ReplyReader, EditorsOwnWorkInADispatchDoesNotCountTowardsTheDeadline) {
  const int deadline = ReplyDeadlineMs;
  ReplyDeadlineMs = 30;
  backend->quietPolls = 1;
  backend->arrivals = {"late but on its way"};
  int dispatch = 0;
  ui().onDispatch = [&] {
    // A window rebuilt inside the first dispatch, on a machine slower than the deadline.
    if (++dispatch == 1) QThread::msleep(static_cast<unsigned long>(ReplyDeadlineMs) + 50);
  };
  EXPECT_EQ(receive_reply(), "late but on its way");
  EXPECT_EQ(LastReplyWait, ReplyWait::Arrived);
  EXPECT_GE(backend->queueStatusCalls, 2) << "the line was polled again after the editor's work";
  ReplyDeadlineMs = deadline;
}

namespace {
// The scripted bridge, but its arrivals come with an event, as a serial port's do.
class WakingBackend : public ScriptedBackend {
 public:
  // With this set, the next test expects the wait to sleep at most once per ReplyWakePollMs.
  bool arrivalsWakeEventLoop() const override { return true; }
};
}  // namespace

// Over a one-second wait with no reply, a waking backend allows at most 1000 / ReplyWakePollMs + 1
// sleeps, and a non-waking one needs at least one per ReplyPollMs. Each case installs and opens a
// fresh one-device backend and resets the sleep count.
TEST_F(ReplyReader, WaitSleepsInLongSlicesWhereArrivalsWakeTheEventLoop) {
  const struct {
    bool waking;
    int mostWaits;
    int leastWaits;
  } cases[] = {{true, 1000 / ReplyWakePollMs + 1, 1}, {false, 100000, 1000 / ReplyPollMs}};
  for (const auto& c : cases) {
    auto* b = c.waking ? new WakingBackend() : new ScriptedBackend();
    b->devices = {{"A1", "FT230X Basic UART"}};
    d2xx_set_backend(std::unique_ptr<D2xxBackend>(b));
    ASSERT_EQ(Open_USB_Device_By_Serial_Number("A1"), FT_OK);
    ui().eventWaits = 0;
    EXPECT_EQ(wait_for_reply(1000), ReplyWait::TimedOut) << c.waking;
    EXPECT_LE(ui().eventWaits, c.mostWaits) << c.waking;
    EXPECT_GE(ui().eventWaits, c.leastWaits) << c.waking;
  }
}
