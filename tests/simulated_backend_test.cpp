/*
 * Tests the simulated backend, which answers the FT_* calls with a simulated pedal behind one
 * bridge with the serial RIVOSIM1, on a clock the caller supplies. The fixture's clock returns
 * now_, so time passes only when a test moves it, and wire times and the pedal's delays can be
 * stepped exactly. collect advances now_ and reads as the editor does, so a test sees how a reply
 * spreads over reads. Later tests cover the bootloader variant, the steady clock, and the editor's
 * own link layer with the clock moved by the reply wait's dispatches.
 */
#include "d2xx/SimulatedBackend.h"
#include "d2xx/ftd2xx.h"
#include "link/D2XXUnit.h"
#include "link/ReplyReader.h"
#include "pedalsim/PedalEffects.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace {
using namespace std::chrono_literals;
using TimePoint = SimulatedBackend::TimePoint;

// Each int is cut to one char, so values up to 255 give single bytes.
QByteArray bytes(std::initializer_list<int> values) {
  QByteArray b;
  for (int v : values) b += static_cast<char>(v);
  return b;
}

// An image of `held` bytes whose length field says `declared`, for effect 26 version 3.
QByteArray image(int held, int declared) {
  // held must be at least 39 for the writes below. The length field is stored high byte first, so
  // a declared length of 2176 becomes 0x08 then 0x80.
  QByteArray m(held, '\0');
  m[1] = static_cast<char>(declared >> 8);
  m[2] = static_cast<char>(declared);
  m[36] = 26;
  m[38] = 3;
  return m;
}

// The simulated backend installed behind the FT_* calls, on a clock that only the test moves.
class SimulatedBackendTest : public ::testing::Test {
 protected:
  // Each test starts with the normal, non-bootloader pedal, and TearDown leaves no backend
  // installed.
  void SetUp() override { install(false); }
  void TearDown() override { d2xx_set_backend(nullptr); }

  // The clock closure reads now_ through this, so the backend always sees the test's current now_.
  // backend_ is refreshed on each install.
  void install(bool bootloader) {
    d2xx_set_backend(make_simulated_backend(bootloader, [this] { return now_; }));
    backend_ = simulated_backend();
    ASSERT_NE(backend_, nullptr);
  }

  FT_HANDLE open() {
    FT_HANDLE h = nullptr;
    char serial[] = "RIVOSIM1";
    EXPECT_EQ(FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    return h;
  }
  void write(FT_HANDLE h, QByteArray data) {
    DWORD put = 0;
    ASSERT_EQ(FT_Write(h, data.data(), static_cast<DWORD>(data.size()), &put), FT_OK);
    ASSERT_EQ(put, static_cast<DWORD>(data.size()));
  }
  DWORD queued(FT_HANDLE h) {
    // Starts at 12345 so that a call which left the count unset cannot pass as zero.
    DWORD n = 12345;
    EXPECT_EQ(FT_GetQueueStatus(h, &n), FT_OK);
    return n;
  }
  // Reads what the queue status says is there, as the editor does.
  QByteArray read_queued(FT_HANDLE h) {
    // The 64 KiB buffer bounds what one read may ask for; the count comes from a queue status
    // taken just before the read.
    QByteArray buffer(65536, '\0');
    DWORD got = 0;
    EXPECT_EQ(FT_Read(h, buffer.data(), queued(h), &got), FT_OK);
    return buffer.left(static_cast<qsizetype>(got));
  }
  // Reads every `step` until `quiet` passes with nothing new; returns each read's bytes.
  std::vector<QByteArray> collect(FT_HANDLE h, std::chrono::nanoseconds step, std::chrono::nanoseconds quiet = 100ms) {
    std::vector<QByteArray> reads;
    std::chrono::nanoseconds idle{0};
    // For example, a step of 10 ms and a quiet time of 100 ms end after ten empty reads in a row;
    // any read with bytes resets the idle time.
    while (idle < quiet) {
      now_ += step;
      const QByteArray got = read_queued(h);
      if (got.isEmpty()) {
        idle += step;
      } else {
        reads.push_back(got);
        idle = 0ns;
      }
    }
    return reads;
  }
  static QByteArray joined(const std::vector<QByteArray>& reads) {
    QByteArray all;
    for (const QByteArray& r : reads) all += r;
    return all;
  }

  TimePoint now_ = TimePoint(100s);
  SimulatedBackend* backend_ = nullptr;
};

// A handle value no open returned, used to check that calls reject it.
FT_HANDLE made_up_handle() { return reinterpret_cast<FT_HANDLE>(std::uintptr_t{0xBAD}); }
}  // namespace

