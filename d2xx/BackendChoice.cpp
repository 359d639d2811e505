#include "d2xx/Backend.h"

#include "d2xx/SerialPortBackend.h"
#include "d2xx/SimulatedBackend.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

namespace {

// Qt's standard options, which QApplication takes out of the same arguments later: known here
// so that they are not refused, and their values not taken for stray arguments.
const struct {
  const char* name;
  const char* value;  // nullptr: a flag
  bool joinedValue;   // Qt also reads -name=value; the others only -name value
} qtOptions[] = {
    {"platform", "name", false},     {"platformpluginpath", "path", false}, {"platformtheme", "theme", false},
    {"plugin", "plugin", false},     {"qwindowgeometry", "geometry", false}, {"geometry", "geometry", false},
    {"qwindowicon", "icon", false},  {"icon", "icon", false},               {"qwindowtitle", "title", false},
    {"title", "title", false},       {"session", "session", false},         {"display", "display", false},
    {"name", "name", false},         {"visual", "id", false},               {"style", "style", true},
    {"stylesheet", "file", true},    {"qmljsdebugger", "value", true},      {"dialogs", "value", true},
    {"fontengine", "value", true},   {"reverse", nullptr, false},           {"widgetcount", nullptr, false},
    {"nograb", nullptr, false},      {"dograb", nullptr, false},            {"sync", nullptr, false},
};

struct Options {
  QCommandLineParser parser;
  // Our own help option: Qt's would also offer --help-all, which lists Qt's options.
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
    // Qt's options are single-dash words; read letter by letter they would be refused as
    // a list of unknown letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        "R-Ivo Editor: loads effects into the R-Ivo pedal and edits their parameters.\n"
        "Environment: RIVO_BACKEND names the backend when the command line names none;\n"
        "RIVO_PORTS=\"path[,serial[,description]];...\" lists serial ports as --port does.");
    parser.addOptions({help, version, simulated, simulatedBootloader, backend, port});
    takesValue << backend.names() << port.names();
    for (const auto& qt : qtOptions) {
      QCommandLineOption option(qt.name, "", qt.value ? qt.value : "");
      // The help offers only the editor's own options.
      option.setFlags(QCommandLineOption::HiddenFromHelp);
      parser.addOption(option);
      if (qt.value) takesValue << qt.name;
      if (qt.value && !qt.joinedValue) nextArgumentOnly << qt.name;
    }
  }

  // Qt reads most of its options' values only from the next argument: -platform=offscreen
  // would pass here yet be ignored by Qt, so it is refused.
  QString valueQtWouldMiss(const QStringList& arguments) const {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
      const QString& argument = arguments[i];
      if (argument == "--") break;
      if (!argument.startsWith('-')) continue;
      const QString name = argument.mid(argument.startsWith("--") ? 2 : 1).section('=', 0, 0);
      if (!argument.contains('=')) {
        if (takesValue.contains(name)) ++i;  // a value, whatever it looks like
      } else if (nextArgumentOnly.contains(name)) {
        return QStringLiteral("Option '%1' takes its value as the next argument: -%1 %2.")
            .arg(name, argument.section('=', 1));
      }
    }
    return QString();
  }

 private:
  QStringList takesValue, nextArgumentOnly;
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
  choice.error = options.valueQtWouldMiss(arguments);
  if (!choice.error.isEmpty()) return choice;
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
  choice.qtPlatform = options.parser.value("platform");
  choice.qtDisplay = options.parser.value("display");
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
