// The archive reader: a small handle-based reader for ZIP archives and for the
// page bundle's variant of the format, which has the same records under its
// own three signatures.
//
// A handle comes from unzOpenArchive and goes back with unzCloseArchive; every
// other operation takes it first and returns ZIP_PARAM_ERROR without one. The
// handle has a current entry in the central directory (valid or not) and at
// most one entry open for reading. The reader never shows anything and never
// throws: every failure is a result code, or no handle from unzOpenArchive.
// It is synchronous and single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>

// Result codes. Operations that deliver data return a count instead when they
// succeed; zlib's own negative codes (Z_DATA_ERROR -3, Z_MEM_ERROR -4,
// Z_BUF_ERROR -5, ...) pass through from decompression. There is no -101.
inline constexpr int ZIP_OK = 0;                // success; as a count: end of the data
inline constexpr int ZIP_ERRNO = -1;            // an I/O callback failed
inline constexpr int ZIP_END_OF_LIST = -100;    // no further entry, or no current entry
inline constexpr int ZIP_PARAM_ERROR = -102;    // no handle, nothing open, argument out of range
inline constexpr int ZIP_BAD_ARCHIVE = -103;    // wrong signature, or a record contradicts another
inline constexpr int ZIP_INTERNAL_ERROR = -104; // memory, or the encryption header cannot be read
inline constexpr int ZIP_CRC_ERROR = -105;      // CRC-32 of a fully delivered entry differs

// Selects the record signatures of every handle in the process: 0 the
// standard set (PK\3\4, PK\1\2, PK\5\6), 1 the private set of the page bundle.
// Read at each signature check; it must not change while an archive is read.
// The extraction component owns the writes.
extern int ZipPrivateSignatures;

// The record signatures of one set, each as its four bytes in file order.
struct ZipSignatureSet {
  unsigned char local[4];
  unsigned char central[4];
  unsigned char end[4];
};
// The set that ZipPrivateSignatures selects now (0 standard, anything else private).
const ZipSignatureSet& ZipCurrentSignatures();
// The two sets themselves (for tools that write archives).
const ZipSignatureSet& ZipStandardSignatures();
const ZipSignatureSet& ZipPrivateSignatureSet();

// Open modes of the I/O callbacks.
inline constexpr int ZIP_OPEN_READ = 1;
inline constexpr int ZIP_OPEN_WRITE = 2;
inline constexpr int ZIP_OPEN_READWRITEMASK = 3;
inline constexpr int ZIP_OPEN_EXISTING = 4;
inline constexpr int ZIP_OPEN_CREATE = 8;
// Seek origins of the I/O callbacks.
inline constexpr int ZIP_SEEK_SET = 0;
inline constexpr int ZIP_SEEK_CUR = 1;
inline constexpr int ZIP_SEEK_END = 2;

// The I/O callbacks through which a handle reaches its archive. Every
// callback gets `opaque` first. Streams are the callbacks' own pointers.
struct ZipIoCallbacks {
  // Opens `name` with a mode made of the ZIP_OPEN_* bits; null when it cannot.
  void* (*open)(void* opaque, const char* name, int mode);
  // Reads up to `count` bytes; returns the bytes read (0 at the end or on failure).
  std::size_t (*read)(void* opaque, void* stream, void* buffer, std::size_t count);
  // Writes up to `count` bytes; returns the bytes written. The reader never calls it.
  std::size_t (*write)(void* opaque, void* stream, const void* buffer, std::size_t count);
  // The current position, or -1.
  std::int64_t (*tell)(void* opaque, void* stream);
  // 0 on success, -1 on failure or for an origin other than ZIP_SEEK_*.
  int (*seek)(void* opaque, void* stream, std::int64_t offset, int origin);
  // Closes the stream: 0, or -1.
  int (*close)(void* opaque, void* stream);
  // 0 when no error is pending, else an error code.
  int (*error)(void* opaque, void* stream);
  void* opaque;
};

// The default table: C standard streams (fopen and friends). Read-only opens
// "rb", read and write on an existing file "r+b", create "wb".
void ZipFillDefaultIoCallbacks(ZipIoCallbacks* callbacks);
// The platform table: POSIX file descriptors. The stream is a record of the
// descriptor and the last error (errno; the end of the file is stored as 0).
// Read-only opens O_RDONLY and takes a shared lock (others may read too);
// read and write on an existing file and create take an exclusive lock, the
// way the original open modes refused sharing. A lock held by another opener
// means no stream.
void ZipFillPlatformIoCallbacks(ZipIoCallbacks* callbacks);

struct ZipGlobalInfo {
  std::uint32_t entryCount = 0;     // entries in the central directory
  std::uint32_t commentLength = 0;  // bytes of the archive comment
};

// The entry's date: seconds, minutes, hours, day of month (1-31),
// month (0-11) and the full year.
struct ZipDate {
  std::uint32_t sec = 0, min = 0, hour = 0, mday = 0, mon = 0, year = 0;
};

// The central record of one entry, each field widened to 32 bits.
struct ZipFileInfo {
  std::uint32_t versionMadeBy = 0;
  std::uint32_t versionNeeded = 0;
  std::uint32_t flag = 0;         // bit 0 encrypted, bits 1-2 deflate level, bit 3 data descriptor
  std::uint32_t method = 0;       // 0 stored, 8 deflated
  std::uint32_t dosDate = 0;      // DOS date (high 16 bits) and time (low 16 bits)
  std::uint32_t crc = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
  std::uint32_t nameLength = 0;
  std::uint32_t extraLength = 0;
  std::uint32_t commentLength = 0;
  std::uint32_t diskNumStart = 0;
  std::uint32_t internalAttributes = 0;
  std::uint32_t externalAttributes = 0;
  ZipDate date;                   // derived from dosDate
};

