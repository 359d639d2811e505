// Runs a test again in a process of its own on a small headless screen: the screen is
// fixed when the application starts, so a test of a window that does not fit needs one.
#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Set in the process that runs on the small screen.
inline constexpr char SmallScreenChild[] = "RIVO_TEST_SMALL_SCREEN";

inline bool on_small_screen() { return qEnvironmentVariableIsSet(SmallScreenChild); }

// Runs the named test of this suite on a screen of width x height; it must pass there.
inline void run_on_small_screen(const char* test, int width, int height) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile config(dir.filePath("screen.json"));
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  config.write(QStringLiteral(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": %1, "height": %2,
                                  "logicalDpi": 96}]})")
                   .arg(width)
                   .arg(height)
                   .toUtf8());
  config.close();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName());
  env.insert(SmallScreenChild, "1");
  QProcess child;
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
  ASSERT_TRUE(child.waitForFinished(100000));
  const QString output = QString::fromLocal8Bit(child.readAll());
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
  EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}
