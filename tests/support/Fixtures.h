// Shared fixtures: a scripted desktop and a fresh console for every test, plus the
// windows of program start where a test needs them.
#pragma once

#include "support/ScriptedBackend.h"
#include "support/QtPrinters.h"
#include "support/ScriptedDesktop.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A fresh, empty home folder for the test's process (HOME points at it), so that the
// documents folder and the look file never touch the user's own.
class TemporaryHome {
 public:
  TemporaryHome();
  QString path() const { return dir_.path(); }
  // The documents folder the platform derives from it.
  QString documents() const;

 private:
  QTemporaryDir dir_;
};

// Shows the parameter window with the rows of a controls description (first line: the pot,
// switch and multi-switch counts as hex digits), as a show does but without the catalogue.
void build_parameter_window(const QStringList& description);

// Scripted desktop services and the console window (for the log), no other window.
class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  ScriptedDesktop& ui() { return *desktop_; }
  QStringList log() const;

 private:
  ScriptedDesktop* desktop_ = nullptr;
};

// The five windows of program start, created over the backend the test installed first,
// in a fresh home folder. The one-shot version check is held off unless a test sets
// versionCheck before start_program, so no test reaches a network by accident.
class WindowTest : public LinkTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Call from SetUp of a derived fixture, or from the test, after installing a backend.
  void start_program();
  bool started_ = false;
  bool versionCheck = false;
  TemporaryHome home;
};

// A scripted bridge "A1", described as the pedal's, opened through the link layer.
class OpenLinkTest : public LinkTest {
 protected:
  void SetUp() override;
  ScriptedBackend* backend = nullptr;
};

// The five windows over a scripted pedal bridge "A1", opened through the link layer
// (the Connection menu is not used).
class OpenBridgeWindowTest : public WindowTest {
 protected:
  void SetUp() override;
  ScriptedBackend* backend = nullptr;
};

// The five windows over a scripted pedal bridge, connected through the Connection menu;
// what Connect wrote and purged is forgotten.
class ConnectedWindowTest : public WindowTest {
 protected:
  void SetUp() override;
  ScriptedBackend* backend = nullptr;
};

