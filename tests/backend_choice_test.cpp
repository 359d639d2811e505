// Choosing the driver backend at start from the command line and the environment.
#include "d2xx/Backend.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(BackendChoice, OptionsAndEnvironment) {
  using Kind = BackendChoice::Kind;
  const struct {
    QStringList args;
    QString backendEnv, portsEnv;
    Kind kind;
    bool bootloader;
    QStringList ports;
  } cases[] = {
      {{"editor"}, "", "", Kind::Serial, false, {}},
      {{"editor", "--simulated"}, "", "", Kind::Simulated, false, {}},
      {{"editor", "--simulated-bootloader"}, "", "", Kind::Simulated, true, {}},
      {{"editor"}, "simulated", "", Kind::Simulated, false, {}},
      {{"editor", "--backend=serial"}, "simulated", "", Kind::Serial, false, {}},
      {{"editor", "--port", "/dev/pts/3"}, "", "/dev/pts/9,S9", Kind::Serial, false, {"/dev/pts/9,S9", "/dev/pts/3"}},
      {{"editor", "--port=/dev/ttyUSB0,A1,FT230X Basic UART"}, "", "", Kind::Serial, false,
       {"/dev/ttyUSB0,A1,FT230X Basic UART"}},
      // The command line wins over the environment; a port named there means the serial backend.
      {{"editor", "--port", "/dev/pts/7"}, "simulated", "", Kind::Serial, false, {"/dev/pts/7"}},
      {{"editor", "--port=/dev/pts/7"}, "simulated-bootloader", "", Kind::Serial, false, {"/dev/pts/7"}},
      {{"editor", "--port", "/dev/pts/7"}, "simulated", "/dev/pts/9", Kind::Serial, false, {"/dev/pts/9", "/dev/pts/7"}},
      {{"editor", "--simulated"}, "serial", "", Kind::Simulated, false, {}},
      {{"editor", "--simulated-bootloader"}, "simulated", "", Kind::Simulated, true, {}},
      {{"editor", "--simulated"}, "simulated-bootloader", "", Kind::Simulated, false, {}},
      {{"editor", "--simulated"}, "bogus", "", Kind::Simulated, false, {}},
      {{"editor", "--simulated", "--port", "/dev/pts/7"}, "", "", Kind::Simulated, false, {"/dev/pts/7"}},
      {{"editor"}, "simulated-bootloader", "/dev/pts/9", Kind::Simulated, true, {"/dev/pts/9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.args.join(' ') + " with RIVO_BACKEND=" + c.backendEnv).toStdString());
    const BackendChoice choice = choose_backend(c.args, c.backendEnv, c.portsEnv);
    EXPECT_TRUE(choice.error.isEmpty()) << c.args.join(' ').toStdString();
    EXPECT_EQ(choice.kind, c.kind) << c.args.join(' ').toStdString();
    EXPECT_EQ(choice.simulatedBootloader, c.bootloader);
    EXPECT_EQ(choice.explicitPorts, c.ports);
  }
  EXPECT_FALSE(choose_backend({"editor", "--backend=usb"}, "", "").error.isEmpty());
  EXPECT_FALSE(choose_backend({"editor"}, "bogus", "").error.isEmpty());
}
