#include "protocol/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstddef>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString kind_of(mode_t mode) {
  if (S_ISREG(mode)) return QString();
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}

void fail(RegularFileRead& result, int error) {
  result.reason = QString::fromStdString(std::generic_category().message(error));
  result.error = "it cannot be read (" + result.reason + ")";
}

QString refusal(const QString& kind) { return "it is " + kind + ", not a regular file"; }

}  // namespace

QString non_regular_file_kind(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return QString();
  return kind_of(info.st_mode);
}

RegularFileRead read_regular_file(const QString& path, qint64 limit) {
  RegularFileRead result;
  if (const QString kind = non_regular_file_kind(path); !kind.isEmpty()) {
    result.error = refusal(kind);
    return result;
  }
  // Non-blocking, so that a pipe put in the file's place since the check cannot hold the open;
  // the kind is checked again on what was opened.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    fail(result, errno);
    return result;
  }
  // Closes the file on every way out.
  struct Descriptor {
    int fd;
    ~Descriptor() { ::close(fd); }
  } opened{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    fail(result, errno);
    return result;
  }
  if (const QString kind = kind_of(info.st_mode); !kind.isEmpty()) {
    result.error = refusal(kind);
    return result;
  }
  result.size = info.st_size;
  if (result.size > limit) {
    result.tooLarge = true;
    result.error = QStringLiteral("it holds %1 bytes, more than %2").arg(result.size).arg(limit);
    return result;
  }
  // What was measured and no more, even when the file grows meanwhile.
  result.bytes.resize(static_cast<qsizetype>(result.size));
  qsizetype got = 0;
  while (got < result.bytes.size()) {
    const ssize_t n = ::read(fd, result.bytes.data() + got, static_cast<std::size_t>(result.bytes.size() - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.bytes.clear();
      fail(result, errno);
      return result;
    }
    if (n == 0) break;  // the file shrank meanwhile
    got += n;
  }
  result.bytes.truncate(got);
  return result;
}
