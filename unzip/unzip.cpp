#include "unzip/unzip.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/text/text.h"

int ZipPrivateSignatures = 0;

namespace {

constexpr ZipSignatureSet kStandardSet = {
    {0x50, 0x4B, 0x03, 0x04}, {0x50, 0x4B, 0x01, 0x02}, {0x50, 0x4B, 0x05, 0x06}};
constexpr ZipSignatureSet kPrivateSet = {
    {0x56, 0x45, 0x58, 0x4F}, {0x56, 0x05, 0x18, 0x0F}, {0x16, 0x18, 0x0F, 0x1E}};

constexpr std::uint32_t kEndRecordSize = 22;
constexpr std::uint32_t kCentralRecordSize = 46;
constexpr std::uint32_t kLocalHeaderSize = 30;
constexpr std::uint32_t kInputBufferSize = 16384;
constexpr std::uint32_t kSearchBufferSize = 1024;
constexpr std::uint32_t kMaxCommentSearch = 0xFFFF;
constexpr std::uint32_t kCountUnknown = 0xFFFF;  // an entry count that does not end the list
constexpr std::size_t kMaxFindName = 256;

std::uint32_t Get16(const unsigned char* p) { return p[0] | (std::uint32_t{p[1]} << 8); }
std::uint32_t Get32(const unsigned char* p) {
  return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// Header fields are taken from whole records read into a local buffer. A
// record cut short by the end of the file is told apart from an I/O error and
// its fields are never used: the caller turns it into a failure code.
enum class ReadOutcome { kFull, kShort, kFailed };

ReadOutcome ReadFully(const ZipIoCallbacks& io, void* stream, void* buffer, std::size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t got = 0;
  // Streams may deliver less than asked for before their end; keep asking
  // until the count is reached or nothing more comes.
  while (got < count) {
    std::size_t n = io.read(io.opaque, stream, out + got, count - got);
    if (n == 0) break;
    got += std::min(n, count - got);
  }
  if (got == count) return ReadOutcome::kFull;
  return io.error(io.opaque, stream) != 0 ? ReadOutcome::kFailed : ReadOutcome::kShort;
}

bool SeekTo(const ZipIoCallbacks& io, void* stream, std::uint64_t position) {
  if (position > static_cast<std::uint64_t>(INT64_MAX)) return false;
  return io.seek(io.opaque, stream, static_cast<std::int64_t>(position), ZIP_SEEK_SET) == 0;
}

// Traditional PKWARE encryption (ZIP application note, section 6.1).
struct ZipKeys {
  std::uint32_t k[3] = {305419896u, 591751049u, 878082192u};
  const z_crc_t* table = nullptr;

  std::uint32_t Crc(std::uint32_t c, unsigned char b) const { return table[(c ^ b) & 0xFF] ^ (c >> 8); }
  void Update(unsigned char b) {
    k[0] = Crc(k[0], b);
    k[1] = (k[1] + (k[0] & 0xFF)) * 134775813u + 1;
    k[2] = Crc(k[2], static_cast<unsigned char>(k[1] >> 24));
  }
  unsigned char StreamByte() const {
    std::uint32_t t = (k[2] & 0xFFFF) | 2;
    return static_cast<unsigned char>(((t * (t ^ 1)) >> 8) & 0xFF);
  }
  void Decrypt(unsigned char* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      data[i] = static_cast<unsigned char>(data[i] ^ StreamByte());
      Update(data[i]);
    }
  }
};

}  // namespace

const ZipSignatureSet& ZipStandardSignatures() { return kStandardSet; }
const ZipSignatureSet& ZipPrivateSignatureSet() { return kPrivateSet; }
const ZipSignatureSet& ZipCurrentSignatures() { return ZipPrivateSignatures ? kPrivateSet : kStandardSet; }

ZipDate ZipDosDateToDate(std::uint32_t dosDate) {
  std::uint32_t date = dosDate >> 16;
  ZipDate d;
  d.mday = date & 0x1F;
  d.mon = ((date & 0x1E0) >> 5) - 1;  // month 0 in the file wraps, as the format leaves it
  d.year = ((date & 0xFE00) >> 9) + 1980;
  d.hour = (dosDate & 0xF800) >> 11;
  d.min = (dosDate & 0x7E0) >> 5;
  d.sec = 2 * (dosDate & 0x1F);
  return d;
}

