// Test entry: a headless Qt application around every suite.
#include "support/ModuleState.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Q_INIT_RESOURCE(resources);
  Q_INIT_RESOURCE(fixtures);
  testing::InitGoogleTest(&argc, argv);
  keep_module_state_between_tests();
  return RUN_ALL_TESTS();
}