// The one bridge is at index 0, by serial and by description; index 1 is past the end.
TEST_F(SimulatedBackendTest, ListsOneBridgeWithItsSerialNumberAndDescription) {
  DWORD count = 0;
  ASSERT_EQ(FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  EXPECT_EQ(count, 1u);
  char buffer[64];
  ASSERT_EQ(FT_ListDevices(reinterpret_cast<void*>(std::uintptr_t{0}), buffer, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER),
            FT_OK);
  EXPECT_STREQ(buffer, "RIVOSIM1");
  ASSERT_EQ(FT_ListDevices(reinterpret_cast<void*>(std::uintptr_t{0}), buffer, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION),
            FT_OK);
  EXPECT_STREQ(buffer, "FT230X Basic UART");
  EXPECT_EQ(FT_ListDevices(reinterpret_cast<void*>(std::uintptr_t{1}), buffer, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER),
            FT_DEVICE_NOT_FOUND);
}

// Only the exact serial opens: the empty, shorter, longer and lower-case serials are not found and
// leave the device closed. A second open while the device is open fails, and a reopened handle
// differs from the closed one.
TEST_F(SimulatedBackendTest, OpensOnlyByItsSerialNumber) {
  FT_HANDLE h = nullptr;
  for (const char* other : {"", "RIVOSIM", "RIVOSIM12", "rivosim1"}) {
    EXPECT_EQ(FT_OpenEx(const_cast<char*>(other), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_DEVICE_NOT_FOUND) << other;
  }
  EXPECT_FALSE(backend_->is_open());
  h = open();
  EXPECT_NE(h, nullptr);
  FT_HANDLE second = nullptr;
  char serial[] = "RIVOSIM1";
  EXPECT_EQ(FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &second), FT_DEVICE_NOT_OPENED);
  EXPECT_EQ(FT_Close(h), FT_OK);
  FT_HANDLE again = open();
  EXPECT_NE(again, h) << "a closed handle must not come back to life";
}

// For a null, a closed and a made-up handle, every call fails with FT_INVALID_HANDLE and leaves n
// at 77. Afterwards the live handle has nothing queued, no message reached the pedal, and the line
// is still 115200 baud with 8 bits.
TEST_F(SimulatedBackendTest, EveryCallWithAHandleThatIsNotOpenFailsAndDoesNothing) {
  FT_HANDLE closed = open();
  ASSERT_EQ(FT_Close(closed), FT_OK);
  FT_HANDLE live = open();
  for (FT_HANDLE h : {FT_HANDLE{nullptr}, closed, made_up_handle()}) {
    char data[] = {0x05, 0x00};
    DWORD n = 77;
    WORD word = 0;
    EXPECT_EQ(FT_Write(h, data, 2, &n), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_Read(h, data, 0, &n), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_GetQueueStatus(h, &n), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_SetBaudRate(h, 9600), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_SetDataCharacteristics(h, FT_BITS_7, FT_STOP_BITS_2, FT_PARITY_EVEN), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_ReadEE(h, 81, &word), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_Close(h), FT_INVALID_HANDLE);
    EXPECT_EQ(n, 77u);
  }
  now_ += 1s;
  EXPECT_EQ(queued(live), 0u);
  EXPECT_TRUE(backend_->pedal().messages().empty());
  EXPECT_EQ(backend_->baud_rate(), 115200u);
  EXPECT_EQ(backend_->word_length(), FT_BITS_8);
  EXPECT_TRUE(backend_->is_open());
}

// Reads all 128 words, two characters each, high byte first. The manufacturer field starts at word
// 81 and ends at '$'. The name starts one word past half the mark's offset, so a mark at byte 5
// gives 81 + 2 + 1 = 84, and runs to word 103. The serial lies in words 105 to 112, and word 128
// is out of range.
TEST_F(SimulatedBackendTest, EepromHoldsManufacturerDeviceNameAndSerialNumber) {
  FT_HANDLE h = open();
  QByteArray chars;  // two characters a word, high byte first
  for (DWORD w = 0; w < 128; ++w) {
    WORD word = 0;
    ASSERT_EQ(FT_ReadEE(h, w, &word), FT_OK) << w;
    chars += static_cast<char>(word >> 8);
    chars += static_cast<char>(word & 0xFF);
  }
  auto words = [&chars](int first, int last) { return chars.mid(2 * first, 2 * (last - first + 1)); };
  const QByteArray manufacturer = words(81, 126);
  const qsizetype mark = manufacturer.indexOf('$');
  ASSERT_GE(mark, 0);
  EXPECT_EQ(manufacturer.left(mark), QByteArray("TARKO"));
  const int nameStart = 81 + static_cast<int>(mark) / 2 + 1;
  EXPECT_EQ(words(nameStart, 103).trimmed(), QByteArray("R-Ivo Multi-Effects"));
  EXPECT_EQ(words(105, 112).trimmed(), QByteArray("RIVOSIM1"));
  WORD word = 0;
  EXPECT_EQ(FT_ReadEE(h, 128, &word), FT_INVALID_PARAMETER);
}

TEST_F(SimulatedBackendTest, ShortReplyArrivesWholeAndNotBeforeTheProcessingDelay) {
  FT_HANDLE h = open();
  backend_->pedal().load_image(image(200, 200));
  write(h, bytes({0x05, 0x00}));
  // The query's two bytes take 174 µs on the wire, then the pedal thinks for 2 ms.
  now_ += 2ms;
  // Exactly 2 ms after the write nothing is queued yet. Reading every 500 µs then yields the whole
  // info reply in one read, whose 26 and 3 match the loaded image.
  EXPECT_EQ(queued(h), 0u);
  const std::vector<QByteArray> reads = collect(h, 500us);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0], QByteArray("R-Ivo\r\n26\r\n3\r\n7\r\n"));
}

