// A named pipe with a writer behind it, as a program feeding the pipe would be: whatever
// opens the pipe for reading gets the bytes and then the pipe's end. The bytes must fit the
// pipe's buffer (64 KiB), so that the writer never waits for a reader to drain it.
#pragma once

#include <QByteArray>
#include <QString>

#include <thread>

class PipeWithWriter {
 public:
  PipeWithWriter(const QString& path, const QByteArray& bytes);
  // Lets the writer go when nothing opened the pipe, then waits for it.
  ~PipeWithWriter();
  PipeWithWriter(const PipeWithWriter&) = delete;
  PipeWithWriter& operator=(const PipeWithWriter&) = delete;

  bool made() const { return made_; }

 private:
  QString path_;
  QByteArray bytes_;
  bool made_ = false;
  std::thread writer_;
};
