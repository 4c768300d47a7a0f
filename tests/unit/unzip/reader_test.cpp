// The archive reader against archives made by Python's zipfile and Info-ZIP
// zip (make_fixtures.py), in both signature sets, through the three callback
// tables (C streams, file descriptors, memory in small pieces).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/files.h"
#include "unit/unzip/mem_io.h"
#include "unzip/unzip.h"

using vxo::testing::ReadText;

namespace {

std::string Fixture(const std::string& name) { return std::string(VXO_UNZIP_FIXTURES) + "/" + name; }

// Sets the signature switch for one test and puts it back.
class SignatureScope {
 public:
  explicit SignatureScope(int value) { ZipPrivateSignatures = value; }
  // Stores 0 rather than the value found at construction, so scopes must follow one another and
  // not nest: the end of an inner one would switch the outer one's set off as well.
  ~SignatureScope() { ZipPrivateSignatures = 0; }
};

// TreeCaseName uses these values as indexes into kTables, so a new or moved enumerator needs the
// same change there.
enum class Table { kDefault, kPlatform, kMemoryPieces };

// Opens a fixture through one of the three tables; the memory table keeps
// the bytes alive and delivers at most 7 bytes per read call.
class Opener {
 public:
  // The caller closes the returned handle. With kMemoryPieces its streams point into bytes_ and
  // mem_, so the Opener must outlive the handle and must not open a second archive this way while
  // the first is in use.
  ZipHandle* Open(const std::string& name, Table table) {
    std::string path = Fixture(name);
    ZipIoCallbacks io{};
    switch (table) {
      case Table::kDefault: return unzOpenArchive(path.c_str(), nullptr);
      case Table::kPlatform: ZipFillPlatformIoCallbacks(&io); return unzOpenArchive(path.c_str(), &io);
      case Table::kMemoryPieces:
        bytes_ = ReadText(path);
        mem_.data = reinterpret_cast<const unsigned char*>(bytes_.data());
        mem_.size = bytes_.size();
        // Smaller than the 22-byte fixed part of an end record, so fetching one takes at least
        // four read calls (7 + 7 + 7 + 1) and the reader has to cope with short reads.
        mem_.chunk = 7;
        io = vxo::testing::MemoryCallbacks(&mem_);
        return unzOpenArchive(path.c_str(), &io);
    }
    return nullptr;
  }

