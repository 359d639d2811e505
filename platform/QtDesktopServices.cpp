#include "platform/QtDesktopServices.h"

#include <QApplication>
#include <QEventLoop>
#include <QEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

// "Wave Files (*.wav)|*.wav" becomes the Qt form "Wave Files (*.wav)", one entry per pair.
QStringList qt_filters(const QString& filter) {
  QStringList parts = filter.split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    out << QStringLiteral("%1 (%2)").arg(parts[i].section(" (", 0, 0), patterns);
  }
  return out;
}

// Input that waited in the queue while the editor was busy (a key or click made before the
// box was on screen) must not answer it unseen: it is delivered to nothing once the box shows.
// Nor may a key held down since before: its repeats are dropped while the box is up.
class StaleInputSink : public QObject {
 public:
  bool dropAll = true;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
        return dropAll || static_cast<QKeyEvent*>(event)->isAutoRepeat();
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        return dropAll;
      default:
        return false;
    }
  }
};

int exec_on_fresh_input(QMessageBox& box) {
  box.setWindowModality(Qt::ApplicationModal);
  box.show();
  StaleInputSink sink;
  QCoreApplication::instance()->installEventFilter(&sink);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  sink.dropAll = false;
  const int result = box.exec();
  QCoreApplication::instance()->removeEventFilter(&sink);
  return result;
}

std::unique_ptr<DesktopServices>& installed() {
  static std::unique_ptr<DesktopServices> services;
  return services;
}

}  // namespace

void QtDesktopServices::show_message(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text, QMessageBox::Ok,
                  QApplication::activeWindow());
  exec_on_fresh_input(box);
}

YesNoAnswer QtDesktopServices::ask_yes_no(const QString& text) {
  QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), text,
                  QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
  switch (exec_on_fresh_input(box)) {
    case QMessageBox::Yes: return YesNoAnswer::Yes;
    case QMessageBox::No: return YesNoAnswer::No;
    default: return YesNoAnswer::Other;
  }
}

std::optional<QString> QtDesktopServices::open_file(const QString& filter, int filterIndex) {
  QFileDialog dialog(QApplication::activeWindow());
  dialog.setFileMode(QFileDialog::ExistingFile);
  const QStringList filters = qt_filters(filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    if (filterIndex >= 1 && filterIndex <= filters.size()) dialog.selectNameFilter(filters[filterIndex - 1]);
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first();
}

void QtDesktopServices::process_messages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtDesktopServices::wait_for_events(int ms) {
  if (ms <= 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  // One timer bounds the sleep; any event that comes first, bytes on the port among them, ends it.
  QTimer limit;
  limit.setSingleShot(true);
  limit.start(ms);
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void QtDesktopServices::pause_ms(int ms) {
  if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
}

DesktopServices& desktop() {
  auto& services = installed();
  if (!services) services = std::make_unique<QtDesktopServices>();
  return *services;
}

void set_desktop(DesktopServices* services) { installed().reset(services); }
