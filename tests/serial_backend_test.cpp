/*
 * Checks the serial-port backend behind the FT_* calls against a pseudo-terminal whose master end
 * the test holds as the pedal's side of the line. SetUp links a temporary path to the terminal and
 * installs a backend that names that link with the serial RIVOPTY. Most tests open the port by
 * that serial through the fixture's helpers, then drive the master end with raw writes, reads and
 * closes. Bytes, queue counts, purges, line settings and failure codes are checked through the
 * FT_* calls and through the terminal's own settings. Two tests need no terminal: the port filter
 * bridge_ports and the code mapping line_settings.
 */
#include "d2xx/SerialPortBackend.h"
#include "d2xx/ftd2xx.h"
#include "link/ReplyReader.h"
#include "pedalsim/PtyPedal.h"
#include "pedalsim/RawPty.h"
#include "platform/QtDesktopServices.h"
#include "support/Fixtures.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace {
using namespace std::chrono_literals;

// How long a wait for the line gives up after: only a fault takes this long, never a loaded machine.
constexpr auto GiveUp = 60s;

// The far end of a pseudo-terminal, held by the test as the pedal's side of the line.
class PtyMaster : public RawPty {
 public:
  // Opens a fresh pseudo-terminal. A failure is kept only in ok_ and the error text is dropped, so
  // SetUp and each test check ok() before using the terminal.
  PtyMaster() {
    QString error;
    ok_ = open(&error);
  }
  // Needs both a successful open and a valid descriptor.
  bool ok() const { return ok_ && fd() >= 0; }
  // A short or failed write fails the current test, but ASSERT inside this void helper returns
  // only from send, not from the test body.
  void send(const QByteArray& b) { ASSERT_EQ(::write(fd(), b.constData(), b.size()), b.size()); }
  // Collects at least count bytes, polling in 20 ms slices so a stalled line ends at GiveUp with
  // whatever arrived instead of blocking. It can return more than count when one read brings extra
  // bytes.
  QByteArray receive(int count) {
    QByteArray got;
    const auto deadline = std::chrono::steady_clock::now() + GiveUp;
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd(), POLLIN, 0};
      if (poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
        char buffer[1024];
        const ssize_t n = ::read(fd(), buffer, sizeof buffer);
        if (n > 0) got.append(buffer, n);
      }
    }
    return got;
  }

 private:
  bool ok_ = false;
};

// Polls until `done` holds or the wait gives up.
bool eventually(const std::function<bool()>& done) {
  // The deadline is looked at only after done fails, so a condition that already holds returns
  // true even past it; otherwise done is checked every 2 ms.
  const auto deadline = std::chrono::steady_clock::now() + GiveUp;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    usleep(2000);
  }
  return true;
}

// Calls `noticed` each time a serial port's read notifier reports bytes on the line, for as
// long as it lives.
class PortNoticeWatch : public QObject {
 public:
  // Filters every event of the application, so the watch sees the notifier events of serial ports
  // it holds no pointer to. The destructor removes the filter again.
  explicit PortNoticeWatch(std::function<void()> noticed) : noticed_(std::move(noticed)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~PortNoticeWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

 protected:
  // Only read-notifier activity from a notifier whose parent is a QSerialPort counts, so other
  // sockets and notifiers are ignored. Returning false lets every event go on to its port.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::SockAct) {
      const auto* notifier = qobject_cast<QSocketNotifier*>(watched);
      if (notifier && notifier->type() == QSocketNotifier::Read && qobject_cast<QSerialPort*>(notifier->parent()))
        noticed_();
    }
    return false;
  }

 private:
  std::function<void()> noticed_;
};

class SerialBackendTest : public LinkTest {
 protected:
  // Naming the port through a link lets a test point the same path at a new terminal later. The
  // backend's entry is path, serial and description joined by commas.
  void SetUp() override {
    LinkTest::SetUp();
    ASSERT_TRUE(pty_.ok());
    ASSERT_TRUE(dir_.isValid());
    // The port is named through a link, so a later terminal can stand at the same path.
    link_ = dir_.filePath("rivo-port");
    ASSERT_TRUE(QFile::link(pty_.path(), link_));
    d2xx_set_backend(make_serial_backend({link_ + ",RIVOPTY,Pedal on a terminal"}));
  }