 private:
  std::string bytes_;
  vxo::testing::MemoryArchive mem_;
};

// Keeps the two results apart because they report different failures: bad data shows up in a read,
// a checksum mismatch only at close. Both stay 0 when the entry could not be opened.
struct EntryRead {
  std::string data;
  int lastRead = 0;   // the last result of unzReadCurrentFile
  int close = 0;      // unzCloseCurrentFile
};

// Reads until a call returns 0 or a negative code, then closes whatever the outcome, so the handle
// is ready for another entry. A refused open records a test failure and returns an empty result,
// so tests that expect a refusal call unzOpenCurrentFile themselves.
EntryRead ReadCurrent(ZipHandle* h, const char* password = nullptr, std::uint32_t chunk = 8192) {
  EntryRead r;
  int open = unzOpenCurrentFile(h, nullptr, nullptr, 0, password);
  EXPECT_EQ(open, ZIP_OK);
  if (open != ZIP_OK) return r;
  std::vector<char> buf(chunk);
  int n;
  while ((n = unzReadCurrentFile(h, buf.data(), chunk)) > 0) r.data.append(buf.data(), n);
  r.lastRead = n;
  r.close = unzCloseCurrentFile(h);
  return r;
}

std::string CurrentName(ZipHandle* h, ZipFileInfo* info = nullptr) {
  char name[256];
  ZipFileInfo fi;
  EXPECT_EQ(unzGetCurrentFileInfo(h, &fi, name, sizeof name, nullptr, 0, nullptr, 0), ZIP_OK);
  if (info) *info = fi;
  // nameLength is the stored length and may exceed the buffer, so it is capped: a 300-byte name
  // comes back as its first 255 bytes. Building the string from a length also avoids relying on a
  // final zero byte, which a full buffer lacks.
  return std::string(name, std::min<std::uint32_t>(fi.nameLength, 255));
}

// Walks the whole directory and so moves the current entry. Callers that need a particular entry
// afterwards must go to it again. An archive whose walk stops for another reason than the end of
// the list fails the check below.
std::vector<std::string> Names(ZipHandle* h) {
  std::vector<std::string> names;
  int err = unzGoToFirstFile(h);
  while (err == ZIP_OK) {
    names.push_back(CurrentName(h));
    err = unzGoToNextFile(h);
  }
  EXPECT_EQ(err, ZIP_END_OF_LIST);
  return names;
}

// Entry names may be stored with backslashes, while the source tree is addressed with slashes:
// "a\b.txt" becomes "a/b.txt" before the file is looked up.
std::string WithSlashes(std::string s) {
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

// --- every entry of real archives, both sets, all tables -------------------

struct TreeCase {
  const char* archive;
  int privateSet;
  Table table;
};

// GoogleTest accepts only letters, digits and underscores in these names, hence the replaced dots.
// The table suffix keeps cases on the same archive distinct: "py_tree.vxo" gives
// "py_tree_vxo_stdio" and "py_tree_vxo_pieces".
std::string TreeCaseName(const ::testing::TestParamInfo<TreeCase>& info) {
  std::string name = info.param.archive;
  for (char& c : name) {
    if (c == '.') c = '_';
  }
  static const char* const kTables[] = {"stdio", "fd", "pieces"};
  return name + "_" + kTables[static_cast<int>(info.param.table)];
}

class TreeArchives : public ::testing::TestWithParam<TreeCase> {};

TEST_P(TreeArchives, DeliverEveryEntryAsTheSourceFiles) {
  const TreeCase& c = GetParam();
  SignatureScope sigs(c.privateSet);
  Opener opener;
  ZipHandle* h = opener.Open(c.archive, c.table);
  ASSERT_NE(h, nullptr) << "archive should open";
  ZipGlobalInfo gi;
  ASSERT_EQ(unzGetGlobalInfo(h, &gi), ZIP_OK);
  // A lower bound only, since some archives may also list directories. The exact number is checked
  // for files after the loop.
  EXPECT_GE(gi.entryCount, 7u);

  std::uint32_t files = 0;
  int err = unzGoToFirstFile(h);
  for (std::uint32_t i = 0; err == ZIP_OK; ++i) {
    ZipFileInfo info;
    std::string name = CurrentName(h, &info);
    // A trailing separator of either kind marks a directory, which has no source file to compare
    // with and must have size 0.
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
      EXPECT_EQ(info.uncompressedSize, 0u) << name;
    } else {
      ++files;
      std::string expected = ReadText(Fixture("src/tree/" + WithSlashes(name)));
      // The 1000-byte buffer makes any larger entry arrive over several read calls.
      EntryRead r = ReadCurrent(h, nullptr, 1000);
      EXPECT_EQ(r.lastRead, 0) << name;
      EXPECT_EQ(r.close, ZIP_OK) << name;
      EXPECT_EQ(r.data, expected) << name;
      EXPECT_EQ(info.uncompressedSize, expected.size()) << name;
      // Computed from the source file, so the CRC in the directory record is tested independently
      // of the reader's own check at close.
      EXPECT_EQ(info.crc, crc32(0, reinterpret_cast<const Bytef*>(expected.data()), expected.size())) << name;
    }
    err = unzGoToNextFile(h);
  }
  EXPECT_EQ(err, ZIP_END_OF_LIST);
  EXPECT_EQ(files, 7u);
  EXPECT_EQ(unzCloseArchive(h), ZIP_OK);
}

// The second value must suit the archive: 0 for the .zip fixtures, 1 for the .vxo ones. The
// small-pieces table gets archives from both sets, because the signature search and the record
// reads must work across short reads in either.
INSTANTIATE_TEST_SUITE_P(
    BothWritersBothSets, TreeArchives,
    ::testing::Values(TreeCase{"py_tree.zip", 0, Table::kDefault}, TreeCase{"py_tree.vxo", 1, Table::kDefault},
                      TreeCase{"izip_tree.zip", 0, Table::kPlatform}, TreeCase{"izip_tree.vxo", 1, Table::kPlatform},
                      TreeCase{"py_tree.vxo", 1, Table::kMemoryPieces},
                      TreeCase{"izip_tree.zip", 0, Table::kMemoryPieces}, TreeCase{"bit3.zip", 0, Table::kDefault},
                      TreeCase{"bit3.vxo", 1, Table::kMemoryPieces}),
    TreeCaseName);

// Each fixture is opened under the opposite switch value, so a null result shows that signatures
// of the other set are not recognised. The inner block ends the first scope before the second one
// starts.
TEST(Reader, ArchiveInTheOtherSignatureSetDoesNotOpen) {
  {
    SignatureScope sigs(1);
    EXPECT_EQ(unzOpenArchive(Fixture("small.zip").c_str(), nullptr), nullptr);
  }
  SignatureScope sigs(0);
  EXPECT_EQ(unzOpenArchive(Fixture("small.vxo").c_str(), nullptr), nullptr);
  EXPECT_EQ(unzOpenArchive(Fixture("no-such-file.zip").c_str(), nullptr), nullptr);
}

TEST(Reader, DataBeforeTheArchiveShiftsEveryOffset) {
  for (int set : {0, 1}) {
    SignatureScope sigs(set);
    Opener opener;
    ZipHandle* h = opener.Open(set ? "prefixed.vxo" : "prefixed.zip", Table::kDefault);
    ASSERT_NE(h, nullptr);
    // Listing the names proves that the directory is found behind the extra leading bytes. Reading
    // the second entry further down proves that the offset of a local header is shifted too.
    EXPECT_EQ(Names(h), (std::vector<std::string>{"first.txt", "second.txt", "third.txt"}));
    ASSERT_EQ(unzGoToFirstFile(h), ZIP_OK);
    ASSERT_EQ(unzGoToNextFile(h), ZIP_OK);
    std::string second;
    // Gives 50 times 13 characters, 650 bytes, which must match the fixture's second entry
    // exactly.
    for (int i = 0; i < 50; ++i) second += "second entry ";
    EntryRead r = ReadCurrent(h);
    EXPECT_EQ(r.data, second);
    EXPECT_EQ(r.close, ZIP_OK);
    unzCloseArchive(h);
  }
}

TEST(Reader, EndRecordSearchLimits) {
  SignatureScope sigs(1);
  // Nothing but an end record, at offset 0: counts as not found.
  EXPECT_EQ(unzOpenArchive(Fixture("empty.vxo").c_str(), nullptr), nullptr);
  // A comment of 65535 - 22 bytes is still inside the search range, one more is not.
  EXPECT_EQ(unzOpenArchive(Fixture("comment_over.vxo").c_str(), nullptr), nullptr);
  ZipHandle* h = unzOpenArchive(Fixture("comment_max.vxo").c_str(), nullptr);
  ASSERT_NE(h, nullptr);
  ZipGlobalInfo gi;
  unzGetGlobalInfo(h, &gi);
  EXPECT_EQ(gi.commentLength, 0xFFFFu - 22);
  // The buffer is longer than the 65513-byte comment and filled with 'x', so the zero found at
  // index 65513 can only have been written by the reader. The last comment byte is at 65512.
  std::vector<char> comment(0x10000, 'x');
  EXPECT_EQ(unzGetGlobalComment(h, comment.data(), comment.size()), 0xFFFF - 22);
  EXPECT_EQ(comment[0xFFFF - 23], 'c');
  EXPECT_EQ(comment[0xFFFF - 22], '\0');
  // Only three bytes are offered to the reader. The fourth is a guard that must still be 'x'
  // afterwards.
  char four[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(unzGetGlobalComment(h, four, 3), 3);
  EXPECT_EQ(std::string(four, 4), "cccx") << "a comment longer than the buffer gets no zero byte";
  EXPECT_EQ(Names(h).size(), 3u);
  unzCloseArchive(h);
}

TEST(Reader, EndSignatureInsideTheCommentNearestTheEndWins) {
  for (int set : {0, 1}) {
    SignatureScope sigs(set);
    ZipHandle* h = unzOpenArchive(Fixture(set ? "comment_sig.vxo" : "comment_sig.zip").c_str(), nullptr);
    ASSERT_NE(h, nullptr);
    ZipGlobalInfo gi;
    unzGetGlobalInfo(h, &gi);
    // The copy inside the comment claims 7 bytes of comment; the real record more.
    EXPECT_EQ(gi.commentLength, 7u);
    // Larger than the seven bytes expected, so the reader has room for the zero byte that
    // EXPECT_STREQ depends on.
    char comment[16];
    EXPECT_EQ(unzGetGlobalComment(h, comment, sizeof comment), 7);
    EXPECT_STREQ(comment, "tail!!!");
    // The directory is looked for right in front of that copy: no entries.
    EXPECT_EQ(unzGoToFirstFile(h), ZIP_BAD_ARCHIVE);
    unzCloseArchive(h);
  }
}

TEST(Reader, RecordCutShortByTheEndOfTheFileIsNeverUsed) {
  // Every truncation of a small archive: the reader opens it or not, and
  // whatever it delivers is a result code; nothing reads an unset field.
  std::string bytes = ReadText(Fixture("small.vxo"));
  SignatureScope sigs(1);
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    // Only data and size are given, in member order, so chunk stays unlimited. mem is declared
    // before the handle and lives until the end of the round, because the handle's streams keep a
    // pointer to it.
    vxo::testing::MemoryArchive mem{reinterpret_cast<const unsigned char*>(bytes.data()), cut};
    ZipIoCallbacks io = vxo::testing::MemoryCallbacks(&mem);
    ZipHandle* h = unzOpenArchive("mem", &io);
    // The fixed part of an end record is 22 bytes. For a file of 100 bytes, cuts 79 to 99 leave
    // between 1 and 21 of them, which must not pass for a record.
    if (cut >= bytes.size() - 21) {
      // The end record itself is cut: there is no archive.
      EXPECT_EQ(h, nullptr) << cut;
    }
    if (!h) continue;
    for (int err = unzGoToFirstFile(h); err == ZIP_OK; err = unzGoToNextFile(h)) {
      // A refused entry is simply passed over: at most cuts some entries are damaged, and the walk
      // has to go on to the next one or end with a code.
      if (unzOpenCurrentFile(h, nullptr, nullptr, 0, nullptr) == ZIP_OK) {
        char buf[64];
        while (unzReadCurrentFile(h, buf, sizeof buf) > 0) {
        }
        unzCloseCurrentFile(h);
      }
    }
    unzCloseArchive(h);
  }
  // The end record's comment runs past the end of the file.
  std::string cutComment = ReadText(Fixture("comment_max.vxo"));
  // Drops the last 10 of 65513 comment bytes. The fixed part of the end record is still whole, so
  // the archive opens, and the damage shows only when the comment itself is fetched.
  cutComment.resize(cutComment.size() - 10);
  vxo::testing::MemoryArchive mem{reinterpret_cast<const unsigned char*>(cutComment.data()), cutComment.size()};
  ZipIoCallbacks io = vxo::testing::MemoryCallbacks(&mem);
  ZipHandle* h = unzOpenArchive("mem", &io);
  ASSERT_NE(h, nullptr);
  std::vector<char> comment(0x10000);
  EXPECT_EQ(unzGetGlobalComment(h, comment.data(), comment.size()), -1);
  unzCloseArchive(h);
  // Compared after unzCloseArchive, when the reader must have returned every stream it got from
  // the open callback, including any opened besides the first.
  EXPECT_EQ(mem.opens, mem.closes);
}

TEST(Reader, EntryCount65535EndsOnlyAtABadRecord) {
  SignatureScope sigs(1);
  ZipHandle* h = unzOpenArchive(Fixture("count65535.vxo").c_str(), nullptr);
  ASSERT_NE(h, nullptr);
  ZipGlobalInfo gi;
  unzGetGlobalInfo(h, &gi);
  // The archive holds just three entries. With this count the reader does not use it to end the
  // walk, so the move after the third entry meets something that is not a directory record and
  // reports damage instead of the end of the list.
  EXPECT_EQ(gi.entryCount, 65535u);
  ASSERT_EQ(unzGoToFirstFile(h), ZIP_OK);
  EXPECT_EQ(unzGoToNextFile(h), ZIP_OK);
  EXPECT_EQ(unzGoToNextFile(h), ZIP_OK);
  EXPECT_EQ(CurrentName(h), "third.txt");
  // Taken while an entry is still current, to contrast with the 0 expected below once the failed
  // move has left none.
  EXPECT_NE(unzGetCentralOffset(h), 0u);
  EXPECT_EQ(unzGoToNextFile(h), ZIP_BAD_ARCHIVE);
  EXPECT_EQ(unzGoToNextFile(h), ZIP_END_OF_LIST) << "no move from an invalid entry";
  EXPECT_EQ(unzOpenCurrentFile(h, nullptr, nullptr, 0, nullptr), ZIP_PARAM_ERROR);
  EXPECT_EQ(unzGetCentralOffset(h), 0u);
  ZipEntryPosition pos;
  EXPECT_EQ(unzGetEntryPosition(h, &pos), ZIP_END_OF_LIST);
  unzCloseArchive(h);
}

TEST(Reader, LocalHeaderBit3RelaxesTheChecks) {
  SignatureScope sigs(1);
  ZipHandle* h = unzOpenArchive(Fixture("bit3_cleared.vxo").c_str(), nullptr);
  ASSERT_NE(h, nullptr);
  // Both outcomes are counted because the walk alone proves little: one refusal shows that the
  // cleared bit brings the strict comparison back, and the accepted entries show that the others
  // are still let through.
  int opened = 0, refused = 0;
  for (int err = unzGoToFirstFile(h); err == ZIP_OK; err = unzGoToNextFile(h)) {
    int r = unzOpenCurrentFile(h, nullptr, nullptr, 0, nullptr);
    (r == ZIP_OK ? opened : refused)++;
    if (r == ZIP_OK) {
      // Nothing was read from the entry, so closing it makes no CRC check and must succeed.
      EXPECT_EQ(unzCloseCurrentFile(h), ZIP_OK);
    } else {
      EXPECT_EQ(r, ZIP_BAD_ARCHIVE);
    }
  }
  // Exactly the header whose bit 3 was cleared (CRC and sizes zero) is refused.
  EXPECT_EQ(refused, 1);
  // Guards against a walk that ends early: a list broken off right after the refused entry would
  // still satisfy the check above.
  EXPECT_GT(opened, 5);
  unzCloseArchive(h);
}

TEST(Reader, Method12IsListedButNotOpened) {
  SignatureScope sigs(1);
  ZipHandle* h = unzOpenArchive(Fixture("method12.vxo").c_str(), nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Names(h), (std::vector<std::string>{"first.txt", "bz.txt", "third.txt"}));
  // Names has run to the end of the list, so the entry has to be looked up again before it can be
  // opened.
  ASSERT_EQ(unzFindFile(h, "bz.txt", 1), ZIP_OK);
  ZipFileInfo info;
  CurrentName(h, &info);
  EXPECT_EQ(info.method, 12u);
  EXPECT_EQ(unzOpenCurrentFile(h, nullptr, nullptr, 0, nullptr), ZIP_BAD_ARCHIVE);
  EXPECT_EQ(unzCloseCurrentFile(h), ZIP_PARAM_ERROR) << "nothing is left open";
  // The refused open must leave the current entry where it was, so one step leads to third.txt and
  // reading works as usual.
  ASSERT_EQ(unzGoToNextFile(h), ZIP_OK);
  EXPECT_EQ(ReadCurrent(h).data, "3\n");
  unzCloseArchive(h);
}

TEST(Reader, StoredEntriesAreDeliveredByteForByteAndChecked) {
  SignatureScope sigs(1);
  ZipHandle* h = unzOpenArchive(Fixture("stored.vxo").c_str(), nullptr);
  ASSERT_NE(h, nullptr);
  // Every byte value occurs, 300 * 256 = 76800 bytes in all, so a zero byte or a line ending that
  // was treated specially would show up as a difference.
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    for (int b = 0; b < 256; ++b) expected += static_cast<char>(b);
  }
  int method = -1, level = -1;
  ASSERT_EQ(unzOpenCurrentFile(h, &method, &level, 0, nullptr), ZIP_OK);
  EXPECT_EQ(method, 0);
  EXPECT_EQ(level, 6);
  std::string got;
  // 333 does not divide 76800: after 230 full buffers (76590 bytes) 210 remain, so the last
  // delivery is a partial one.
  char buf[333];
  int n;
  while ((n = unzReadCurrentFile(h, buf, sizeof buf)) > 0) got.append(buf, n);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(unzEndOfCurrentFile(h), 1);
  EXPECT_EQ(unzTellCurrentFile(h), static_cast<std::int64_t>(expected.size()));
  EXPECT_EQ(unzCloseCurrentFile(h), ZIP_OK);

