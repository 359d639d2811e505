// Reading a whole file the user or the disk gives us, bounded in size. Only regular files are
// read: opening a named pipe waits for a writer and a device may never end, so both would hold
// the event loop.
#pragma once

#include <QByteArray>
#include <QString>

struct RegularFileRead {
  QByteArray bytes;
  QString error;       // why the file was not read, as "it ..."; empty when it was
  QString reason;      // the system's own words, when opening or reading failed
  bool tooLarge = false;
  qint64 size = 0;     // the file's size, also when it is too large
  bool ok() const { return error.isEmpty(); }
};

// What is at path when it is not a regular file ("a folder", "a named pipe", ...), following
// symbolic links; empty for a regular file or when nothing is there.
QString non_regular_file_kind(const QString& path);

// The whole file at path when it is a regular file of at most limit bytes. Anything else is
// refused before it is opened, and nothing is read of a file over the limit.
RegularFileRead read_regular_file(const QString& path, qint64 limit);