  // FT_OpenEx takes the serial through a non-const pointer, hence the cast.
  FT_STATUS open(FT_HANDLE* h, const char* serial = "RIVOPTY") {
    return FT_OpenEx(const_cast<char*>(serial), FT_OPEN_BY_SERIAL_NUMBER, h);
  }
  // A failed open is only an EXPECT, so callers may get a null handle back and carry on.
  FT_HANDLE opened() {
    FT_HANDLE h = nullptr;
    EXPECT_EQ(open(&h), FT_OK);
    return h;
  }
  DWORD queued(FT_HANDLE h) {
    DWORD n = 0;
    EXPECT_EQ(FT_GetQueueStatus(h, &n), FT_OK);
    return n;
  }
  // Waits until the queue holds exactly want bytes; a count that overshoots it never satisfies the
  // wait.
  bool queued_becomes(FT_HANDLE h, DWORD want) {
    return eventually([&] { return queued(h) == want; });
  }
  // Returns only the bytes the read reported, so asking for more than is queued yields a shorter
  // array.
  QByteArray read(FT_HANDLE h, DWORD count) {
    QByteArray buffer(static_cast<qsizetype>(count), '\0');
    DWORD got = 0;
    EXPECT_EQ(FT_Read(h, buffer.data(), count, &got), FT_OK);
    return buffer.left(static_cast<qsizetype>(got));
  }
  // Floods the port while nobody reads, as a pedal that streams while the editor idles,
  // until the port holds all it keeps and the pedal's side must wait. The bytes sent.
  qint64 flood_until_full(FT_HANDLE h) {
    // A non-blocking master makes a full line show as a failed write rather than a hung test.
    EXPECT_EQ(fcntl(pty_.fd(), F_SETFL, fcntl(pty_.fd(), F_GETFL) | O_NONBLOCK), 0);
    const QByteArray chunk(4096, 'f');
    qint64 sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Writes 4096-byte chunks until FloodBytes are out or 20 s pass. It stops early once a write
    // fails while the port already holds 64 KiB or more; a failed write with less held waits 1 ms
    // for the port to take more.
    while (sent < FloodBytes && std::chrono::steady_clock::now() < deadline) {
      const ssize_t n = ::write(pty_.fd(), chunk.constData(), static_cast<size_t>(chunk.size()));
      if (n > 0) sent += n;
      DWORD held = 0;
      EXPECT_EQ(FT_GetQueueStatus(h, &held), FT_OK);
      if (n <= 0 && held >= 65536) break;
      if (n <= 0) usleep(1000);
    }
    return sent;
  }
  // 4 MiB is far more than the port keeps, so sending all of it would mean the port never pushed
  // back.
  static constexpr qint64 FloodBytes = 4 * 1024 * 1024;
  // Reads the line's settings from the master descriptor, after the test set them through the
  // port's handle.
  termios line() {
    termios tio{};
    EXPECT_EQ(tcgetattr(pty_.fd(), &tio), 0);
    return tio;
  }

  PtyMaster pty_;
  QTemporaryDir dir_;
  QString link_;
};
}  // namespace