  // A stored entry whose data ends before its declared size is damaged.
  unzCloseArchive(h);
  h = unzOpenArchive(Fixture("short_stored.vxo").c_str(), nullptr);
  ASSERT_NE(h, nullptr);
  // The read error comes first and the close still reports success, which is why ReadCurrent
  // records both.
  EntryRead r = ReadCurrent(h);
  EXPECT_EQ(r.lastRead, ZIP_BAD_ARCHIVE);
  EXPECT_EQ(r.close, ZIP_OK);  // not delivered to its end: no CRC check
  unzCloseArchive(h);
}

TEST(Reader, DamagedDeflateDataGivesZlibOrCrcErrors) {
  SignatureScope sigs(1);
  ZipHandle* h = unzOpenArchive(Fixture("zlib_error.vxo").c_str(), nullptr);
  ASSERT_NE(h, nullptr);
  // No call to unzGoToFirstFile is needed here: a freshly opened archive already has its first
  // entry current.
  EXPECT_EQ(ReadCurrent(h).data, "first entry\n");
  ASSERT_EQ(unzGoToNextFile(h), ZIP_OK);
  EntryRead r = ReadCurrent(h);
  // The code from zlib is passed through unchanged instead of being turned into one of the
  // reader's own.
  EXPECT_EQ(r.lastRead, Z_DATA_ERROR);
  EXPECT_EQ(r.close, ZIP_OK) << "an entry not read to its end closes without a CRC check";
  // The entry after the damaged one must still be readable, so nothing of the failed inflate may
  // carry over.
  ASSERT_EQ(unzGoToNextFile(h), ZIP_OK);
  EXPECT_EQ(ReadCurrent(h).data, "last\n");
  unzCloseArchive(h);

  h = unzOpenArchive(Fixture("crc_error.vxo").c_str(), nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(unzFindFile(h, "middle.txt", 1), ZIP_OK);
  r = ReadCurrent(h);
  EXPECT_EQ(r.lastRead, 0);
  // All 40000 bytes are delivered and the last read returns 0. The data inflates without
  // complaint, and the mismatch can only be known once the whole entry has gone through the
  // checksum.
  EXPECT_EQ(r.data.size(), 40000u);
  EXPECT_EQ(r.close, ZIP_CRC_ERROR);
  unzCloseArchive(h);
}

TEST(Reader, PartlyReadEntryClosesWithoutCrcCheck) {
  SignatureScope sigs(1);
  ZipHandle* h = unzOpenArchive(Fixture("crc_error.vxo").c_str(), nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(unzFindFile(h, "middle.txt", 1), ZIP_OK);
  ASSERT_EQ(unzOpenCurrentFile(h, nullptr, nullptr, 0, nullptr), ZIP_OK);
  char buf[100];
  // A request for no bytes also returns 0, so that result alone does not mean the end of the
  // entry. The position stays at 0.
  EXPECT_EQ(unzReadCurrentFile(h, buf, 0), 0);
  EXPECT_EQ(unzTellCurrentFile(h), 0);
  EXPECT_EQ(unzReadCurrentFile(h, buf, sizeof buf), 100);
  EXPECT_EQ(unzTellCurrentFile(h), 100);
  EXPECT_EQ(unzEndOfCurrentFile(h), 0);
  // Moving the current entry does not disturb the open one.
  ASSERT_EQ(unzGoToFirstFile(h), ZIP_OK);
  EXPECT_EQ(unzReadCurrentFile(h, buf, sizeof buf), 100);
  // Only 200 of the 40000 bytes have been read, so the wrong CRC goes unreported. The same entry
  // read to its end gives ZIP_CRC_ERROR in the test above.
  EXPECT_EQ(unzCloseCurrentFile(h), ZIP_OK);
  EXPECT_EQ(unzCloseCurrentFile(h), ZIP_PARAM_ERROR);
  EXPECT_EQ(unzReadCurrentFile(h, buf, sizeof buf), ZIP_PARAM_ERROR);
  unzCloseArchive(h);
}

TEST(Reader, TraditionalEncryption) {
  SignatureScope sigs(1);
  ZipHandle* h = unzOpenArchive(Fixture("encrypted.vxo").c_str(), nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(unzFindFile(h, "mainindex.html", 1), ZIP_OK);
  std::string expected = ReadText(Fixture("src/tree/mainindex.html"));
  ZipFileInfo info;
  CurrentName(h, &info);
  // Bit 0 of the general purpose flag marks an encrypted entry.
  EXPECT_EQ(info.flag & 1, 1u);

  EntryRead right = ReadCurrent(h, "secret");
  EXPECT_EQ(right.data, expected);
  EXPECT_EQ(right.close, ZIP_OK);

  // A wrong password opens; the failure shows up while reading or at close.
  EntryRead wrong = ReadCurrent(h, "Secret");
  // Either failure is accepted: wrongly decrypted bytes usually upset inflate, but they may also
  // decode to the end and then fail the checksum.
  EXPECT_TRUE(wrong.lastRead < 0 || wrong.close == ZIP_CRC_ERROR) << wrong.lastRead << " " << wrong.close;
  EXPECT_NE(wrong.data, expected);
  // Without a password the cipher text is read as data.
  EntryRead none = ReadCurrent(h);
  EXPECT_TRUE(none.lastRead < 0 || none.close == ZIP_CRC_ERROR);

  // An encrypted empty entry holds just the 12-byte header.
  ASSERT_EQ(unzFindFile(h, "empty.txt", 1), ZIP_OK);
  EntryRead empty = ReadCurrent(h, "secret");
  EXPECT_EQ(empty.data, "");
  EXPECT_EQ(empty.close, ZIP_OK);
  unzCloseArchive(h);
}

struct FindCase {
  const char* wanted;
  // The cases show the meaning of the values: 1 compares exactly, while 0 and 2 both ignore the
  // case of ASCII letters.
  int rule;
  int expected;
  const char* found;  // the stored name that becomes current
};

TEST(Reader, FindFileCaseRules) {
  const FindCase cases[] = {
      {"Dir\\MixedCase.TXT", 1, ZIP_OK, "Dir\\MixedCase.TXT"},
      {"dir\\mixedcase.txt", 1, ZIP_END_OF_LIST, "lower.txt"},
      {"dir\\mixedcase.txt", 0, ZIP_OK, "Dir\\MixedCase.TXT"},
      {"DIR\\MIXEDCASE.TXT", 2, ZIP_OK, "Dir\\MixedCase.TXT"},
      {"Dir/MixedCase.TXT", 0, ZIP_END_OF_LIST, "lower.txt"},  // separators are bytes like any other
      {"\xc3\x84rger.txt", 1, ZIP_OK, "\xc3\x84rger.txt"},
      {"\xc3\x84RGER.TXT", 0, ZIP_OK, "\xc3\x84rger.txt"},  // ASCII letters fold, the rest stays
      {"\xc3\xa4rger.txt", 0, ZIP_END_OF_LIST, "lower.txt"},  // bytes >= 0x80 must be equal
      {"lower.tx", 0, ZIP_END_OF_LIST, "lower.txt"},
      {"lower.txt2", 0, ZIP_END_OF_LIST, "lower.txt"},
  };
  SignatureScope sigs(1);
  ZipHandle* h = unzOpenArchive(Fixture("case.vxo").c_str(), nullptr);
  ASSERT_NE(h, nullptr);
  for (const FindCase& c : cases) {
    // Start each search from the last entry, so a failed one can be seen
    // to restore it.
    ASSERT_EQ(unzFindFile(h, "lower.txt", 1), ZIP_OK);
    EXPECT_EQ(unzFindFile(h, c.wanted, c.rule), c.expected) << c.wanted << " rule " << c.rule;
    // After a failed search this must be lower.txt, the entry chosen before it. Reading its data
    // below shows that the entry's details were restored along with its name.
    EXPECT_EQ(CurrentName(h), c.found) << c.wanted;
    if (c.expected != ZIP_OK) {
      EXPECT_EQ(ReadCurrent(h).data, "lower") << "the previous entry is current again";
    }
  }
  EXPECT_EQ(unzFindFile(h, nullptr, 1), ZIP_PARAM_ERROR);
  // 256 characters is one more than a search accepts. It is refused as a bad argument rather than
  // reported as not found, and the next test finds a name of 255.
  EXPECT_EQ(unzFindFile(h, std::string(256, 'a').c_str(), 1), ZIP_PARAM_ERROR);
  unzCloseArchive(h);
}

TEST(Reader, LongNamesNeverOverrunTheBuffer) {
  SignatureScope sigs(1);
  ZipHandle* h = unzOpenArchive(Fixture("longnames.vxo").c_str(), nullptr);
  ASSERT_NE(h, nullptr);
  // One byte more than the reader is told about, so that the last '#' reveals a write past the
  // end.
  char buf[257];
  const std::uint32_t lengths[] = {255, 256, 300};
  int err = unzGoToFirstFile(h);
  for (std::uint32_t want : lengths) {
    ASSERT_EQ(err, ZIP_OK);
    std::memset(buf, '#', sizeof buf);
    ZipFileInfo info;
    ASSERT_EQ(unzGetCurrentFileInfo(h, &info, buf, 256, nullptr, 0, nullptr, 0), ZIP_OK);
    // The full stored length is reported even when the name was cut, so 300 comes back for a
    // 256-byte buffer. Callers can detect a shortened name this way.
    EXPECT_EQ(info.nameLength, want);
    if (want < 256) {
      EXPECT_EQ(buf[want], '\0') << "a shorter name is terminated";
    } else {
      // memchr gives the first zero byte. Finding it in the last place would mean that the reader
      // gave up a name byte for a terminator.
      EXPECT_NE(std::memchr(buf, '\0', 256), buf + 255) << "a full buffer is not terminated";
      EXPECT_EQ(buf[256], '#') << "nothing past the buffer is written";
    }
    err = unzGoToNextFile(h);
  }
  // 251 letters and ".txt" make 255 characters, the longest name a search takes.
  std::string n255 = std::string(251, 'n') + ".txt";
  EXPECT_EQ(unzFindFile(h, n255.c_str(), 1), ZIP_OK);
  EXPECT_EQ(ReadCurrent(h).data, "255");
  unzCloseArchive(h);
}

TEST(Reader, PositionsAndExtraFields) {
  SignatureScope sigs(1);
  ZipHandle* h = unzOpenArchive(Fixture("izip_tree.vxo").c_str(), nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(unzFindFile(h, "fun.js", 1), ZIP_OK);
  ZipEntryPosition pos;
  ASSERT_EQ(unzGetEntryPosition(h, &pos), ZIP_OK);
  // The position structure and the bare offset are two ways back to the same entry. Each is tried
  // after moving to the first entry, so a call that did nothing would be noticed.
  std::uint32_t central = unzGetCentralOffset(h);
  EXPECT_EQ(central, pos.centralOffset);
  ASSERT_EQ(unzGoToFirstFile(h), ZIP_OK);
  ASSERT_EQ(unzGoToEntryPosition(h, &pos), ZIP_OK);
  EXPECT_EQ(CurrentName(h), "fun.js");
  ASSERT_EQ(unzGoToFirstFile(h), ZIP_OK);
  ASSERT_EQ(unzSetCentralOffset(h, central), ZIP_OK);
  EXPECT_EQ(CurrentName(h), "fun.js");
  // One byte further on there is no record signature. The failed jump leaves no current entry,
  // hence the offset 0 below, and the saved position is needed to go on.
  EXPECT_EQ(unzSetCentralOffset(h, central + 1), ZIP_BAD_ARCHIVE);
  EXPECT_EQ(unzGetCentralOffset(h), 0u);
  ASSERT_EQ(unzGoToEntryPosition(h, &pos), ZIP_OK);

  // Info-ZIP writes extended timestamps into the local extra field.
  ZipFileInfo info;
  unsigned char centralExtra[64];
  ASSERT_EQ(unzGetCurrentFileInfo(h, &info, nullptr, 0, centralExtra, sizeof centralExtra, nullptr, 0), ZIP_OK);
  // An extra field block starts with a 2-byte id and a 2-byte length, so more than 4 bytes means
  // that there is a block with content.
  ASSERT_GT(info.extraLength, 4u);
  EXPECT_EQ(unzGetLocalExtraField(h, nullptr, 0), ZIP_PARAM_ERROR) << "no open entry";
  ASSERT_EQ(unzOpenCurrentFile(h, nullptr, nullptr, 0, nullptr), ZIP_OK);
  // Without a buffer the call returns the size of the field, which is then used to allocate room
  // for it.
  int size = unzGetLocalExtraField(h, nullptr, 0);
  ASSERT_GT(size, 4);
  std::vector<unsigned char> extra(size);
  EXPECT_EQ(unzGetLocalExtraField(h, extra.data(), size), size);
  EXPECT_EQ(extra[0], 'U');
  EXPECT_EQ(extra[1], 'T');
  unsigned char two[2];
  EXPECT_EQ(unzGetLocalExtraField(h, two, 2), 2);
  EXPECT_EQ(two[0], 'U') << "always read from its start";
  unzCloseCurrentFile(h);
  unzCloseArchive(h);
}

TEST(Reader, RawModeDeliversTheCompressedBytes) {
  SignatureScope sigs(1);
  ZipHandle* h = unzOpenArchive(Fixture("small.vxo").c_str(), nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(unzFindFile(h, "second.txt", 1), ZIP_OK);
  ZipFileInfo info;
  CurrentName(h, &info);
  ASSERT_EQ(unzOpenCurrentFile(h, nullptr, nullptr, 1, nullptr), ZIP_OK);
  // The 10 spare bytes show that a raw read stops at the compressed size and does not run on into
  // the next record.
  std::vector<unsigned char> raw(info.compressedSize + 10);
  int n = unzReadCurrentFile(h, raw.data(), raw.size());
  ASSERT_EQ(n, static_cast<int>(info.compressedSize));
  EXPECT_EQ(unzReadCurrentFile(h, raw.data(), raw.size()), 0);
  EXPECT_EQ(unzCloseCurrentFile(h), ZIP_OK);
  // Inflating the raw bytes gives the entry.
  std::string out(info.uncompressedSize, '\0');
  z_stream z{};
  // Negative window bits select a bare deflate stream, which is how ZIP stores entry data. The
  // default setting would expect a zlib header and fail.
  ASSERT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
  z.next_in = raw.data();
  z.avail_in = n;
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = out.size();
  // The output buffer has exactly the declared uncompressed size, so reaching the end of the
  // stream in one call shows that the data fits in it.
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  inflateEnd(&z);
  EXPECT_EQ(out.substr(0, 13), "second entry ");
  unzCloseArchive(h);
}

TEST(Reader, EveryOperationRefusesAMissingHandle) {
  ZipGlobalInfo gi;
  ZipFileInfo fi;
  ZipEntryPosition pos;
  char buf[8];
  EXPECT_EQ(unzCloseArchive(nullptr), ZIP_PARAM_ERROR);
  EXPECT_EQ(unzGetGlobalInfo(nullptr, &gi), ZIP_PARAM_ERROR);
  EXPECT_EQ(unzGoToFirstFile(nullptr), ZIP_PARAM_ERROR);
  EXPECT_EQ(unzGoToNextFile(nullptr), ZIP_PARAM_ERROR);
  EXPECT_EQ(unzGetCurrentFileInfo(nullptr, &fi, buf, 8, nullptr, 0, nullptr, 0), ZIP_PARAM_ERROR);
  EXPECT_EQ(unzFindFile(nullptr, "a", 1), ZIP_PARAM_ERROR);
  EXPECT_EQ(unzOpenCurrentFile(nullptr, nullptr, nullptr, 0, nullptr), ZIP_PARAM_ERROR);
  EXPECT_EQ(unzReadCurrentFile(nullptr, buf, 8), ZIP_PARAM_ERROR);
  EXPECT_EQ(unzCloseCurrentFile(nullptr), ZIP_PARAM_ERROR);
  EXPECT_EQ(unzGetEntryPosition(nullptr, &pos), ZIP_PARAM_ERROR);
  EXPECT_EQ(unzGoToEntryPosition(nullptr, &pos), ZIP_PARAM_ERROR);
  // This call returns an offset rather than a result code, so 0 is its way of saying that there is
  // no entry.
  EXPECT_EQ(unzGetCentralOffset(nullptr), 0u);
  EXPECT_EQ(unzSetCentralOffset(nullptr, 0), ZIP_PARAM_ERROR);
  EXPECT_EQ(unzGetGlobalComment(nullptr, buf, 8), ZIP_PARAM_ERROR);
  EXPECT_EQ(unzGetLocalExtraField(nullptr, buf, 8), ZIP_PARAM_ERROR);
  EXPECT_EQ(unzTellCurrentFile(nullptr), ZIP_PARAM_ERROR);
  EXPECT_EQ(unzEndOfCurrentFile(nullptr), ZIP_PARAM_ERROR);
}

TEST(Reader, DosDateFields) {
  // 24 May 2010 15:44:10
  std::uint32_t dos = ((((2010 - 1980) << 9) | (5 << 5) | 24) << 16) | (15 << 11) | (44 << 5) | 5;
  ZipDate d = ZipDosDateToDate(dos);
  EXPECT_EQ(d.year, 2010u);
  // Months count from 0 as in struct tm, while the packed value counts from 1: the stored 5 for
  // May becomes 4.
  EXPECT_EQ(d.mon, 4u);
  EXPECT_EQ(d.mday, 24u);
  EXPECT_EQ(d.hour, 15u);
  EXPECT_EQ(d.min, 44u);
  // The packed form has only five bits for seconds and counts in steps of two, so the stored 5
  // stands for 10.
  EXPECT_EQ(d.sec, 10u);
}

// --- the two file tables ----------------------------------------------------

TEST(IoCallbacks, PlatformTableSharesReadingOnly) {
  ZipIoCallbacks io;
  ZipFillPlatformIoCallbacks(&io);
  std::string path = Fixture("small.zip");
  void* reader1 = io.open(io.opaque, path.c_str(), ZIP_OPEN_READ | ZIP_OPEN_EXISTING);
  void* reader2 = io.open(io.opaque, path.c_str(), ZIP_OPEN_READ | ZIP_OPEN_EXISTING);
  ASSERT_NE(reader1, nullptr);
  EXPECT_NE(reader2, nullptr) << "reading is shared";
  // Both readers must still be open at this point, since it is their presence that makes the
  // request for write access fail.
  EXPECT_EQ(io.open(io.opaque, path.c_str(), ZIP_OPEN_READ | ZIP_OPEN_WRITE | ZIP_OPEN_EXISTING), nullptr)
      << "writing is not, while others read";
  EXPECT_EQ(io.open(io.opaque, nullptr, ZIP_OPEN_READ), nullptr);
  EXPECT_EQ(io.open(io.opaque, path.c_str(), ZIP_OPEN_EXISTING), nullptr) << "no access asked for";
  EXPECT_EQ(io.open(io.opaque, Fixture("absent").c_str(), ZIP_OPEN_READ | ZIP_OPEN_EXISTING), nullptr);

  EXPECT_EQ(io.seek(io.opaque, reader1, 0, ZIP_SEEK_END), 0);
  std::int64_t size = io.tell(io.opaque, reader1);
  EXPECT_EQ(size, static_cast<std::int64_t>(ReadText(path).size()));
  // 7 is none of the seek origins and must be refused rather than taken for one of them.
  EXPECT_EQ(io.seek(io.opaque, reader1, 0, 7), -1);
  EXPECT_EQ(io.seek(io.opaque, reader1, -1, ZIP_SEEK_SET), -1);
  EXPECT_NE(io.error(io.opaque, reader1), 0) << "the failed seek's error is stored";
  char c;
  // Follows the failed seek on purpose: reading at the end must replace the stored error with 0,
  // so that a caller can tell the end of the file from a failure.
  EXPECT_EQ(io.seek(io.opaque, reader1, 0, ZIP_SEEK_END), 0);
  EXPECT_EQ(io.read(io.opaque, reader1, &c, 1), 0u);
  EXPECT_EQ(io.error(io.opaque, reader1), 0) << "the end of the file stores 0";
  EXPECT_EQ(io.error(io.opaque, nullptr), -1);
  EXPECT_EQ(io.close(io.opaque, reader1), 0);
  EXPECT_EQ(io.close(io.opaque, reader2), 0);
  EXPECT_EQ(io.close(io.opaque, nullptr), -1);
}

TEST(IoCallbacks, DefaultTableModes) {
  ZipIoCallbacks io;
  ZipFillDefaultIoCallbacks(&io);
  std::string path = ::testing::TempDir() + "/vxo-default-io.bin";
  void* w = io.open(io.opaque, path.c_str(), ZIP_OPEN_READ | ZIP_OPEN_WRITE | ZIP_OPEN_CREATE);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(io.write(io.opaque, w, "abcdef", 6), 6u);
  EXPECT_EQ(io.close(io.opaque, w), 0);
  // ZIP_OPEN_EXISTING must keep the contents, unlike the create mode above. A truncated file would
  // lose "ab" and "ef" from the final comparison.
  void* rw = io.open(io.opaque, path.c_str(), ZIP_OPEN_READ | ZIP_OPEN_WRITE | ZIP_OPEN_EXISTING);
  ASSERT_NE(rw, nullptr);
  EXPECT_EQ(io.seek(io.opaque, rw, 2, ZIP_SEEK_SET), 0);
  EXPECT_EQ(io.write(io.opaque, rw, "XY", 2), 2u);
  // The write ended at offset 4, so one step back gives 3.
  EXPECT_EQ(io.seek(io.opaque, rw, -1, ZIP_SEEK_CUR), 0);
  EXPECT_EQ(io.tell(io.opaque, rw), 3);
  EXPECT_EQ(io.seek(io.opaque, rw, 0, 9), -1);
  EXPECT_EQ(io.close(io.opaque, rw), 0);
  void* r = io.open(io.opaque, path.c_str(), ZIP_OPEN_READ | ZIP_OPEN_EXISTING);
  ASSERT_NE(r, nullptr);
  // Zero-filled, because the read delivers six bytes without a terminator and EXPECT_STREQ needs
  // one.
  char buf[16] = {};
  EXPECT_EQ(io.read(io.opaque, r, buf, sizeof buf), 6u);
  EXPECT_STREQ(buf, "abXYef");
  // The read asked for 16 bytes and met the end of the file after six, which must not count as an
  // error.
  EXPECT_EQ(io.error(io.opaque, r), 0);
  EXPECT_EQ(io.close(io.opaque, r), 0);
  std::remove(path.c_str());
}

}  // namespace
