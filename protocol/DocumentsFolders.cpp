#include "protocol/DocumentsFolders.h"

#include "platform/DesktopServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace {

QString joined(const QString& folder, const QString& subfolder) {
  return subfolder.isEmpty() ? folder : folder + "/" + subfolder;
}

void make_folder(const QString& folder, const QString& subfolder, const QString& prefix) {
  try {
    const QString path = documents_path(folder, subfolder);
    // Without a documents folder the path would start at the root of the file system.
    if (path.isEmpty()) {
      show_message(prefix + "the platform names no documents folder\n[" + joined(folder, subfolder) + "]");
      return;
    }
    const std::filesystem::path target(QFile::encodeName(path).toStdString());
    std::error_code error;
    // is_directory follows symbolic links, so a link to a folder counts as one.
    if (std::filesystem::is_directory(target, error)) return;
    std::filesystem::create_directories(target, error);
    if (error)
      show_message(prefix + QString::fromStdString(error.message()) + "\n[" + path + "]");
  } catch (const std::exception& e) {
    show_message(prefix + QString::fromLocal8Bit(e.what()));
  }
}

}  // namespace

QString documents_folder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString home = QDir::homePath();
  // Without a usable home the platform's answer is made up from nothing ("//Documents" with
  // HOME unset); a documents folder elsewhere, on another disk, is the user's own choice.
  if (!QDir::isAbsolutePath(home) || QDir(home).isRoot() || !QFileInfo(home).isDir()) return QString();
  if (!QDir::isAbsolutePath(documents) || QDir(documents).isRoot()) return QString();
  return documents;
}

QString documents_path(const QString& folder, const QString& subfolder) {
  const QString documents = documents_folder();
  if (documents.isEmpty()) return QString();
  return documents + "/" + joined(folder, subfolder);
}

void create_documents_folder(const QString& folder) { make_folder(folder, QString(), "Error creating folder: "); }

void create_documents_subfolder(const QString& folder, const QString& subfolder) {
  make_folder(folder, subfolder, "Error creating subfolder: ");
}