// Of the available ports, only the entries with vendor 0x0403 stay, sorted by serial as A1, A1,
// B2. ttyUSB3 is left out because the named list claims it. Named entries follow in list order. A
// missing serial becomes PTY plus the entry's index, so /dev/pts/7 at 0 gets PTY0 and /dev/pts/8
// at 2 gets PTY2. A missing description becomes FT230X Basic UART, and an entry with no path is
// dropped. The description keeps every comma after the serial field.
TEST(SerialBridgeFilter, ListsTheBridgeMakersPortsSortedThenTheNamedOnes) {
  const std::vector<SerialPortEntry> available = {
      {"ttyUSB1", "/dev/ttyUSB1", true, 0x0403, "B2", "FT230X Basic UART"},
      {"ttyS0", "/dev/ttyS0", false, 0, "", ""},
      {"ttyUSB0", "/dev/ttyUSB0", true, 0x0403, "A1", "FT230X Basic UART"},
      {"ttyACM0", "/dev/ttyACM0", true, 0x2341, "X9", "Another maker's board"},
      {"ttyUSB2", "/dev/ttyUSB2", true, 0x0403, "A1", "Second with the same serial"},
      {"ttyUSB3", "/dev/ttyUSB3", true, 0x0403, "C3", "Also named below"},
  };
  const QStringList named = {"/dev/pts/7", "/dev/ttyUSB3,C3X", "/dev/pts/8,,Pedal", ",ignored",
                             "/tmp/p,SER,Desc, with comma"};
  const std::vector<BridgePort> ports = bridge_ports(available, named);
  struct Want {
    const char* location;
    const char* serial;
    const char* description;
  };
  const std::vector<Want> want = {
      {"/dev/ttyUSB0", "A1", "FT230X Basic UART"},
      {"/dev/ttyUSB2", "A1", "Second with the same serial"},
      {"/dev/ttyUSB1", "B2", "FT230X Basic UART"},
      {"/dev/pts/7", "PTY0", "FT230X Basic UART"},
      {"/dev/ttyUSB3", "C3X", "FT230X Basic UART"},
      {"/dev/pts/8", "PTY2", "Pedal"},
      {"/tmp/p", "SER", "Desc, with comma"},
  };
  ASSERT_EQ(ports.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(ports[i].location, QString(want[i].location)) << i;
    EXPECT_EQ(ports[i].serialNumber, QByteArray(want[i].serial)) << i;
    EXPECT_EQ(ports[i].description, QByteArray(want[i].description)) << i;
  }
}