// The 0x02 request for 24 gets a reply of over 1000 bytes. Read every 10 ms, it spans more than
// five reads, and every read but the last holds whole 62-byte packets.
TEST_F(SimulatedBackendTest, LongReplySpansSeveralReadsInWholePackets) {
  FT_HANDLE h = open();
  backend_->pedal().load_image(image(200, 200));
  write(h, bytes({0x02, 24}));
  const std::vector<QByteArray> reads = collect(h, 10ms);
  const QByteArray expected = backend_->pedal().parameter_reply(24);
  EXPECT_GT(expected.size(), 1000);
  EXPECT_GT(reads.size(), 5u);
  EXPECT_EQ(joined(reads), expected);
  for (std::size_t i = 0; i + 1 < reads.size(); ++i) EXPECT_EQ(reads[i].size() % 62, 0) << i;
}

// After 200 ms the whole reply to 0x02 9 is queued, so one read takes all of it and empties the
// queue.
TEST_F(SimulatedBackendTest, ReplyWaitingLongerThanItsTimeOnTheWireIsReadInOne) {
  FT_HANDLE h = open();
  write(h, bytes({0x02, 9}));
  now_ += 200ms;  // the editor's pause after a request
  const QByteArray got = read_queued(h);
  EXPECT_EQ(got, backend_->pedal().parameter_reply(9));
  EXPECT_EQ(queued(h), 0u);
}

