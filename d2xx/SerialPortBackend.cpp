#include "d2xx/SerialPortBackend.h"

#include "windows/Console.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <tuple>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <termios.h>
#endif

namespace {
constexpr int ListingBufferSize = 64;
// Pulling what the driver holds is bounded so a port that never stops delivering cannot hang a call.
constexpr int MaxPullsPerCall = 64;
// A write waits for the driver to take every byte: a fixed margin plus a millisecond a byte,
// which covers every rate down to 9600 baud.
constexpr int WriteMarginMs = 2000;
// The most the port keeps of what arrived while nobody read it: a pedal that streams while
// the editor idles must not grow it without end. What comes beyond waits in the system's
// queue or is lost there; every exchange purges before it sends anyway.
constexpr qint64 ReadBufferBytes = 65536;

QString same_file(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? path : canonical;
}

class SerialPortBackend : public D2xxBackend {
 public:
  explicit SerialPortBackend(QStringList explicitPorts) : explicitPorts_(std::move(explicitPorts)) {}

  FT_STATUS listCount(DWORD* count) override {
    listed_ = ports();
    *count = static_cast<DWORD>(listed_.size());
    return FT_OK;
  }

  FT_STATUS listByIndex(DWORD index, char* buffer, DWORD what) override {
    if (index >= listed_.size()) return FT_DEVICE_NOT_FOUND;
    const BridgePort& port = listed_[index];
    const QByteArray& text = what == FT_OPEN_BY_SERIAL_NUMBER ? port.serialNumber : port.description;
    std::memset(buffer, 0, ListingBufferSize);
    std::memcpy(buffer, text.constData(), static_cast<std::size_t>(std::min<qsizetype>(text.size(), ListingBufferSize)));
    return FT_OK;
  }

  FT_STATUS openBySerial(const char* serial, FT_HANDLE* handle) override {
    const std::vector<BridgePort> present = ports();
    auto it = std::find_if(present.begin(), present.end(), [serial](const BridgePort& p) {
      return !p.serialNumber.isEmpty() && p.serialNumber == QByteArray(serial);
    });
    if (it == present.end()) return FT_DEVICE_NOT_FOUND;
    auto port = std::make_unique<QSerialPort>();
    port->setPortName(it->location);
    port->setReadBufferSize(ReadBufferBytes);
    if (!port->open(QIODevice::ReadWrite)) {
      print_to_console(QStringLiteral("Cannot open %1: %2").arg(it->location, port->errorString()));
      return FT_DEVICE_NOT_OPENED;
    }
    // The bridge's own state after opening: 9600 8N1, no flow control.
    port->setBaudRate(9600);
    port->setDataBits(QSerialPort::Data8);
    port->setStopBits(QSerialPort::OneStop);
    port->setParity(QSerialPort::NoParity);
    port->setFlowControl(QSerialPort::NoFlowControl);
    *handle = reinterpret_cast<FT_HANDLE>(0x7100 + ++handlesGiven_);
    open_[*handle] = {std::move(port), false};
    return FT_OK;
  }

  FT_STATUS close(FT_HANDLE handle) override {
    return open_.erase(handle) ? FT_OK : FT_INVALID_HANDLE;
  }

  FT_STATUS read(FT_HANDLE handle, void* buffer, DWORD count, DWORD* got) override {
    OpenPort* p = healthy(handle);
    if (!p) return status_of(handle);
    pull(*p);
    if (p->broken) return FT_IO_ERROR;
    const qint64 n = p->port->read(static_cast<char*>(buffer), std::min<qint64>(count, p->port->bytesAvailable()));
    if (n < 0) return fail(*p, "read");
    *got = static_cast<DWORD>(n);
    return FT_OK;
  }