// One entry open for reading. It keeps its own copy of everything it needs,
// so moving the handle's current entry does not disturb it.
struct ZipEntryReader {
  unsigned char* buffer = nullptr;  // kInputBufferSize bytes of compressed input
  z_stream stream{};
  bool streamInitialised = false;
  std::uint64_t localExtraOffset = 0;  // relative to the archive
  std::uint32_t localExtraSize = 0;
  std::uint32_t crc = 0;
  std::uint32_t expectedCrc = 0;
  std::uint64_t restCompressed = 0;
  std::uint64_t restUncompressed = 0;
  std::uint64_t delivered = 0;
  std::uint64_t position = 0;  // next compressed byte, relative to the archive
  std::uint32_t method = 0;
  bool raw = false;
  bool decrypt = false;
  ZipKeys keys;
  ZipIoCallbacks io{};
  void* fileStream = nullptr;
  std::int64_t bytesBefore = 0;

  ~ZipEntryReader() {
    if (streamInitialised) inflateEnd(&stream);
    delete[] buffer;
  }
};

struct ZipHandle {
  ZipIoCallbacks io{};
  void* stream = nullptr;
  ZipGlobalInfo global;
  std::int64_t bytesBefore = 0;
  std::uint32_t index = 0;
  std::uint64_t centralPosition = 0;  // current record, relative to the archive
  bool currentValid = false;
  std::int64_t endRecordPosition = 0;
  std::uint32_t centralSize = 0;
  std::uint32_t centralOffset = 0;
  ZipFileInfo current;
  std::uint32_t currentLocalOffset = 0;
  ZipEntryReader* entry = nullptr;
};