TEST_F(SimulatedBackendTest, ImageShorterThanItsLengthFieldIsAnsweredAfterTheLineGoesQuiet) {
  FT_HANDLE h = open();
  write(h, image(2048, 2176));
  // 2,048 bytes take 178 ms at 115200 baud; the pedal then waits for 30 ms of quiet.
  now_ += 2048 * PedalLine::ByteTime + 25ms;
  // At that point, 25 ms into the 30 ms of quiet, the pedal has neither answered nor switched
  // effects; reading in 1 ms steps then gets its answer and effect 26.
  EXPECT_EQ(queued(h), 0u);
  EXPECT_EQ(backend_->pedal().effect_number(), pedal::StartEffectNumber) << "still the effect it held";
  const std::vector<QByteArray> reads = collect(h, 1ms);
  EXPECT_EQ(joined(reads), QByteArray("Effect loaded\r\n"));
  EXPECT_EQ(backend_->pedal().effect_number(), 26);
}

// Forty milliseconds into the reply, part of it is queued. The purge drops those bytes, and what
// arrives afterwards is a tail of the reply no longer than its size less the purged count.
TEST_F(SimulatedBackendTest, ReceivePurgeDiscardsWhatArrivedAndNotWhatIsStillOnTheWire) {
  FT_HANDLE h = open();
  write(h, bytes({0x02, 24}));
  now_ += 40ms;
  const DWORD before = queued(h);
  ASSERT_GT(before, 0u);
  ASSERT_EQ(FT_Purge(h, FT_PURGE_RX), FT_OK);
  EXPECT_EQ(queued(h), 0u);
  const QByteArray rest = joined(collect(h, 5ms));
  const QByteArray expected = backend_->pedal().parameter_reply(24);
  ASSERT_FALSE(rest.isEmpty());
  EXPECT_LT(rest.size(), expected.size() - static_cast<qsizetype>(before) + 1);
  EXPECT_TRUE(expected.endsWith(rest));
}

// A transmit purge after the write does not stop the query: the whole info reply still comes back.
TEST_F(SimulatedBackendTest, TransmitPurgeLeavesWrittenBytesOnTheirWay) {
  FT_HANDLE h = open();
  write(h, bytes({0x05, 0x00}));
  ASSERT_EQ(FT_Purge(h, FT_PURGE_TX), FT_OK);
  const QByteArray info = backend_->pedal().info_reply();
  ASSERT_TRUE(info.startsWith("R-Ivo\r\n"));
  EXPECT_EQ(joined(collect(h, 1ms)), info);
}

// With a wrong rate, word length, stop bits or parity in turn, the query gets no answer and the
// pedal records no message. Six data bits are refused. Back at 115200 baud, 8N1, the reply starts
// with R-Ivo.
TEST_F(SimulatedBackendTest, AtOtherLineSettingsNothingGetsThrough) {
  FT_HANDLE h = open();
  struct Setting {
    ULONG baud;
    UCHAR bits, stop, parity;
  };
  for (const Setting& s : {Setting{9600, 8, 0, 0}, Setting{115200, 7, 0, 0}, Setting{115200, 8, 2, 0},
                           Setting{115200, 8, 0, 2}}) {
    ASSERT_EQ(FT_SetBaudRate(h, s.baud), FT_OK);
    ASSERT_EQ(FT_SetDataCharacteristics(h, s.bits, s.stop, s.parity), FT_OK);
    EXPECT_EQ(backend_->baud_rate(), s.baud);
    EXPECT_EQ(backend_->parity(), s.parity);
    write(h, bytes({0x05, 0x00}));
    EXPECT_TRUE(collect(h, 1ms).empty());
  }
  EXPECT_TRUE(backend_->pedal().messages().empty());
  EXPECT_EQ(FT_SetDataCharacteristics(h, 6, 0, 0), FT_INVALID_PARAMETER);
  ASSERT_EQ(FT_SetBaudRate(h, 115200), FT_OK);
  ASSERT_EQ(FT_SetDataCharacteristics(h, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE), FT_OK);
  write(h, bytes({0x05, 0x00}));
  EXPECT_EQ(joined(collect(h, 1ms)).left(5), QByteArray("R-Ivo"));
}

