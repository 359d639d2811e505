// The driver backend on the operating system's serial-port driver.
#pragma once

#include "d2xx/Backend.h"

// ports: explicitly named ports, "path[,serial[,description]]" each.
std::unique_ptr<D2xxBackend> make_serial_backend(const QStringList& ports);