namespace {

// Position of the end record, 0 when there is none in the last 64 KiB (a
// record at offset 0 therefore counts as none). The scan runs backwards in
// windows of 1028 bytes that overlap by 4, so a signature across two windows
// is still seen; the occurrence nearest to the end wins.
std::int64_t FindEndRecord(const ZipIoCallbacks& io, void* stream) {
  if (io.seek(io.opaque, stream, 0, ZIP_SEEK_END) != 0) return 0;
  std::int64_t size = io.tell(io.opaque, stream);
  if (size <= 0) return 0;
  const unsigned char* sig = ZipCurrentSignatures().end;
  std::int64_t maxBack = std::min<std::int64_t>(kMaxCommentSearch, size);
  unsigned char window[kSearchBufferSize + 4];
  std::int64_t back = 4;
  while (back < maxBack) {
    back = std::min<std::int64_t>(back + kSearchBufferSize, maxBack);
    std::int64_t readPos = size - back;
    std::size_t readSize = static_cast<std::size_t>(std::min<std::int64_t>(kSearchBufferSize + 4, size - readPos));
    if (!SeekTo(io, stream, static_cast<std::uint64_t>(readPos))) return 0;
    if (ReadFully(io, stream, window, readSize) != ReadOutcome::kFull) return 0;
    for (std::size_t i = readSize - 3; i-- > 0;) {
      if (std::memcmp(window + i, sig, 4) == 0) return readPos + static_cast<std::int64_t>(i);
    }
  }
  return 0;
}

// Reads the central record at the handle's current position. Out values are
// written only on success. Name, extra field and comment follow the buffer
// rules of unzGetCurrentFileInfo.
int ReadCurrentRecord(ZipHandle* h, ZipFileInfo* infoOut, std::uint32_t* localOffsetOut, char* name,
                      std::uint32_t nameSize, void* extra, std::uint32_t extraSize, char* comment,
                      std::uint32_t commentSize) {
  std::uint64_t recordPos = h->centralPosition + static_cast<std::uint64_t>(h->bytesBefore);
  if (!SeekTo(h->io, h->stream, recordPos)) return ZIP_ERRNO;
  unsigned char rec[kCentralRecordSize];
  ReadOutcome got = ReadFully(h->io, h->stream, rec, sizeof rec);
  if (got == ReadOutcome::kFailed) return ZIP_ERRNO;
  // A record cut short by the end of the file is a bad record, like one with
  // the wrong signature (this is how the list of a 65535-entry archive ends).
  if (got == ReadOutcome::kShort) return ZIP_BAD_ARCHIVE;
  if (std::memcmp(rec, ZipCurrentSignatures().central, 4) != 0) return ZIP_BAD_ARCHIVE;

  ZipFileInfo info;
  info.versionMadeBy = Get16(rec + 4);
  info.versionNeeded = Get16(rec + 6);
  info.flag = Get16(rec + 8);
  info.method = Get16(rec + 10);
  info.dosDate = Get32(rec + 12);
  info.crc = Get32(rec + 16);
  info.compressedSize = Get32(rec + 20);
  info.uncompressedSize = Get32(rec + 24);
  info.nameLength = Get16(rec + 28);
  info.extraLength = Get16(rec + 30);
  info.commentLength = Get16(rec + 32);
  info.diskNumStart = Get16(rec + 34);
  info.internalAttributes = Get16(rec + 36);
  info.externalAttributes = Get32(rec + 38);
  info.date = ZipDosDateToDate(info.dosDate);
  std::uint32_t localOffset = Get32(rec + 42);

  auto readPart = [&](std::uint64_t at, void* buffer, std::size_t count) -> int {
    if (count == 0) return ZIP_OK;
    if (!SeekTo(h->io, h->stream, at)) return ZIP_ERRNO;
    ReadOutcome r = ReadFully(h->io, h->stream, buffer, count);
    if (r == ReadOutcome::kFailed) return ZIP_ERRNO;
    return r == ReadOutcome::kShort ? ZIP_BAD_ARCHIVE : ZIP_OK;
  };

  std::uint64_t namePos = recordPos + kCentralRecordSize;
  std::uint64_t extraPos = namePos + info.nameLength;
  std::uint64_t commentPos = extraPos + info.extraLength;
  int err = ZIP_OK;
  if (name && nameSize > 0) {
    std::uint32_t n = std::min(info.nameLength, nameSize);
    err = readPart(namePos, name, n);
    if (err != ZIP_OK) return err;
    if (info.nameLength < nameSize) name[info.nameLength] = '\0';
  }
  if (extra && extraSize > 0) {
    err = readPart(extraPos, extra, std::min(info.extraLength, extraSize));
    if (err != ZIP_OK) return err;
  }
  if (comment && commentSize > 0) {
    std::uint32_t n = std::min(info.commentLength, commentSize);
    err = readPart(commentPos, comment, n);
    if (err != ZIP_OK) return err;
    if (info.commentLength < commentSize) comment[info.commentLength] = '\0';
  }
  if (infoOut) *infoOut = info;
  if (localOffsetOut) *localOffsetOut = localOffset;
  return ZIP_OK;
}

// Re-reads the record at the current position into the handle's state and
// sets the validity of the current entry from the result.
int LoadCurrent(ZipHandle* h) {
  int err = ReadCurrentRecord(h, &h->current, &h->currentLocalOffset, nullptr, 0, nullptr, 0, nullptr, 0);
  h->currentValid = (err == ZIP_OK);
  return err;
}

// Compares the local header of the current entry with its central record.
// On success gives where the entry's data and the local extra field start.
int CheckLocalHeader(ZipHandle* h, std::uint64_t* dataOffset, std::uint64_t* extraOffset,
                     std::uint32_t* extraSize) {
  std::uint64_t pos = std::uint64_t{h->currentLocalOffset} + static_cast<std::uint64_t>(h->bytesBefore);
  if (!SeekTo(h->io, h->stream, pos)) return ZIP_BAD_ARCHIVE;
  unsigned char rec[kLocalHeaderSize];
  if (ReadFully(h->io, h->stream, rec, sizeof rec) != ReadOutcome::kFull) return ZIP_BAD_ARCHIVE;
  if (std::memcmp(rec, ZipCurrentSignatures().local, 4) != 0) return ZIP_BAD_ARCHIVE;
  const ZipFileInfo& c = h->current;
  std::uint32_t flags = Get16(rec + 6);
  if (Get16(rec + 8) != c.method) return ZIP_BAD_ARCHIVE;
  if (c.method != 0 && c.method != Z_DEFLATED) return ZIP_BAD_ARCHIVE;
  bool descriptor = (flags & 8) != 0;
  if (!descriptor) {
    if (Get32(rec + 14) != c.crc) return ZIP_BAD_ARCHIVE;
    if (Get32(rec + 18) != c.compressedSize) return ZIP_BAD_ARCHIVE;
    if (Get32(rec + 22) != c.uncompressedSize) return ZIP_BAD_ARCHIVE;
  }
  if (Get16(rec + 26) != c.nameLength) return ZIP_BAD_ARCHIVE;
  std::uint32_t localExtra = Get16(rec + 28);
  std::uint64_t rel = h->currentLocalOffset;
  *extraOffset = rel + kLocalHeaderSize + c.nameLength;
  *extraSize = localExtra;
  *dataOffset = rel + kLocalHeaderSize + c.nameLength + localExtra;
  return ZIP_OK;
}

bool SameName(const char* stored, const char* wanted, std::size_t length, int caseRule) {
  const std::string_view a(stored, length), b(wanted, length);
  return caseRule == 1 ? a == b : vxo::platform::text::AsciiEqualIgnoringCase(a, b);
}

}  // namespace

