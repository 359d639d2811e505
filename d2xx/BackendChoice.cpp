#include "d2xx/Backend.h"

#include "d2xx/SerialPortBackend.h"
#include "d2xx/SimulatedBackend.h"

BackendChoice choose_backend(const QStringList& arguments, const QString& backendEnv, const QString& portsEnv) {
  BackendChoice choice;
  auto apply = [&choice](const QString& name) {
    if (name == "simulated") {
      choice.kind = BackendChoice::Kind::Simulated;
    } else if (name == "simulated-bootloader") {
      choice.kind = BackendChoice::Kind::Simulated;
      choice.simulatedBootloader = true;
    } else if (name == "serial") {
      choice.kind = BackendChoice::Kind::Serial;
    } else {
      choice.error = QStringLiteral("Unknown backend \"%1\" (use serial, simulated or simulated-bootloader)").arg(name);
    }
  };
  // The command line wins over the environment: a backend it names, or a port it names
  // (which means the serial port backend), leaves RIVO_BACKEND unused.
  QStringList named;
  bool portNamed = false;
  if (!portsEnv.isEmpty()) choice.explicitPorts = portsEnv.split(';', Qt::SkipEmptyParts);
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (a == "--simulated") {
      named << "simulated";
    } else if (a == "--simulated-bootloader") {
      named << "simulated-bootloader";
    } else if (a.startsWith("--backend=")) {
      named << a.mid(10);
    } else if (a == "--port" && i + 1 < arguments.size()) {
      choice.explicitPorts << arguments[++i];
      portNamed = true;
    } else if (a.startsWith("--port=")) {
      choice.explicitPorts << a.mid(7);
      portNamed = true;
    }
  }
  if (named.isEmpty() && portNamed) named << "serial";
  if (named.isEmpty() && !backendEnv.isEmpty()) named << backendEnv;
  for (const QString& name : named) apply(name);
  return choice;
}

std::unique_ptr<D2xxBackend> make_backend(const BackendChoice& choice) {
  if (choice.kind == BackendChoice::Kind::Simulated) return make_simulated_backend(choice.simulatedBootloader);
  return make_serial_backend(choice.explicitPorts);
}
