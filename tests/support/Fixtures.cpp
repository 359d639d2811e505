#include "support/Fixtures.h"

#include "windows/Console.h"
#include "windows/Program.h"

void LinkTest::SetUp() {
  desktop_ = new ScriptedDesktop();
  set_desktop(desktop_);
  if (!formPrint) new TformPrint();
}

void LinkTest::TearDown() {
  d2xx_set_backend(nullptr);
}

QStringList LinkTest::log() const { return console_lines(); }

void WindowTest::SetUp() {
  LinkTest::SetUp();
  delete formPrint;
  formPrint = nullptr;
}

void WindowTest::start_program() {
  create_windows();
  started_ = true;
}

void WindowTest::TearDown() {
  if (started_) destroy_windows();
  LinkTest::TearDown();
}

QStringList shown(const ScriptedDesktop& ui) { return ui.messages; }
