// The two I/O callback tables of the archive reader: C standard streams
// (the default) and POSIX file descriptors (the platform table).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "unzip/unzip.h"

namespace {

// --- C standard streams ---------------------------------------------------

void* StdioOpen(void*, const char* name, int mode) {
  const char* how = nullptr;
  if ((mode & ZIP_OPEN_READWRITEMASK) == ZIP_OPEN_READ) {
    how = "rb";
  } else if (mode & ZIP_OPEN_EXISTING) {
    how = "r+b";
  } else if (mode & ZIP_OPEN_CREATE) {
    how = "wb";
  }
  if (!name || !how) return nullptr;
  return std::fopen(name, how);
}

std::size_t StdioRead(void*, void* stream, void* buffer, std::size_t count) {
  return std::fread(buffer, 1, count, static_cast<FILE*>(stream));
}

std::size_t StdioWrite(void*, void* stream, const void* buffer, std::size_t count) {
  return std::fwrite(buffer, 1, count, static_cast<FILE*>(stream));
}

std::int64_t StdioTell(void*, void* stream) { return ftello(static_cast<FILE*>(stream)); }

// The lseek/fseeko origin of a ZIP_SEEK_* origin; -1 for any other.
int SeekWhence(int origin) {
  switch (origin) {
    case ZIP_SEEK_SET: return SEEK_SET;
    case ZIP_SEEK_CUR: return SEEK_CUR;
    case ZIP_SEEK_END: return SEEK_END;
    default: return -1;
  }
}

int StdioSeek(void*, void* stream, std::int64_t offset, int origin) {
  const int whence = SeekWhence(origin);
  if (whence < 0) return -1;
  return fseeko(static_cast<FILE*>(stream), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int StdioClose(void*, void* stream) { return std::fclose(static_cast<FILE*>(stream)) == 0 ? 0 : -1; }

int StdioError(void*, void* stream) { return std::ferror(static_cast<FILE*>(stream)); }

// --- POSIX file descriptors -----------------------------------------------

struct FdStream {
  int fd = -1;
  int lastError = 0;
};

void* FdOpen(void*, const char* name, int mode) {
  if (!name) return nullptr;
  int flags;
  int lock;
  if ((mode & ZIP_OPEN_READWRITEMASK) == ZIP_OPEN_READ) {
    flags = O_RDONLY;
    lock = LOCK_SH;
  } else if (mode & ZIP_OPEN_EXISTING) {
    flags = O_RDWR;
    lock = LOCK_EX;
  } else if (mode & ZIP_OPEN_CREATE) {
    flags = O_RDWR | O_CREAT | O_TRUNC;
    lock = LOCK_EX;
  } else {
    return nullptr;  // no access asked for
  }
  int fd = ::open(name, flags | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  // The original modes shared reading and refused everything else; advisory
  // locks give the same answer to every opener that uses this table.
  if (::flock(fd, lock | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  auto* s = new (std::nothrow) FdStream;
  if (!s) {
    ::close(fd);
    return nullptr;
  }
  s->fd = fd;
  return s;
}

// One read or write of the stream's file, again after an interruption; a
// failure is kept as the stream's error and counts as nothing transferred.
template <typename Transfer>
std::size_t TransferOnce(void* stream, Transfer transfer) {
  auto* s = static_cast<FdStream*>(stream);
  if (!s || s->fd < 0) return 0;
  ssize_t n;
  do {
    n = transfer(*s);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    s->lastError = errno;
    return 0;
  }
  return static_cast<std::size_t>(n);
}

std::size_t FdRead(void*, void* stream, void* buffer, std::size_t count) {
  return TransferOnce(stream, [&](FdStream& s) {
    ssize_t n = ::read(s.fd, buffer, count);
    if (n == 0) s.lastError = 0;  // the end of the file is not an error
    return n;
  });
}

std::size_t FdWrite(void*, void* stream, const void* buffer, std::size_t count) {
  return TransferOnce(stream, [&](FdStream& s) { return ::write(s.fd, buffer, count); });
}

std::int64_t FdTell(void*, void* stream) {
  auto* s = static_cast<FdStream*>(stream);
  if (!s || s->fd < 0) return -1;
  off_t pos = ::lseek(s->fd, 0, SEEK_CUR);
  if (pos < 0) {
    s->lastError = errno;
    return -1;
  }
  return pos;
}

int FdSeek(void*, void* stream, std::int64_t offset, int origin) {
  auto* s = static_cast<FdStream*>(stream);
  if (!s || s->fd < 0) return -1;
  const int whence = SeekWhence(origin);
  if (whence < 0) return -1;
  if (::lseek(s->fd, static_cast<off_t>(offset), whence) < 0) {
    s->lastError = errno;
    return -1;
  }
  return 0;
}

int FdClose(void*, void* stream) {
  auto* s = static_cast<FdStream*>(stream);
  if (!s) return -1;
  int result = -1;
  if (s->fd >= 0) {
    ::close(s->fd);  // also drops the lock
    result = 0;
  }
  delete s;
  return result;
}

int FdError(void*, void* stream) {
  auto* s = static_cast<FdStream*>(stream);
  return s ? s->lastError : -1;
}

}  // namespace

void ZipFillDefaultIoCallbacks(ZipIoCallbacks* callbacks) {
  if (!callbacks) return;
  *callbacks = ZipIoCallbacks{StdioOpen, StdioRead, StdioWrite, StdioTell, StdioSeek, StdioClose, StdioError, nullptr};
}

void ZipFillPlatformIoCallbacks(ZipIoCallbacks* callbacks) {
  if (!callbacks) return;
  *callbacks = ZipIoCallbacks{FdOpen, FdRead, FdWrite, FdTell, FdSeek, FdClose, FdError, nullptr};
}
