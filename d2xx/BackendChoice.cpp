#include "d2xx/Backend.h"

#include "d2xx/SerialPortBackend.h"
#include "d2xx/SimulatedBackend.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

namespace {

struct Options {
  QCommandLineParser parser;
  // Our own help option: Qt's would also offer --help-all for Qt's options, which this
  // command line does not take.
  QCommandLineOption help{{"h", "help"}, "Displays this help."};
  QCommandLineOption version{{"v", "version"}, "Displays version information."};
  QCommandLineOption simulated{"simulated", "Use the simulated pedal inside the editor."};
  QCommandLineOption simulatedBootloader{"simulated-bootloader",
                                         "Use the simulated pedal, started in its bootloader."};
  QCommandLineOption backend{"backend", "Use the backend <name>: serial, simulated or simulated-bootloader.", "name"};
  QCommandLineOption port{"port",
                          "Use the serial port or pseudo-terminal <path> as the pedal's bridge (means the serial "
                          "backend; repeatable).",
                          "path[,serial[,description]]"};

  Options() {
    parser.setApplicationDescription(
        "R-Ivo Editor: loads effects into the R-Ivo pedal and edits their parameters.\n"
        "Environment: RIVO_BACKEND names the backend when the command line names none;\n"
        "RIVO_PORTS=\"path[,serial[,description]];...\" lists serial ports as --port does.");
    parser.addOptions({help, version, simulated, simulatedBootloader, backend, port});
  }
};

QString program_name(const QStringList& arguments) {
  const QString name = QFileInfo(arguments.value(0)).fileName();
  return name.isEmpty() ? QStringLiteral("rivo-editor") : name;
}

bool is_backend_name(const QString& name) {
  return name == "serial" || name == "simulated" || name == "simulated-bootloader";
}

}  // namespace

QString command_line_usage(const QString& program) {
  const QString text = Options().parser.helpText();
  // Qt names the running executable there, or none without an application object.
  return "Usage: " + program + " [options]" + text.mid(text.indexOf('\n'));
}

BackendChoice choose_backend(const QStringList& arguments, const QString& backendEnv, const QString& portsEnv) {
  BackendChoice choice;
  Options options;
  if (!options.parser.parse(arguments)) {
    choice.error = options.parser.errorText();
    return choice;
  }
  if (!options.parser.positionalArguments().isEmpty()) {
    choice.error = QStringLiteral("Unexpected argument \"%1\".").arg(options.parser.positionalArguments().first());
    return choice;
  }
  if (options.parser.isSet(options.help)) {
    choice.answer = command_line_usage(program_name(arguments));
    return choice;
  }
  if (options.parser.isSet(options.version)) {
    choice.answer = QStringLiteral("R-Ivo Editor %1\n").arg(RIVO_APP_VERSION);
    return choice;
  }
  // The command line wins over the environment: a backend it names, or a port it names
  // (which means the serial port backend), leaves RIVO_BACKEND unused.
  QStringList named;
  if (options.parser.isSet(options.simulated)) named << "simulated";
  if (options.parser.isSet(options.simulatedBootloader)) named << "simulated-bootloader";
  named << options.parser.values(options.backend);
  named.removeDuplicates();
  for (const QString& name : std::as_const(named))
    if (!is_backend_name(name)) {
      choice.error = QStringLiteral("Unknown backend \"%1\" (use serial, simulated or simulated-bootloader)").arg(name);
      return choice;
    }
  if (named.size() > 1) {
    choice.error = QStringLiteral("Choose one backend, not %1.").arg(named.join(" and "));
    return choice;
  }
  if (!portsEnv.isEmpty()) choice.explicitPorts = portsEnv.split(';', Qt::SkipEmptyParts);
  const QStringList ports = options.parser.values(options.port);
  if (ports.contains(QString())) {
    choice.error = "--port needs a path.";
    return choice;
  }
  choice.explicitPorts << ports;
  if (named.isEmpty() && !ports.isEmpty()) named << "serial";
  if (named.isEmpty() && !backendEnv.isEmpty()) {
    if (!is_backend_name(backendEnv)) {
      choice.error =
          QStringLiteral("Unknown backend \"%1\" in RIVO_BACKEND (use serial, simulated or simulated-bootloader)")
              .arg(backendEnv);
      return choice;
    }
    named << backendEnv;
  }
  const QString name = named.value(0, "serial");
  choice.kind = name == "serial" ? BackendChoice::Kind::Serial : BackendChoice::Kind::Simulated;
  choice.simulatedBootloader = name == "simulated-bootloader";
  return choice;
}

std::unique_ptr<D2xxBackend> make_backend(const BackendChoice& choice) {
  if (choice.kind == BackendChoice::Kind::Simulated) return make_simulated_backend(choice.simulatedBootloader);
  return make_serial_backend(choice.explicitPorts);
}