ZipHandle* unzOpenArchive(const char* name, const ZipIoCallbacks* callbacks) {
  ZipIoCallbacks io{};
  if (callbacks) {
    io = *callbacks;
  } else {
    ZipFillDefaultIoCallbacks(&io);
  }
  if (!io.open || !io.read || !io.tell || !io.seek || !io.close || !io.error) return nullptr;
  void* stream = io.open(io.opaque, name, ZIP_OPEN_READ | ZIP_OPEN_EXISTING);
  if (!stream) return nullptr;

  auto fail = [&]() -> ZipHandle* {
    io.close(io.opaque, stream);
    return nullptr;
  };
  std::int64_t endPos = FindEndRecord(io, stream);
  if (endPos == 0) return fail();
  if (!SeekTo(io, stream, static_cast<std::uint64_t>(endPos))) return fail();
  unsigned char rec[kEndRecordSize];
  // A record cut short by the end of the file is as good as none.
  if (ReadFully(io, stream, rec, sizeof rec) != ReadOutcome::kFull) return fail();
  std::uint32_t thisDisk = Get16(rec + 4);
  std::uint32_t centralDisk = Get16(rec + 6);
  std::uint32_t entriesHere = Get16(rec + 8);
  std::uint32_t entriesTotal = Get16(rec + 10);
  std::uint32_t centralSize = Get32(rec + 12);
  std::uint32_t centralOffset = Get32(rec + 16);
  std::uint32_t commentLength = Get16(rec + 20);
  if (entriesHere != entriesTotal || thisDisk != 0 || centralDisk != 0) return fail();
  std::uint64_t centralEnd = std::uint64_t{centralOffset} + centralSize;
  if (static_cast<std::uint64_t>(endPos) < centralEnd) return fail();

  auto* h = new (std::nothrow) ZipHandle;
  if (!h) return fail();
  h->io = io;
  h->stream = stream;
  h->global.entryCount = entriesHere;
  h->global.commentLength = commentLength;
  h->bytesBefore = endPos - static_cast<std::int64_t>(centralEnd);
  h->endRecordPosition = endPos;
  h->centralSize = centralSize;
  h->centralOffset = centralOffset;
  unzGoToFirstFile(h);
  return h;
}

int unzCloseArchive(ZipHandle* h) {
  if (!h) return ZIP_PARAM_ERROR;
  if (h->entry) unzCloseCurrentFile(h);
  h->io.close(h->io.opaque, h->stream);
  delete h;
  return ZIP_OK;
}

