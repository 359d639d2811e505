#include "protocol/DocumentsFolders.h"

#include "platform/DesktopServices.h"

#include <QFile>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace {

void make_folder(const QString& path, const QString& prefix) {
  try {
    // Without a documents folder the path would start at the root of the file system.
    if (QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).isEmpty()) {
      show_message(prefix + "the platform names no documents folder\n[" + path + "]");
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

QString documents_path(const QString& folder, const QString& subfolder) {
  QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/" + folder;
  if (!subfolder.isEmpty()) path += "/" + subfolder;
  return path;
}

void create_documents_folder(const QString& folder) {
  make_folder(documents_path(folder), "Error creating folder: ");
}

void create_documents_subfolder(const QString& folder, const QString& subfolder) {
  make_folder(documents_path(folder, subfolder), "Error creating subfolder: ");
}
