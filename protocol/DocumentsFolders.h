// The two folders under the user's documents folder that hold the look file and the
// configuration files; made at start when missing.
#pragma once

#include <QString>

// The user's documents folder, or an empty text when the platform gives none that can be
// used: only an absolute path inside an existing home folder counts (with HOME unset the
// platform names "//Documents", at the root of the file system).
QString documents_folder();

// The documents folder joined with the given names, one "/" between the parts; empty when
// there is no documents folder.
QString documents_path(const QString& folder, const QString& subfolder = QString());

// Each makes its folder (with every missing parent) unless a folder, or a link to one,
// is there; a failure is a modal message and the start goes on.
void create_documents_folder(const QString& folder);
void create_documents_subfolder(const QString& folder, const QString& subfolder);