int unzGetGlobalInfo(ZipHandle* h, ZipGlobalInfo* info) {
  if (!h || !info) return ZIP_PARAM_ERROR;
  *info = h->global;
  return ZIP_OK;
}

int unzGoToFirstFile(ZipHandle* h) {
  if (!h) return ZIP_PARAM_ERROR;
  h->centralPosition = h->centralOffset;
  h->index = 0;
  return LoadCurrent(h);
}

int unzGoToNextFile(ZipHandle* h) {
  if (!h) return ZIP_PARAM_ERROR;
  if (!h->currentValid) return ZIP_END_OF_LIST;
  if (h->global.entryCount != kCountUnknown && h->index + 1 == h->global.entryCount) return ZIP_END_OF_LIST;
  h->centralPosition += std::uint64_t{kCentralRecordSize} + h->current.nameLength + h->current.extraLength +
                        h->current.commentLength;
  h->index++;
  return LoadCurrent(h);
}

int unzGetCurrentFileInfo(ZipHandle* h, ZipFileInfo* info, char* name, std::uint32_t nameSize, void* extra,
                          std::uint32_t extraSize, char* comment, std::uint32_t commentSize) {
  if (!h) return ZIP_PARAM_ERROR;
  // Reads the record at the current position afresh; after a failed move
  // this gives that failure again.
  return ReadCurrentRecord(h, info, nullptr, name, nameSize, extra, extraSize, comment, commentSize);
}

int unzFindFile(ZipHandle* h, const char* name, int caseRule) {
  if (!h || !name) return ZIP_PARAM_ERROR;
  std::size_t length = strnlen(name, kMaxFindName);
  if (length >= kMaxFindName) return ZIP_PARAM_ERROR;
  if (!h->currentValid) return ZIP_END_OF_LIST;

  const std::uint32_t savedIndex = h->index;
  const std::uint64_t savedPosition = h->centralPosition;
  const ZipFileInfo savedInfo = h->current;
  const std::uint32_t savedLocal = h->currentLocalOffset;

  int err = unzGoToFirstFile(h);
  while (err == ZIP_OK) {
    char stored[kMaxFindName];
    ZipFileInfo info;
    err = ReadCurrentRecord(h, &info, nullptr, stored, sizeof stored, nullptr, 0, nullptr, 0);
    if (err != ZIP_OK) break;
    // A stored name of 256 bytes or more fills the buffer unterminated; it
    // cannot equal a wanted name, which is shorter, so it is never scanned.
    if (info.nameLength == length && SameName(stored, name, length, caseRule)) return ZIP_OK;
    err = unzGoToNextFile(h);
  }
  h->index = savedIndex;
  h->centralPosition = savedPosition;
  h->current = savedInfo;
  h->currentLocalOffset = savedLocal;
  h->currentValid = true;
  return err;
}