  FT_STATUS write(FT_HANDLE handle, const void* buffer, DWORD count, DWORD* put) override {
    OpenPort* p = healthy(handle);
    if (!p) return status_of(handle);
    *put = 0;
    QSerialPort& port = *p->port;
    if (port.write(static_cast<const char*>(buffer), count) != static_cast<qint64>(count)) return fail(*p, "write");
    QDeadlineTimer deadline(WriteMarginMs + static_cast<qint64>(count));
    while (port.bytesToWrite() > 0) {
      if (!port.waitForBytesWritten(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
        if (port.error() != QSerialPort::TimeoutError || deadline.hasExpired()) return fail(*p, "write");
        port.clearError();
      }
    }
    wait_until_sent(port, deadline);
    *put = count;
    return FT_OK;
  }

  FT_STATUS setBaudRate(FT_HANDLE handle, ULONG baud) override {
    OpenPort* p = healthy(handle);
    if (!p) return status_of(handle);
    if (baud == 0 || baud > static_cast<ULONG>(std::numeric_limits<qint32>::max())) return FT_INVALID_BAUD_RATE;
    if (!p->port->setBaudRate(static_cast<qint32>(baud))) {
      print_to_console(QStringLiteral("Cannot set baud rate %1: %2").arg(baud).arg(p->port->errorString()));
      p->port->clearError();
      return FT_INVALID_BAUD_RATE;
    }
    return FT_OK;
  }

  FT_STATUS setDataCharacteristics(FT_HANDLE handle, UCHAR bits, UCHAR stop, UCHAR parity) override {
    OpenPort* p = healthy(handle);
    if (!p) return status_of(handle);
    const std::optional<LineSettings> settings = line_settings(bits, stop, parity);
    if (!settings) return FT_INVALID_PARAMETER;
    QSerialPort& port = *p->port;
    if (!port.setDataBits(settings->dataBits) || !port.setStopBits(settings->stopBits) ||
        !port.setParity(settings->parity)) {
      print_to_console(QStringLiteral("Cannot set the line of %1: %2").arg(port.portName(), port.errorString()));
      port.clearError();
      return FT_IO_ERROR;
    }
    return FT_OK;
  }

  FT_STATUS purge(FT_HANDLE handle, ULONG mask) override {
    OpenPort* p = healthy(handle);
    if (!p) return status_of(handle);
    // Every write returns only once its bytes have left, so nothing of ours waits to be
    // sent; flushing the system's output queue could only drop bytes that the peer has not
    // read yet (a pseudo-terminal's reader), so the transmit purge waits instead.
    if (mask & FT_PURGE_TX) wait_until_sent(*p->port, QDeadlineTimer(WriteMarginMs));
    if (mask & FT_PURGE_RX) {
      if (!p->port->clear(QSerialPort::Input)) return fail(*p, "purge");
      restart_notifier(*p->port);
    }
    return FT_OK;
  }

  FT_STATUS getQueueStatus(FT_HANDLE handle, DWORD* rxBytes) override {
    OpenPort* p = healthy(handle);
    if (!p) return status_of(handle);
    pull(*p);
    if (p->broken) return FT_IO_ERROR;
    *rxBytes = static_cast<DWORD>(std::min<qint64>(p->port->bytesAvailable(), std::numeric_limits<DWORD>::max()));
    return FT_OK;
  }

  FT_STATUS readEE(FT_HANDLE handle, DWORD, WORD*) override {
    // The system's serial driver has no way to the bridge's EEPROM.
    return open_.count(handle) ? FT_EEPROM_READ_FAILED : FT_INVALID_HANDLE;
  }

  // The port's read notifier is an event of the event loop.
  bool arrivalsWakeEventLoop() const override { return true; }

 private:
  struct OpenPort {
    std::unique_ptr<QSerialPort> port;
    bool broken;  // the port failed (unplugged, other end gone): only Close helps now
  };

  // The open port behind a handle, unless it has failed before.
  OpenPort* healthy(FT_HANDLE handle) {
    auto it = open_.find(handle);
    if (it == open_.end() || it->second.broken) return nullptr;
    if (failed(it->second.port->error())) {
      fail(it->second, "port");
      return nullptr;
    }
    return &it->second;
  }

  // The bridges now present: a named port whose path is gone (a terminal closed, a
  // mistyped --port) is not offered; the others keep their names.
  std::vector<BridgePort> ports() const {
    std::vector<BridgePort> all = bridge_ports(system_serial_ports(), explicitPorts_);
    std::erase_if(all, [](const BridgePort& p) { return !QFileInfo::exists(p.location); });
    return all;
  }

  FT_STATUS status_of(FT_HANDLE handle) const { return open_.count(handle) ? FT_IO_ERROR : FT_INVALID_HANDLE; }

  static bool failed(QSerialPort::SerialPortError e) {
    return e != QSerialPort::NoError && e != QSerialPort::TimeoutError;
  }

  FT_STATUS fail(OpenPort& p, const char* what) {
    p.broken = true;
    print_to_console(QStringLiteral("Serial port %1 failed (%2): %3").arg(p.port->portName(), what, p.port->errorString()));
    return FT_IO_ERROR;
  }

  // Takes in what the driver received while nobody dispatched events (the editor's pauses).
  // Written bytes may still wait in the operating system's output queue; a transmit purge
  // right after the write (as several senders do) would throw them away, so the write
  // returns only once they have left, as the bridge vendor's write does. Bounded, so a
  // peer that stopped reading cannot freeze the editor.
  static void wait_until_sent(QSerialPort& port, const QDeadlineTimer& deadline) {
#ifdef Q_OS_UNIX
    int queued = 0;
    while (!deadline.hasExpired() && ::ioctl(static_cast<int>(port.handle()), TIOCOUTQ, &queued) == 0 && queued > 0)
      QThread::usleep(200);
#else
    Q_UNUSED(port);
    Q_UNUSED(deadline);
#endif
  }

  // A port whose buffer has filled stops its read notifier, and starts it again only when
  // a read reaches past what the buffer holds; a read that empties the buffer does so, but
  // clearing it does not. A one-byte peek at the cleared buffer reaches past it (and would
  // keep what it found), so arrivals wake the event loop again after a purge.
  static void restart_notifier(QSerialPort& port) {
    char byte = 0;
    port.peek(&byte, 1);
  }

  void pull(OpenPort& p) {
    QSerialPort& port = *p.port;
    for (int i = 0; i < MaxPullsPerCall && port.waitForReadyRead(0); ++i) {
    }
    if (failed(port.error())) {
      fail(p, "receive");
      return;
    }
    port.clearError();
  }

  QStringList explicitPorts_;
  std::vector<BridgePort> listed_;
  std::map<FT_HANDLE, OpenPort> open_;
  std::uintptr_t handlesGiven_ = 0;
};
}  // namespace

std::vector<BridgePort> bridge_ports(const std::vector<SerialPortEntry>& available, const QStringList& explicitPorts) {
  std::vector<BridgePort> named;
  QStringList namedFiles;
  for (const QString& entry : explicitPorts) {
    const QStringList parts = entry.split(',');
    if (parts[0].isEmpty()) continue;
    BridgePort port;
    port.location = parts[0];
    port.serialNumber = parts.size() > 1 && !parts[1].isEmpty() ? parts[1].toLatin1()
                                                                : "PTY" + QByteArray::number(named.size());
    port.description = parts.size() > 2 ? parts.mid(2).join(',').toLatin1() : QByteArray(DefaultBridgeDescription);
    namedFiles << same_file(port.location);
    named.push_back(port);
  }

  std::vector<const SerialPortEntry*> bridges;
  for (const SerialPortEntry& e : available) {
    // A port named explicitly is listed once, as it was named.
    if (e.hasVendorId && e.vendorId == BridgeVendorId && !namedFiles.contains(same_file(e.location))) {
      bridges.push_back(&e);
    }
  }
  std::sort(bridges.begin(), bridges.end(), [](const SerialPortEntry* a, const SerialPortEntry* b) {
    return std::tie(a->serialNumber, a->portName) < std::tie(b->serialNumber, b->portName);
  });

  std::vector<BridgePort> ports;
  for (const SerialPortEntry* e : bridges) ports.push_back({e->location, e->serialNumber.toLatin1(), e->description.toLatin1()});
  ports.insert(ports.end(), named.begin(), named.end());
  return ports;
}

std::optional<LineSettings> line_settings(UCHAR wordLength, UCHAR stopBits, UCHAR parity) {
  static const std::map<UCHAR, QSerialPort::DataBits> dataBits = {{FT_BITS_7, QSerialPort::Data7},
                                                                   {FT_BITS_8, QSerialPort::Data8}};
  static const std::map<UCHAR, QSerialPort::StopBits> stops = {{FT_STOP_BITS_1, QSerialPort::OneStop},
                                                                {FT_STOP_BITS_2, QSerialPort::TwoStop}};
  static const std::map<UCHAR, QSerialPort::Parity> parities = {
      {FT_PARITY_NONE, QSerialPort::NoParity}, {FT_PARITY_ODD, QSerialPort::OddParity},
      {FT_PARITY_EVEN, QSerialPort::EvenParity}, {FT_PARITY_MARK, QSerialPort::MarkParity},
      {FT_PARITY_SPACE, QSerialPort::SpaceParity}};
  if (!dataBits.count(wordLength) || !stops.count(stopBits) || !parities.count(parity)) return std::nullopt;
  return LineSettings{dataBits.at(wordLength), stops.at(stopBits), parities.at(parity)};
}

std::vector<SerialPortEntry> system_serial_ports() {
  std::vector<SerialPortEntry> entries;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    entries.push_back({info.portName(), info.systemLocation(), info.hasVendorIdentifier(), info.vendorIdentifier(),
                       info.serialNumber(), info.description()});
  }
  return entries;
}

std::unique_ptr<D2xxBackend> make_serial_backend(const QStringList& ports) {
  return std::make_unique<SerialPortBackend>(ports);
}
