// The two folders under the user's documents folder that hold the look file and the
// configuration files; made at start when missing.
#pragma once

#include <QString>

// The user's documents folder, or an empty text when the platform gives none that can be
// used: a path that is not absolute or is the root, or any path while the home folder is
// unset, relative, the root or missing (with HOME unset the platform names "//Documents").
// A documents folder outside the home, on another disk, counts.
QString documents_folder();

// The documents folder joined with the given names, one "/" between the parts; empty when
// there is no documents folder.
QString documents_path(const QString& folder, const QString& subfolder = QString());

// Each makes its folder (with every missing parent) unless a folder, or a link to one,
// is there; a failure is a modal message and the start goes on.
void create_documents_folder(const QString& folder);
void create_documents_subfolder(const QString& folder, const QString& subfolder);