int unzOpenCurrentFile(ZipHandle* h, int* method, int* level, int raw, const char* password) {
  if (!h || !h->currentValid) return ZIP_PARAM_ERROR;
  if (h->entry) unzCloseCurrentFile(h);

  std::uint64_t dataOffset = 0, extraOffset = 0;
  std::uint32_t extraSize = 0;
  if (CheckLocalHeader(h, &dataOffset, &extraOffset, &extraSize) != ZIP_OK) return ZIP_BAD_ARCHIVE;

  auto* r = new (std::nothrow) ZipEntryReader;
  if (!r) return ZIP_INTERNAL_ERROR;
  r->buffer = new (std::nothrow) unsigned char[kInputBufferSize];
  if (!r->buffer) {
    delete r;
    return ZIP_INTERNAL_ERROR;
  }
  const ZipFileInfo& c = h->current;
  if (method) *method = static_cast<int>(c.method);
  if (level) {
    switch ((c.flag >> 1) & 3) {
      case 1: *level = 9; break;
      case 2: *level = 2; break;
      case 3: *level = 1; break;
      default: *level = 6; break;
    }
  }
  r->localExtraOffset = extraOffset;
  r->localExtraSize = extraSize;
  r->expectedCrc = c.crc;
  r->crc = 0;
  r->restCompressed = c.compressedSize;
  r->restUncompressed = c.uncompressedSize;
  r->position = dataOffset;
  r->method = c.method;
  r->raw = raw != 0;
  r->io = h->io;
  r->fileStream = h->stream;
  r->bytesBefore = h->bytesBefore;

  if (c.method == Z_DEFLATED && !r->raw) {
    int zerr = inflateInit2(&r->stream, -MAX_WBITS);
    if (zerr != Z_OK) {
      delete r;
      return zerr;
    }
    r->streamInitialised = true;
  }

  if (password) {
    r->keys.table = get_crc_table();
    for (const char* p = password; *p; ++p) r->keys.Update(static_cast<unsigned char>(*p));
    unsigned char header[12];
    // The 12-byte encryption header is part of the compressed size; an entry
    // too small to hold it cannot carry one.
    if (r->restCompressed < sizeof header ||
        !SeekTo(r->io, r->fileStream, r->position + static_cast<std::uint64_t>(r->bytesBefore)) ||
        ReadFully(r->io, r->fileStream, header, sizeof header) != ReadOutcome::kFull) {
      delete r;
      return ZIP_INTERNAL_ERROR;
    }
    // The header's last byte is not compared with the CRC: a wrong password
    // shows up as a data error or a CRC mismatch.
    r->keys.Decrypt(header, sizeof header);
    r->position += sizeof header;
    r->restCompressed -= sizeof header;
    r->decrypt = true;
  }
  h->entry = r;
  return ZIP_OK;
}

int unzReadCurrentFile(ZipHandle* h, void* buffer, std::uint32_t size) {
  if (!h || !h->entry) return ZIP_PARAM_ERROR;
  ZipEntryReader* r = h->entry;
  if (size == 0) return 0;
  if (!buffer) return ZIP_PARAM_ERROR;

  std::uint64_t window = std::min<std::uint64_t>(size, INT_MAX);
  if (!r->raw) {
    window = std::min(window, r->restUncompressed);
  } else {
    window = std::min(window, r->restCompressed + r->stream.avail_in);
  }
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint64_t filled = 0;
  int err = Z_OK;
  while (filled < window) {
    if (r->stream.avail_in == 0 && r->restCompressed > 0) {
      std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kInputBufferSize, r->restCompressed));
      if (!SeekTo(r->io, r->fileStream, r->position + static_cast<std::uint64_t>(r->bytesBefore))) return ZIP_ERRNO;
      if (ReadFully(r->io, r->fileStream, r->buffer, n) != ReadOutcome::kFull) return ZIP_ERRNO;
      if (r->decrypt) r->keys.Decrypt(r->buffer, n);
      r->position += n;
      r->restCompressed -= n;
      r->stream.next_in = r->buffer;
      r->stream.avail_in = n;
    }

    if (r->method == 0 || r->raw) {
      if (r->stream.avail_in == 0 && r->restCompressed == 0) {
        // The stored data ended before the size the central record gives:
        // the entry is damaged, not complete.
        if (filled == 0 && !r->raw && r->restUncompressed > 0) return ZIP_BAD_ARCHIVE;
        return static_cast<int>(filled);
      }
      std::uint32_t copy = static_cast<std::uint32_t>(std::min<std::uint64_t>(window - filled, r->stream.avail_in));
      std::memcpy(out + filled, r->stream.next_in, copy);
      r->crc = static_cast<std::uint32_t>(crc32(r->crc, out + filled, copy));
      r->stream.next_in += copy;
      r->stream.avail_in -= copy;
      r->restUncompressed -= std::min<std::uint64_t>(copy, r->restUncompressed);
      r->delivered += copy;
      filled += copy;
      continue;
    }

    r->stream.next_out = out + filled;
    r->stream.avail_out = static_cast<uInt>(window - filled);
    err = inflate(&r->stream, Z_SYNC_FLUSH);
    if (err >= 0 && r->stream.msg != nullptr) err = Z_DATA_ERROR;
    std::uint64_t produced = static_cast<std::uint64_t>(r->stream.next_out - (out + filled));
    r->crc = static_cast<std::uint32_t>(crc32(r->crc, out + filled, static_cast<uInt>(produced)));
    r->restUncompressed -= std::min(produced, r->restUncompressed);
    r->delivered += produced;
    filled += produced;
    if (err == Z_STREAM_END) {
      // A stream that ends before the entry's size is damaged data; the
      // bytes it gave are delivered first, the next call reports it.
      if (filled == 0 && r->restUncompressed > 0) return ZIP_BAD_ARCHIVE;
      return static_cast<int>(filled);
    }
    if (err != Z_OK) break;
  }
  return err == Z_OK ? static_cast<int>(filled) : err;
}

