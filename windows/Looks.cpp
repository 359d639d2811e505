/*
 * Turns a look number into an embedded Qt style sheet and keeps the choice across runs.
 * create_look_menu_items fills LookItems and binds each item to menuLookClickItem, which finds the
 * item's index, applies that look and writes the index to the look file. At start, load_saved_look
 * reads the number back through saved_look_number and falls back to look 0.
 */
#include "windows/Looks.h"

#include "platform/Guard.h"
#include "protocol/DocumentsFolders.h"
#include "protocol/RegularFile.h"
#include "protocol/ResourceNames.h"
#include "windows/main.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMenu>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include <optional>

std::array<QPointer<QAction>, LookCount> LookItems;

namespace {

// Only letters, digits and "_" name a look, so a name can never reach outside the looks.
std::optional<QString> look_resource_path(const QString& name) {
  const std::optional<QString> stored = stored_resource_name(name);
  if (!stored) return std::nullopt;
  return ":/looks/" + *stored;
}

std::optional<int> saved_look_number() {
  // A file over LookFileLimitBytes, or one that cannot be read, reports not ok and so names no
  // look.
  const RegularFileRead read = read_regular_file(look_file_path(), LookFileLimitBytes);
  if (!read.ok()) return std::nullopt;
  const QByteArray& data = read.bytes;
  // encodingForData recognises a byte-order mark; without one the bytes are decoded as UTF-8, and
  // bytes that cannot be decoded reject the file.
  const auto encoding = QStringConverter::encodingForData(data);
  QStringDecoder decode(encoding.value_or(QStringConverter::Utf8));
  const QString text = decode(data);
  if (decode.hasError()) return std::nullopt;
  // Digits and an optional sign only: a blank or a line break makes it no number.
  static const QRegularExpression decimal("\\A[+-]?[0-9]+\\z");
  if (!decimal.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  // The pattern has already fixed the form, so ok is false only on overflow: "99999999999" matches
  // but exceeds int and gives no number.
  const int n = text.toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return n;
}

QString look_name(int n) { return "Style_" + QString::number(n); }

}  // namespace

QString look_file_path() {
  const QString folder = documents_path("TARKO");
  return folder.isEmpty() ? QString() : folder + "/style.txt";
}

bool apply_style_resource(const QString& name) {
  // Keyed by resource path and never emptied, so each look's text, once read, is reused for the
  // rest of the run.
  static QHash<QString, QString> loaded;
  const std::optional<QString> path = look_resource_path(name);
  if (!path) return false;
  auto found = loaded.constFind(*path);
  if (found == loaded.constEnd()) {
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    found = loaded.insert(*path, QString::fromUtf8(file.readAll()));
  }
  qApp->setStyleSheet(*found);
  return true;
}

void create_look_menu_items() {
  for (int i = 0; i < MenuLookCount; ++i) {
    auto* item = new QAction(QString::number(i), formMain);
    LookItems[static_cast<std::size_t>(i)] = item;
    connect_guarded(item, &QAction::triggered, formMain, [item] { formMain->menuLookClickItem(item); });
    formMain->menuLook->addAction(item);
  }
}

void load_saved_look() {
  std::optional<int> n;
  if (QFileInfo::exists(look_file_path())) n = saved_look_number();
  apply_style_resource(look_name(n.value_or(0)));
}

void write_look_file(int n) {
  const QString path = look_file_path();
  const QByteArray content = QByteArray::number(n);
  QSaveFile file(path);
  // Unbuffered: an error of the write itself (a full disk) must reach the commit, which
  // otherwise puts an empty file in the old one's place.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(content) != content.size() ||
      !file.commit())
    throw EditorError(
        QStringLiteral("Cannot write the look file %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
}

void TformMain::menuLookClickItem(QObject* Sender) {
  for (std::size_t i = 0; i < LookItems.size(); ++i) {
    // The null check stops a destroyed item, which reads as null, from matching a null Sender.
    if (LookItems[i] && LookItems[i] == Sender) {
      const int n = static_cast<int>(i);
      apply_style_resource(look_name(n));
      // The look is applied before the write, so a failed write raises EditorError with the new
      // look already showing.
      write_look_file(n);
      return;
    }
  }
}
