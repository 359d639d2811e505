// The driver backend on the operating system's serial-port driver (Qt Serial Port): lists the
// bridge maker's USB serial ports and any port named explicitly, such as a pseudo-terminal.
#pragma once

#include "d2xx/Backend.h"

#include <QByteArray>
#include <QSerialPort>
#include <QString>

#include <optional>

#include <vector>

// A serial port as the system lists it.
struct SerialPortEntry {
  QString portName;  // e.g. ttyUSB0
  QString location;  // e.g. /dev/ttyUSB0
  bool hasVendorId = false;
  quint16 vendorId = 0;
  QString serialNumber;
  QString description;
};

// A port the backend offers as a bridge.
struct BridgePort {
  QString location;
  QByteArray serialNumber;
  QByteArray description;
};

constexpr quint16 BridgeVendorId = 0x0403;
constexpr const char* DefaultBridgeDescription = "FT230X Basic UART";

// The bridge maker's ports among those listed, by serial number and then port name, followed
// by the explicitly named ports ("path[,serial[,description]]") in their order. An explicit
// port without a serial number is called PTY0, PTY1, ... by its place among them.
std::vector<BridgePort> bridge_ports(const std::vector<SerialPortEntry>& available, const QStringList& explicitPorts);
// The line as the driver's codes give it: word length 7 or 8; stop bits 0 = one, 2 = two;
// parity 0 none, 1 odd, 2 even, 3 mark, 4 space. None for any other code.
struct LineSettings {
  QSerialPort::DataBits dataBits;
  QSerialPort::StopBits stopBits;
  QSerialPort::Parity parity;
};
std::optional<LineSettings> line_settings(UCHAR wordLength, UCHAR stopBits, UCHAR parity);

// The serial ports the system lists now.
std::vector<SerialPortEntry> system_serial_ports();

// ports: explicitly named ports, "path[,serial[,description]]" each.
std::unique_ptr<D2xxBackend> make_serial_backend(const QStringList& ports);
