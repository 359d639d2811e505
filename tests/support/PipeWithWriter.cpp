#include "support/PipeWithWriter.h"

#include <QFile>

#include <cstddef>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

PipeWithWriter::PipeWithWriter(const QString& path, const QByteArray& bytes) : path_(path), bytes_(bytes) {
  made_ = ::mkfifo(QFile::encodeName(path_).constData(), 0600) == 0;
  if (!made_) return;
  writer_ = std::thread([this] {
    // Waits here until a reader opens the pipe.
    const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY);
    if (fd < 0) return;
    for (qsizetype done = 0; done < bytes_.size();) {
      const ssize_t n = ::write(fd, bytes_.constData() + done, static_cast<std::size_t>(bytes_.size() - done));
      if (n <= 0) break;
      done += n;
    }
    ::close(fd);
  });
}

PipeWithWriter::~PipeWithWriter() {
  if (!made_) return;
  // A reader of our own lets a writer still waiting open the pipe, write into its buffer and
  // close; it stays open until then, so the writer never meets a pipe without a reader.
  const int reader = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_NONBLOCK);
  writer_.join();
  if (reader >= 0) ::close(reader);
  QFile::remove(path_);
}