int unzCloseCurrentFile(ZipHandle* h) {
  if (!h || !h->entry) return ZIP_PARAM_ERROR;
  ZipEntryReader* r = h->entry;
  int err = ZIP_OK;
  if (r->restUncompressed == 0 && !r->raw && r->crc != r->expectedCrc) err = ZIP_CRC_ERROR;
  delete r;
  h->entry = nullptr;
  return err;
}

int unzGetEntryPosition(ZipHandle* h, ZipEntryPosition* position) {
  if (!h || !position) return ZIP_PARAM_ERROR;
  if (!h->currentValid) return ZIP_END_OF_LIST;
  position->centralOffset = static_cast<std::uint32_t>(h->centralPosition);
  position->index = h->index;
  return ZIP_OK;
}

int unzGoToEntryPosition(ZipHandle* h, const ZipEntryPosition* position) {
  if (!h || !position) return ZIP_PARAM_ERROR;
  h->centralPosition = position->centralOffset;
  h->index = position->index;
  return LoadCurrent(h);
}

std::uint32_t unzGetCentralOffset(ZipHandle* h) {
  if (!h || !h->currentValid) return 0;
  if (h->global.entryCount != 0 && h->global.entryCount != kCountUnknown && h->index == h->global.entryCount) {
    return 0;
  }
  return static_cast<std::uint32_t>(h->centralPosition);
}

int unzSetCentralOffset(ZipHandle* h, std::uint32_t offset) {
  if (!h) return ZIP_PARAM_ERROR;
  h->centralPosition = offset;
  h->index = h->global.entryCount;
  return LoadCurrent(h);
}

int unzGetGlobalComment(ZipHandle* h, char* buffer, std::uint32_t size) {
  if (!h) return ZIP_PARAM_ERROR;
  if (size == 0) return 0;
  if (!buffer) return ZIP_PARAM_ERROR;
  std::uint32_t n = std::min(size, h->global.commentLength);
  if (n > 0) {
    if (!SeekTo(h->io, h->stream, static_cast<std::uint64_t>(h->endRecordPosition) + kEndRecordSize)) return -1;
    if (ReadFully(h->io, h->stream, buffer, n) != ReadOutcome::kFull) return -1;
  }
  if (h->global.commentLength < size) buffer[h->global.commentLength] = '\0';
  return static_cast<int>(std::min<std::uint32_t>(n, INT_MAX));
}

int unzGetLocalExtraField(ZipHandle* h, void* buffer, std::uint32_t size) {
  if (!h || !h->entry) return ZIP_PARAM_ERROR;
  ZipEntryReader* r = h->entry;
  if (!buffer) return static_cast<int>(r->localExtraSize);
  std::uint32_t n = std::min(size, r->localExtraSize);
  if (n == 0) return 0;
  if (!SeekTo(r->io, r->fileStream, r->localExtraOffset + static_cast<std::uint64_t>(r->bytesBefore))) return -1;
  if (ReadFully(r->io, r->fileStream, buffer, n) != ReadOutcome::kFull) return -1;
  return static_cast<int>(n);
}

std::int64_t unzTellCurrentFile(ZipHandle* h) {
  if (!h || !h->entry) return ZIP_PARAM_ERROR;
  return static_cast<std::int64_t>(h->entry->delivered);
}

int unzEndOfCurrentFile(ZipHandle* h) {
  if (!h || !h->entry) return ZIP_PARAM_ERROR;
  return h->entry->restUncompressed == 0 ? 1 : 0;
}
