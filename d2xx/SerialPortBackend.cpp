#include "d2xx/SerialPortBackend.h"

// No serial backend yet: without a backend the driver layer lists no device.
std::unique_ptr<D2xxBackend> make_serial_backend(const QStringList&) { return nullptr; }