TEST_F(SimulatedBackendTest, BootloaderAnswersTheSync) {
  // install(true) swaps in the bootloader pedal: 0x7F is answered with 0x79, and 0x05 0xFA with
  // 0x1F.
  install(true);
  FT_HANDLE h = open();
  write(h, bytes({0x7F}));
  EXPECT_EQ(joined(collect(h, 1ms)), bytes({0x79}));
  write(h, bytes({0x05, 0xFA}));
  EXPECT_EQ(joined(collect(h, 1ms)), bytes({0x1F}));
}

TEST_F(SimulatedBackendTest, ThePedalBehindTheInstalledBackendIsReachable) {
  // simulated_pedal reaches the pedal of the installed simulated backend, and gives null once
  // another backend is installed.
  EXPECT_EQ(simulated_pedal(), &backend_->pedal());
  install_scripted_backend();
  EXPECT_EQ(simulated_pedal(), nullptr);
}

TEST(SimulatedBackendRealClock, AnswersOnTheSteadyClock) {
  d2xx_set_backend(make_simulated_backend(false));
  FT_HANDLE h = nullptr;
  char serial[] = "RIVOSIM1";
  ASSERT_EQ(FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
  char query[] = {0x05, 0x00};
  DWORD n = 0;
  ASSERT_EQ(FT_Write(h, query, 2, &n), FT_OK);
  const auto deadline = std::chrono::steady_clock::now() + 60s;  // only a fault takes that long
  DWORD queuedBytes = 0;
  // On the steady clock the test busy-polls queue status for up to 60 s. The first nonzero count
  // must already be the whole info reply's length.
  while (queuedBytes == 0 && std::chrono::steady_clock::now() < deadline) {
    ASSERT_EQ(FT_GetQueueStatus(h, &queuedBytes), FT_OK);
  }
  EXPECT_EQ(queuedBytes, static_cast<DWORD>(simulated_pedal()->info_reply().size()));
  d2xx_set_backend(nullptr);
}

// The editor's own link layer over the simulated pedal, the clock moving a millisecond per
// event dispatch of the reply wait.
class SimulatedBackendLinkTest : public LinkTest {};

TEST_F(SimulatedBackendLinkTest, EditorLinkLayerConnectsQueriesAndReadsTheReply) {
  TimePoint now(100s);
  d2xx_set_backend(make_simulated_backend(false, [&now] { return now; }));
  // Each event dispatch of the reply wait moves the clock by 1 ms, so the wait's own polling lets
  // the pedal's delays pass.
  ui().onDispatch = [&now] { now += 1ms; };
  simulated_pedal()->load_image(image(200, 200));
  // Runs the editor's sequence: count, serial of index 0 into FT_Device_String, open, 115200 baud
  // with 8 bits, then the 0x05 0x00 query. The reply carries the image's 26 and 3, and no message
  // is shown.
  ASSERT_EQ(GetFTDeviceCount(), FT_OK);
  ASSERT_EQ(GetFTDeviceSerialNo(0), FT_OK);
  ASSERT_EQ(Open_USB_Device_By_Serial_Number(QString::fromLatin1(FT_Device_String)), FT_OK);
  LinkBaudRate = 115200;
  LinkDataBits = 8;
  ASSERT_EQ(SetFTDeviceBaudRate(), FT_OK);
  ASSERT_EQ(SetFTDeviceDataCharacteristics(), FT_OK);
  TxBuffer[0] = 0x05;
  TxBuffer[1] = 0x00;
  ASSERT_EQ(WriteFTDevice(2), 2);
  EXPECT_EQ(receive_reply(), QByteArray("R-Ivo\r\n26\r\n3\r\n7\r\n"));
  EXPECT_EQ(CloseFTDevice(), FT_OK);
  EXPECT_TRUE(ui().messages.isEmpty());
}