// A saved current entry (unzGetEntryPosition / unzGoToEntryPosition).
struct ZipEntryPosition {
  std::uint32_t centralOffset = 0;  // of its central record, relative to the archive
  std::uint32_t index = 0;
};

struct ZipHandle;

// Opens the archive `name` through `callbacks` (copied), or through the
// default table when null, positioned on the first entry. Null when the file
// cannot be opened, has no end record (one at offset 0 counts as none), spans
// disks, or its end record lies before the central directory's end.
ZipHandle* unzOpenArchive(const char* name, const ZipIoCallbacks* callbacks);
// Closes an open entry (its result is dropped), the stream, and frees the
// handle. ZIP_OK.
int unzCloseArchive(ZipHandle* handle);
// ZIP_OK; `info` is required.
int unzGetGlobalInfo(ZipHandle* handle, ZipGlobalInfo* info);
// Makes the first entry current: ZIP_OK, or the failure of reading its
// record, which leaves the current entry invalid.
int unzGoToFirstFile(ZipHandle* handle);
// ZIP_OK; ZIP_END_OF_LIST after the last entry (unless the count is 65535,
// which only the next record's failure ends) or when the current entry is
// invalid; otherwise the failure of reading the next record (entry invalid).
int unzGoToNextFile(ZipHandle* handle);
// The current entry's record. Each out value is optional. The name is read
// into `name`: when it is shorter than `nameSize` a zero byte follows it,
// otherwise exactly nameSize bytes are stored and NO zero byte. The extra
// field fills at most extraSize bytes; the comment like the name.
// ZIP_OK, ZIP_ERRNO, ZIP_BAD_ARCHIVE (wrong signature or a record cut short
// by the end of the file). Out values are written only on success.
int unzGetCurrentFileInfo(ZipHandle* handle, ZipFileInfo* info, char* name, std::uint32_t nameSize,
                          void* extra, std::uint32_t extraSize, char* comment, std::uint32_t commentSize);
// Makes the entry named `name` current. caseRule 1 compares byte for byte;
// any other value compares ASCII letters without case (other bytes as they
// are). ZIP_OK; ZIP_END_OF_LIST (or the failure of a record) with the
// previous current entry restored; ZIP_PARAM_ERROR for a null name or one of
// 256 bytes or more.
int unzFindFile(ZipHandle* handle, const char* name, int caseRule);
// Opens the current entry for reading, closing another open one first.
// `method` and `level` (optional) receive the method and a deflate level
// (6; 9, 2, 1 for flag bits 1-2 of 1, 2, 3). `raw` delivers the stored bytes
// without inflating. A non-null `password` decrypts traditional PKWARE
// encryption; a wrong one is not noticed here but while reading or at close.
// ZIP_OK, ZIP_PARAM_ERROR (no valid current entry), ZIP_BAD_ARCHIVE (local
// header wrong, method not 0 or 8), ZIP_INTERNAL_ERROR (memory, or the
// encryption header cannot be read), or zlib's code from initialising inflate.
// Nothing is left open after a failure.
int unzOpenCurrentFile(ZipHandle* handle, int* method, int* level, int raw, const char* password);
// Delivers up to `size` bytes of the open entry into `buffer`: the count
// (> 0), 0 at the end of the entry, or a negative code: ZIP_PARAM_ERROR
// (nothing open), ZIP_ERRNO (the archive ends or fails inside the data),
// ZIP_BAD_ARCHIVE (the data ends before the size the central record gives),
// or zlib's code. A size of 0 returns 0 and changes nothing.
int unzReadCurrentFile(ZipHandle* handle, void* buffer, std::uint32_t size);
// Closes the open entry: ZIP_CRC_ERROR when every byte was delivered (not raw)
// and the CRC-32 differs, ZIP_PARAM_ERROR when nothing is open, else ZIP_OK
// (also for an entry that was not read to its end).
int unzCloseCurrentFile(ZipHandle* handle);

// Saves the current entry; ZIP_END_OF_LIST without a valid current entry.
int unzGetEntryPosition(ZipHandle* handle, ZipEntryPosition* position);
// Makes a saved entry current again, re-reading its record.
int unzGoToEntryPosition(ZipHandle* handle, const ZipEntryPosition* position);
// The current record's central offset; 0 without a handle or a valid current
// entry, or when the index has reached the entry count (unless the count is
// 0 or 65535).
std::uint32_t unzGetCentralOffset(ZipHandle* handle);
// Makes the record at `offset` current, with the index set to the entry count.
int unzSetCentralOffset(ZipHandle* handle, std::uint32_t offset);
// Reads up to `size` bytes of the archive comment into `buffer`, with a zero
// byte after it when it is shorter than the buffer. The byte count, -1 on an
// I/O failure or a comment cut short by the end of the file, ZIP_PARAM_ERROR
// without a handle.
int unzGetGlobalComment(ZipHandle* handle, char* buffer, std::uint32_t size);
// With no buffer: the size of the open entry's local extra field. Otherwise
// reads up to `size` of its bytes from its start: the count, or -1.
// ZIP_PARAM_ERROR when nothing is open.
int unzGetLocalExtraField(ZipHandle* handle, void* buffer, std::uint32_t size);
// Uncompressed bytes delivered so far of the open entry; ZIP_PARAM_ERROR when
// nothing is open.
std::int64_t unzTellCurrentFile(ZipHandle* handle);
// 1 when every uncompressed byte of the open entry was delivered, else 0;
// ZIP_PARAM_ERROR when nothing is open.
int unzEndOfCurrentFile(ZipHandle* handle);

// Splits a DOS date and time (date in the high 16 bits) into a ZipDate.
ZipDate ZipDosDateToDate(std::uint32_t dosDate);