// FT_LIST_BY_INDEX takes the index as the pointer's value. The named port sits at count - 1, after
// any bridge ports of the machine, and index count is past the end.
TEST_F(SerialBackendTest, ListsTheNamedPortLast) {
  DWORD count = 0;
  ASSERT_EQ(FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  ASSERT_GE(count, 1u);
  char buffer[64];
  void* last = reinterpret_cast<void*>(std::uintptr_t{count - 1});
  ASSERT_EQ(FT_ListDevices(last, buffer, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER), FT_OK);
  EXPECT_STREQ(buffer, "RIVOPTY");
  ASSERT_EQ(FT_ListDevices(last, buffer, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION), FT_OK);
  EXPECT_STREQ(buffer, "Pedal on a terminal");
  void* beyond = reinterpret_cast<void*>(std::uintptr_t{count});
  EXPECT_EQ(FT_ListDevices(beyond, buffer, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER), FT_DEVICE_NOT_FOUND);
}

// Of three named ports only the link exists. The two missing paths are left out of the list (the
// second would have been PTY1) and cannot be opened. Closing the master makes the terminal vanish,
// and the same backend notices this on a later listing.
TEST_F(SerialBackendTest, ListsOnlyNamedPortsThatExist) {
  d2xx_set_backend(make_serial_backend(
      {dir_.filePath("no-such-port") + ",GONE", dir_.filePath("nor-this-one"), link_ + ",RIVOPTY"}));
  const auto listed = [] {
    QStringList serials;
    DWORD count = 0;
    EXPECT_EQ(FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    for (DWORD i = 0; i < count; ++i) {
      char buffer[64] = {};
      void* index = reinterpret_cast<void*>(std::uintptr_t{i});
      EXPECT_EQ(FT_ListDevices(index, buffer, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER), FT_OK);
      serials << QString::fromLatin1(buffer);
    }
    return serials;
  };
  QStringList now = listed();
  EXPECT_TRUE(now.contains("RIVOPTY")) << now.join(",").toStdString();
  EXPECT_FALSE(now.contains("GONE")) << now.join(",").toStdString();
  EXPECT_FALSE(now.contains("PTY1")) << now.join(",").toStdString();
  FT_HANDLE h = nullptr;
  EXPECT_EQ(open(&h, "GONE"), FT_DEVICE_NOT_FOUND);

  pty_.close();  // the terminal goes with its far end
  EXPECT_TRUE(eventually([&] { return !listed().contains("RIVOPTY"); })) << "a terminal that has gone is not listed";
}

// The flood must end with the port holding between one byte and 64 KiB, and with the sender held
// back short of FloodBytes.
TEST_F(SerialBackendTest, HoldsABoundedPartOfAFloodAndTakesBytesAgainAfterAPurge) {
  FT_HANDLE h = opened();
  const qint64 sent = flood_until_full(h);
  DWORD held = 0;
  ASSERT_EQ(FT_GetQueueStatus(h, &held), FT_OK);
  EXPECT_GT(held, 0u);
  EXPECT_LE(held, 65536u) << sent << " bytes sent";
  EXPECT_LT(sent, FloodBytes);

  EXPECT_EQ(FT_Purge(h, FT_PURGE_RX), FT_OK);
  // The port takes what comes after the purge; the system may still deliver the tail of
  // the flood it held back first.
  EXPECT_TRUE(eventually([&] {
    // Each try purges again and writes ok; the write can fail while the tail of the flood still
    // fills the line.
    FT_Purge(h, FT_PURGE_RX);
    return ::write(pty_.fd(), "ok", 2) == 2;
  }));
  QByteArray taken;
  // Each pass reads everything queued, until the collected bytes end with ok; flood bytes
  // delivered after the last purge may come before it.
  EXPECT_TRUE(eventually([&] {
    DWORD n = 0;
    if (FT_GetQueueStatus(h, &n) != FT_OK) return false;
    taken += read(h, n);
    return taken.endsWith("ok");
  })) << taken.size() << " bytes taken";
  EXPECT_EQ(FT_Close(h), FT_OK);
}

TEST_F(SerialBackendTest, AfterAFloodFilledThePortArrivalsWakeTheEventLoopAgain) {
  // The editor empties the port either way: a purge before each exchange, or reading a reply.
  for (const bool purged : {true, false}) {
    FT_HANDLE h = opened();
    flood_until_full(h);
    QCoreApplication::processEvents();  // the port's notifier sees its buffer full
    // Emptied until the system has no more of the flood to deliver.
    ASSERT_TRUE(eventually([&] {
      if (purged)
        EXPECT_EQ(FT_Purge(h, FT_PURGE_RX), FT_OK);
      else
        for (DWORD n = queued(h); n > 0; n = queued(h)) read(h, n);
      QCoreApplication::processEvents();
      usleep(20000);
      return queued(h) == 0;
    })) << purged;
    // The editor's reply wait sleeps on the event loop until an event comes. The pedal sends
    // only as the wait goes to sleep with nothing else due, and each sleep is far longer than
    // the test waits, so the byte is seen in time only if the port's notice of it ended a sleep.
    QtDesktopServices services;
    // sent turns true on the first aboutToBlock, the moment the wait is about to sleep, and the
    // pedal's single byte goes out then. woken counts only a notice that comes after that byte.
    bool sent = false;
    bool woken = false;
    const QMetaObject::Connection sleeping =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [&] {
          if (sent) return;
          sent = true;
          pty_.send("x");
        });
    PortNoticeWatch watch([&] { woken = sent; });
    // Each wait_for_events call asks for a sleep of GiveUp, 60 s, and the loop gives up after half
    // that, so a byte seen only after a sleep timed out fails the test.
    const int sleepMs = static_cast<int>(std::chrono::milliseconds(GiveUp).count());
    QElapsedTimer slept;
    slept.start();
    while (!woken && slept.elapsed() < sleepMs / 2) services.wait_for_events(sleepMs);
    // Disconnected so that later sleeps in this test send nothing more.
    QObject::disconnect(sleeping);
    ASSERT_TRUE(sent) << "the wait never slept";
    EXPECT_TRUE(woken) << "emptied by " << (purged ? "a purge" : "reads") << ", the byte's arrival did not end the sleep";
    // The port holds only the x, showing the flood was fully emptied.
    EXPECT_EQ(read(h, 100), QByteArray("x")) << purged;
    EXPECT_EQ(FT_Close(h), FT_OK);
  }
}

// An unknown serial is not found, and a second open of a port that is already open fails as not
// opened. A handle closed once is invalid the second time, and reopening gives a different handle
// value.
TEST_F(SerialBackendTest, OpensBySerialNumberAndCloses) {
  FT_HANDLE h = nullptr;
  EXPECT_EQ(open(&h, "NOSUCHSERIAL"), FT_DEVICE_NOT_FOUND);
  h = opened();
  ASSERT_NE(h, nullptr);
  FT_HANDLE second = nullptr;
  EXPECT_EQ(open(&second), FT_DEVICE_NOT_OPENED) << "the port is in use";
  EXPECT_EQ(FT_Close(h), FT_OK);
  EXPECT_EQ(FT_Close(h), FT_INVALID_HANDLE);
  FT_HANDLE again = opened();
  EXPECT_NE(again, h);
  EXPECT_EQ(FT_Close(again), FT_OK);
}

// A null handle, a closed one and a made-up address are each rejected by every call with
// FT_INVALID_HANDLE.
TEST_F(SerialBackendTest, CallsWithAHandleThatIsNotOpenFail) {
  FT_HANDLE closed = opened();
  ASSERT_EQ(FT_Close(closed), FT_OK);
  for (FT_HANDLE h : {FT_HANDLE{nullptr}, closed, reinterpret_cast<FT_HANDLE>(std::uintptr_t{0xBAD})}) {
    char data[] = {0x05, 0x00};
    DWORD n = 0;
    WORD word = 0;
    EXPECT_EQ(FT_Write(h, data, 2, &n), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_Read(h, data, 0, &n), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_GetQueueStatus(h, &n), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_Purge(h, FT_PURGE_RX), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_SetBaudRate(h, 115200), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_SetDataCharacteristics(h, 8, 0, 0), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_ReadEE(h, 0, &word), FT_INVALID_HANDLE);
    EXPECT_EQ(FT_Close(h), FT_INVALID_HANDLE);
  }
}

// A plain file exists at the named path but is no terminal. Opening it fails as not opened, and
// the last log line names the file.
TEST_F(SerialBackendTest, PortThatCannotBeOpenedIsReportedWithTheReason) {
  // There, but no terminal.
  QFile plain(dir_.filePath("plain-file"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  d2xx_set_backend(make_serial_backend({plain.fileName() + ",PLAIN"}));
  FT_HANDLE h = nullptr;
  EXPECT_EQ(open(&h, "PLAIN"), FT_DEVICE_NOT_OPENED);
  ASSERT_FALSE(log().isEmpty());
  EXPECT_TRUE(log().last().contains(plain.fileName())) << log().last().toStdString();
}

// The rate and frame set through the handle show in the terminal's settings: 115200 baud, 8 data
// bits, no parity, one stop bit and no hardware flow control.
TEST_F(SerialBackendTest, AppliesTheLineSettings) {
  FT_HANDLE h = opened();
  ASSERT_EQ(FT_SetBaudRate(h, 115200), FT_OK);
  ASSERT_EQ(FT_SetDataCharacteristics(h, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE), FT_OK);
  termios tio = line();
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);

  // A pseudo-terminal carries only 8 data bits and no parity; the stop bits and rate it keeps.
  ASSERT_EQ(FT_SetBaudRate(h, 9600), FT_OK);
  ASSERT_EQ(FT_SetDataCharacteristics(h, FT_BITS_8, FT_STOP_BITS_2, FT_PARITY_NONE), FT_OK);
  tio = line();
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
  EXPECT_EQ(tio.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));

  // Six data bits, stop code 1 and parity code 5 are each refused, and rate 0 has an error of its
  // own.
  for (auto [bits, stop, parity] : {std::tuple{6, 0, 0}, std::tuple{8, 1, 0}, std::tuple{8, 0, 5}}) {
    EXPECT_EQ(FT_SetDataCharacteristics(h, bits, stop, parity), FT_INVALID_PARAMETER) << bits << stop << parity;
  }
  EXPECT_EQ(FT_SetBaudRate(h, 0), FT_INVALID_BAUD_RATE);
  EXPECT_EQ(FT_Close(h), FT_OK);
}

// Maps the driver's codes to serial-port settings. Data bits 7 and 8 pass through, and stop codes
// 0 and 2 give one and two stop bits. Parity codes 0 to 4 give none, odd, even, mark and space.
// Any other code gives no settings.
TEST(SerialLineSettings, DriverCodesGiveTheSerialPortsSettings) {
  struct Case {
    int bits, stop, parity;
    std::optional<LineSettings> want;
  };
  const Case cases[] = {
      {8, 0, 0, LineSettings{QSerialPort::Data8, QSerialPort::OneStop, QSerialPort::NoParity}},
      {7, 2, 1, LineSettings{QSerialPort::Data7, QSerialPort::TwoStop, QSerialPort::OddParity}},
      {8, 0, 2, LineSettings{QSerialPort::Data8, QSerialPort::OneStop, QSerialPort::EvenParity}},
      {8, 0, 3, LineSettings{QSerialPort::Data8, QSerialPort::OneStop, QSerialPort::MarkParity}},
      {8, 0, 4, LineSettings{QSerialPort::Data8, QSerialPort::OneStop, QSerialPort::SpaceParity}},
      {6, 0, 0, std::nullopt},
      {8, 1, 0, std::nullopt},  // one and a half stop bits: not offered
      {8, 0, 5, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<LineSettings> got = line_settings(c.bits, c.stop, c.parity);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.bits << c.stop << c.parity;
    if (!got) continue;
    EXPECT_EQ(got->dataBits, c.want->dataBits);
    EXPECT_EQ(got->stopBits, c.want->stopBits);
    EXPECT_EQ(got->parity, c.want->parity);
  }
}

// No events are processed here: queue status and reads must see the terminal's bytes on their own.
// Reading 3 of 5 bytes leaves 2 counted, and a read asking for 100 returns those 2 without
// waiting.
TEST_F(SerialBackendTest, CountsAndReadsWhatArrivedWithoutAnyEventDispatch) {
  FT_HANDLE h = opened();
  EXPECT_EQ(queued(h), 0u);
  EXPECT_TRUE(read(h, 0).isEmpty());
  pty_.send("hello");
  ASSERT_TRUE(queued_becomes(h, 5));
  EXPECT_EQ(read(h, 3), QByteArray("hel"));
  EXPECT_EQ(queued(h), 2u);
  EXPECT_EQ(read(h, 100), QByteArray("lo")) << "a read returns at once with what is queued";
  EXPECT_EQ(queued(h), 0u);
  EXPECT_EQ(FT_Close(h), FT_OK);
}

// 3000 bytes of i * 7 cut to a char cycle through all 256 values, since 7 is odd, so a byte the
// line altered or dropped would show.
TEST_F(SerialBackendTest, WritesEveryByte) {
  FT_HANDLE h = opened();
  QByteArray data;
  for (int i = 0; i < 3000; ++i) data += static_cast<char>(i * 7);
  DWORD put = 0;
  ASSERT_EQ(FT_Write(h, data.data(), static_cast<DWORD>(data.size()), &put), FT_OK);
  EXPECT_EQ(put, static_cast<DWORD>(data.size()));
  EXPECT_EQ(pty_.receive(static_cast<int>(data.size())), data);
  EXPECT_EQ(FT_Close(h), FT_OK);
}

// After a receive purge the queue is empty. Transmit and combined purges also succeed, and bytes
// sent afterwards still arrive.
TEST_F(SerialBackendTest, PurgeDiscardsWhatIsQueued) {
  FT_HANDLE h = opened();
  pty_.send("abc");
  ASSERT_TRUE(queued_becomes(h, 3));
  EXPECT_EQ(FT_Purge(h, FT_PURGE_RX), FT_OK);
  EXPECT_EQ(queued(h), 0u);
  EXPECT_EQ(FT_Purge(h, FT_PURGE_TX), FT_OK);
  EXPECT_EQ(FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
  pty_.send("d");
  ASSERT_TRUE(queued_becomes(h, 1));
  EXPECT_EQ(read(h, 1), QByteArray("d"));
  EXPECT_EQ(FT_Close(h), FT_OK);
}

// The EEPROM read fails with its own read-failed code, not as an invalid handle.
TEST_F(SerialBackendTest, EepromCannotBeReadThroughTheSerialDriver) {
  FT_HANDLE h = opened();
  WORD word = 0;
  EXPECT_EQ(FT_ReadEE(h, 81, &word), FT_EEPROM_READ_FAILED);
  EXPECT_EQ(FT_Close(h), FT_OK);
}

// After the master closes, queue status turns to FT_IO_ERROR, and writes and reads fail the same
// way; closing still succeeds.
TEST_F(SerialBackendTest, OtherEndGoneFailsTheQueueStatusAndTheBridgeCanComeBack) {
  FT_HANDLE h = opened();
  pty_.close();
  DWORD n = 0;
  // The reply wait polls until the call fails.
  EXPECT_TRUE(eventually([&] { return FT_GetQueueStatus(h, &n) == FT_IO_ERROR; }));
  EXPECT_EQ(FT_GetQueueStatus(h, &n), FT_IO_ERROR);
  char data[] = {0x05, 0x00};
  EXPECT_EQ(FT_Write(h, data, 2, &n), FT_IO_ERROR);
  EXPECT_EQ(FT_Read(h, data, 0, &n), FT_IO_ERROR);
  EXPECT_EQ(FT_Close(h), FT_OK);

  // A new terminal placed at the same link path is listed and opened again, since the backend goes
  // by the path.
  PtyMaster back;
  ASSERT_TRUE(back.ok());
  // QFile::link does not replace an existing file, so the old link is removed first.
  ASSERT_TRUE(QFile::remove(link_));
  ASSERT_TRUE(QFile::link(back.path(), link_));
  DWORD count = 0;
  ASSERT_EQ(FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  EXPECT_GE(count, 1u);
  h = opened();
  ASSERT_EQ(FT_Write(h, data, 2, &n), FT_OK);
  EXPECT_EQ(back.receive(2), QByteArray(data, 2));
  back.send("ok");
  EXPECT_TRUE(queued_becomes(h, 2));
  EXPECT_EQ(FT_Close(h), FT_OK);
}

// The simulated pedal serves its own terminal on a second thread. After the 0x05 0x00 query, the
// port must queue exactly the pedal's info reply. The pedal is stopped and then its thread is
// joined.
TEST_F(SerialBackendTest, TalksToTheSimulatedPedalOnItsPseudoTerminal) {
  PtyPedal served;
  QString error;
  ASSERT_TRUE(served.open(&error)) << error.toStdString();
  std::thread runner([&served] { served.run(); });
  d2xx_set_backend(make_serial_backend({served.slave_path() + ",PEDALSIM"}));
  FT_HANDLE h = nullptr;
  ASSERT_EQ(open(&h, "PEDALSIM"), FT_OK);
  ASSERT_EQ(FT_SetBaudRate(h, 115200), FT_OK);
  ASSERT_EQ(FT_SetDataCharacteristics(h, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE), FT_OK);
  char query[] = {0x05, 0x00};
  DWORD n = 0;
  ASSERT_EQ(FT_Write(h, query, 2, &n), FT_OK);
  QByteArray info;
  served.with_pedal([&info](SimulatedPedal& p) { info = p.info_reply(); });
  EXPECT_TRUE(info.startsWith("R-Ivo\r\n"));
  EXPECT_TRUE(queued_becomes(h, static_cast<DWORD>(info.size())));
  EXPECT_EQ(read(h, static_cast<DWORD>(info.size())), info);
  EXPECT_EQ(FT_Close(h), FT_OK);
  served.stop();
  runner.join();
}
