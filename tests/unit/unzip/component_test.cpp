// TVXOUnZip: listing rows, extraction rules, error texts, the resource path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/files.h"
#include "support/recording_msgbox.h"
#include "unzip/VXOUnZip.h"

using VXOLIB::TVXOUnZip;

using vxo::testing::ReadText;

namespace {

// A moment of the local clock, as the archive's dates are read.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  // tm counts years from 1900 and months from 0, so May 2010 is stored as 110 and 4.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // -1 leaves it to mktime to decide whether daylight saving applies on that date; a fixed 0 could
  // put summer dates an hour off.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

std::string Fixture(const std::string& name) { return std::string(VXO_UNZIP_FIXTURES) + "/" + name; }

bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling link counts as existing. Any failure of the call
  // reads as "not there".
  return ::lstat(path.c_str(), &st) == 0;
}

std::string Cwd() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? buf : "";
}

std::vector<std::string> Texts(const vxo::testing::RecordingMessageBox& boxes) {
  std::vector<std::string> texts;
  for (const auto& b : boxes.boxes) texts.push_back(b.text);
  return texts;
}

// Each test gets a fresh folder and gets its current directory back.
class Component : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the test body runs, because a run of VXOUnZipToDir leaves the process in "/".
    cwd_ = Cwd();
    std::string base = ::testing::TempDir();
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // The base has lost its trailing slashes by now, so paths built from dir_ hold no double slash
    // and can be compared as text with Cwd() and the message texts.
    std::string pattern = base + "/vxo-unzip-XXXXXX";
    // mkdtemp writes the real name over the X's, so pattern holds the folder's path afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Only the name is set here. Tests that need the folder to exist beforehand make it
    // themselves.
    target_ = dir_ + "/out";
  }
  void TearDown() override {
    // Leaves the temporary folder before it is deleted. A failed ASSERT returns from TearDown, so
    // the steps below would not run.
    ASSERT_EQ(::chdir(cwd_.c_str()), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The switch is a global that SetZipFlag(1) turns on; without the reset it would carry over
    // into the next test.
    ZipPrivateSignatures = 0;
  }
  std::string Out(const std::string& rel) const { return target_ + "/" + rel; }

  std::string cwd_;
  std::string dir_;
  std::string target_;
  vxo::testing::RecordingMessageBox boxes_;
};

// --- listing ----------------------------------------------------------------

TEST_F(Component, ListingRowOfTheBundlesMainPage) {
  TVXOUnZip z;
  // The flag has to be chosen before the archive is opened: with the standard signatures a private
  // archive fails to open, as ArchiveThatCannotBeOpened shows.
  z.SetZipFlag(1);
  z.SetZipFile(Fixture("listing_example.vxo"));
  std::string text = z.GetFileList();
  ASSERT_EQ(z.FileList().size(), 2u);
  EXPECT_EQ(z.FileList()[0], "文件名|原大小|压缩后大小|方法|压缩比率|日期|时间|CRC-32");
  // The ratio is compressed size over original size: 5280 * 100 / 17030 gives 31.
  EXPECT_EQ(z.FileList()[1], "mainindex.html|  17030|   5280|Defl:N | 31%|05-24-10|15:44|77c4882f");
  EXPECT_EQ(z.SizeList(), std::vector<std::string>{"17030"});
  // The returned text is the list in comma-text form. The row is quoted because it contains
  // spaces; the header has none and stays bare.
  EXPECT_EQ(text, std::string(TVXOUnZip::kListHeader) +
                      ",\"mainindex.html|  17030|   5280|Defl:N | 31%|05-24-10|15:44|77c4882f\"");
  // Once open, the list is not made again.
  EXPECT_EQ(z.GetFileList(), text);
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST(ListRow, MethodTextsMarksAndRatio) {
  struct Case {
    std::uint32_t method, flag, compressed, uncompressed;
    const char* expected;
  };
  // Bits 1 and 2 of the flag choose the letter after "Defl:": 0 gives N, 2 gives X, 4 and 6 both
  // give F. Bit 0 adds the star, so 6 | 1 lists as "Defl:F*". An original size of 0 gives 0%
  // rather than a division by zero. In the last row the wrapped product divided by 100,000,000
  // leaves 7 where the true ratio is 50.
  const Case cases[] = {
      {0, 0, 10, 10, "n|     10|     10|Stored |100%|05-24-10|15:44|0000abcd"},
      {8, 2, 50, 100, "n|    100|     50|Defl:X | 50%|05-24-10|15:44|0000abcd"},
      {8, 4, 50, 100, "n|    100|     50|Defl:F | 50%|05-24-10|15:44|0000abcd"},
      {8, 6 | 1, 50, 100, "n|    100|     50|Defl:F*| 50%|05-24-10|15:44|0000abcd"},
      {12, 0, 300, 100, "n|    100|    300|Unkn.  |300%|05-24-10|15:44|0000abcd"},
      {8, 0, 7, 0, "n|      0|      7|Defl:N |  0%|05-24-10|15:44|0000abcd"},
      // 32-bit arithmetic: 50,000,000 * 100 wraps to 705,032,704.
      {8, 0, 50000000, 100000000, "n|100000000|50000000|Defl:N |  7%|05-24-10|15:44|0000abcd"},
  };
  for (const Case& c : cases) {
    ZipFileInfo info;
    info.method = c.method;
    info.flag = c.flag;
    info.compressedSize = c.compressed;
    info.uncompressedSize = c.uncompressed;
    // Fewer than eight hex digits, so the row must pad it to 0000abcd.
    info.crc = 0xabcd;
    // The date sits in the high 16 bits as year since 1980, month and day; the time sits in the
    // low 16 as hour, minute and seconds. Here the year field is 30 and the seconds are left at 0,
    // since the row does not show them.
    info.dosDate = ((((2010 - 1980) << 9) | (5 << 5) | 24) << 16) | (15 << 11) | (44 << 5);
    info.date = ZipDosDateToDate(info.dosDate);
    EXPECT_EQ(VXOLIB::FormatListRow("n", info), c.expected);
  }
}

TEST(ListRow, CommaTextQuotesOnlyWhatNeedsIt) {
  // A bar alone needs no quotes; a space, a comma or a quote does, and an inner quote is doubled.
  // The empty last item shows only as the trailing comma.
  EXPECT_EQ(VXOLIB::CommaText({"a|b", "c d", "e,f", "g\"h", ""}), "a|b,\"c d\",\"e,f\",\"g\"\"h\",");
}

TEST_F(Component, ListingStopsAtABadRecord) {
  TVXOUnZip z;
  z.FShowMessage = true;
  z.SetZipFlag(1);
  z.SetZipFile(Fixture("count65535.vxo"));
  z.GetFileList();
  // The header and the three rows read before the bad record are kept. SizeList has no header
  // item, so it is one shorter.
  EXPECT_EQ(z.FileList().size(), 4u);
  EXPECT_EQ(z.SizeList().size(), 3u);
  EXPECT_EQ(Texts(boxes_), std::vector<std::string>{"unzGoToNextFile发生错误：-103！"});
  // The error stays readable after the call, which is how a caller can tell a partial listing from
  // a full one.
  EXPECT_EQ(z.Result(), ZIP_BAD_ARCHIVE);
}

TEST_F(Component, LongNamesAreListedCutTo255Bytes) {
  TVXOUnZip z;
  z.SetZipFlag(1);
  z.SetZipFile(Fixture("longnames.vxo"));
  z.GetFileList();
  ASSERT_EQ(z.FileList().size(), 4u);
  // The name is the row's first field, so the position of the first bar is the length of the
  // listed name.
  EXPECT_EQ(z.FileList()[1].find('|'), 255u);
  EXPECT_EQ(z.FileList()[2].find('|'), 255u);
  EXPECT_EQ(z.FileList()[3].substr(0, 101), std::string(100, 'd') + "/");
  EXPECT_EQ(z.FileList()[3].find('|'), 255u);
}

// --- extraction -------------------------------------------------------------

TEST_F(Component, ExtractsTheBundleLayoutWithDatesAndProgress) {
  TVXOUnZip z;
  z.SetZipFlag(1);
  z.SetZipFile(Fixture("py_tree.vxo"));
  std::vector<std::tuple<int, int, std::string>> events;
  z.SetOnProgress([&](std::int32_t total, std::int32_t pos, const std::string& name) {
    events.emplace_back(total, pos, name);
  });
  ASSERT_TRUE(z.VXOUnZipToDir(target_));
  // A run that entered its target ends in "/", not in the directory it started from.
  EXPECT_EQ(Cwd(), "/");
  // The order matters: files[i] is compared with events[i + 1], so the array must follow the order
  // of the archive's entries.
  const char* files[] = {"empty.txt",   "fp/1.gif",          "fun.js", "img/big.bin", "mainindex.html",
                         "style/default/bg.png", "style/default/style.css"};
  ASSERT_EQ(events.size(), 8u);
  // The opening event carries the number of entries, position 0 and no name. Each file then sends
  // -1, -1 and its name, which makes 1 + 7 = 8 events.
  EXPECT_EQ(events[0], std::make_tuple(7, 0, std::string()));
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(ReadText(Out(files[i])), ReadText(Fixture(std::string("src/tree/") + files[i]))) << files[i];
    EXPECT_EQ(events[i + 1], std::make_tuple(-1, -1, std::string(files[i])));
  }
  // The entries' date, 24 May 2010 15:44:10, read as local time.
  struct stat st;
  ASSERT_EQ(::stat(Out("style/default/style.css").c_str(), &st), 0);
  // DOS times count seconds in steps of two, so 10 seconds survives the round trip exactly.
  EXPECT_EQ(st.st_mtime, LocalTime(2010, 5, 24, 15, 44, 10));
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(Component, FolderEntriesAreCreatedWithoutEvents) {
  TVXOUnZip z;
  // No SetZipFlag call: a new component starts with the standard signatures, which this archive
  // uses.
  z.SetZipFile(Fixture("izip_tree.zip"));
  int fileEvents = 0;
  z.SetOnProgress([&](std::int32_t total, std::int32_t, const std::string&) {
    // Counts the per-file events only; the opening event has the entry count as its total.
    if (total == -1) fileEvents++;
  });
  ASSERT_TRUE(z.VXOUnZipToDir(target_));
  EXPECT_EQ(fileEvents, 7);
  EXPECT_EQ(ReadText(Out("img/big.bin")), ReadText(Fixture("src/tree/img/big.bin")));
}

TEST_F(Component, JunkPathsAndKeepRules) {
  {
    // Each block destroys its component before the next is built. Construction resets the
    // signature switch, so every block has to set the flag again.
    TVXOUnZip z;
    z.SetZipFlag(1);
    z.SetZipFile(Fixture("folders.vxo"));
    // Without paths, x/1.gif and z/1.gif both end up as 1.gif, which makes the two entries
    // collide.
    z.FUsePath = false;
    ASSERT_TRUE(z.VXOUnZipToDir(target_));
    EXPECT_EQ(ReadText(Out("1.gif")), "second") << "the later entry overwrites";
    EXPECT_FALSE(Exists(Out("x"))) << "no folders without paths";
  }
  // The file must be gone before the next run: with FOverwrite false the "second" left here would
  // be kept and neither entry written.
  ASSERT_EQ(::unlink(Out("1.gif").c_str()), 0);
  {
    TVXOUnZip z;
    z.SetZipFlag(1);
    z.SetZipFile(Fixture("folders.vxo"));
    z.FUsePath = false;
    z.FOverwrite = false;
    ASSERT_TRUE(z.VXOUnZipToDir(target_));
    EXPECT_EQ(ReadText(Out("1.gif")), "first") << "the later entry is skipped";
  }
  {
    TVXOUnZip z;
    z.SetZipFlag(1);
    z.SetZipFile(Fixture("folders.vxo"));
    int events = 0;
    // The comparison adds 1 for a file event and 0 for the opening one.
    z.SetOnProgress([&](std::int32_t total, std::int32_t, const std::string&) { events += total == -1; });
    ASSERT_TRUE(z.VXOUnZipToDir(target_));
    EXPECT_TRUE(Exists(Out("x/y")));
    EXPECT_EQ(ReadText(Out("x/1.gif")), "first");
    EXPECT_EQ(ReadText(Out("z/1.gif")), "second");
    EXPECT_EQ(events, 2);
  }
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(Component, KeepSkipsExistingFilesSilently) {
  ASSERT_EQ(::mkdir(target_.c_str(), 0700), 0);
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // extraction starts.
  std::ofstream(Out("second.txt")) << "mine";
  TVXOUnZip z;
  z.FShowMessage = true;
  z.FOverwrite = false;
  z.SetZipFlag(1);
  z.SetZipFile(Fixture("small.vxo"));
  std::vector<std::string> named;
  z.SetOnProgress([&](std::int32_t total, std::int32_t, const std::string& n) {
    if (total == -1) named.push_back(n);
  });
  // A skipped file is not a failure, so the run still returns true.
  EXPECT_TRUE(z.VXOUnZipToDir(target_));
  EXPECT_EQ(ReadText(Out("second.txt")), "mine");
  EXPECT_EQ(ReadText(Out("third.txt")), "3\n");
  // A file that is kept sends no event, unlike one whose output could not be created, which is
  // still counted.
  EXPECT_EQ(named, (std::vector<std::string>{"first.txt", "third.txt"}));
  EXPECT_TRUE(boxes_.boxes.empty());
}

// One damaged archive, the single text it must show, and whether middle.txt gets all of its 40000
// bytes before the failure.
struct DamageCase {
  const char* archive;
  const char* message;
  bool middleComplete;
};

TEST_F(Component, DamagedEntryEndsTheRun) {
  // A decompression error stops the entry partway, so its file is short. The CRC verdict arrives
  // only when the entry is closed, after all bytes were written, so that file has its full size.
  const DamageCase cases[] = {
      {"zlib_error.vxo", "unzReadCurrentFile发生错误：-3！", false},
      {"crc_error.vxo", "unzCloseCurrentFile发生错误：-105", true},
  };
  for (const DamageCase& c : cases) {
    // The cases share one target folder; a last.txt or middle.txt from an earlier case would
    // otherwise distort the checks.
    std::string cmd = "rm -rf '" + target_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    boxes_.boxes.clear();
    TVXOUnZip z;
    z.FShowMessage = true;
    z.SetZipFlag(1);
    z.SetZipFile(Fixture(c.archive));
    EXPECT_FALSE(z.VXOUnZipToDir(target_)) << c.archive;
    EXPECT_EQ(Cwd(), "/");
    EXPECT_EQ(ReadText(Out("first.txt")), "first entry\n");
    ASSERT_TRUE(Exists(Out("middle.txt"))) << "the failing entry's file stays";
    // Compares two truth values: the size must be 40000 exactly when the case says so.
    EXPECT_EQ(ReadText(Out("middle.txt")).size() == 40000, c.middleComplete) << c.archive;
    EXPECT_FALSE(Exists(Out("last.txt"))) << c.archive;
    EXPECT_EQ(Texts(boxes_), std::vector<std::string>{c.message});
  }
}

TEST_F(Component, ShortStoredEntryIsNotReportedComplete) {
  TVXOUnZip z;
  z.FShowMessage = true;
  z.SetZipFlag(1);
  z.SetZipFile(Fixture("short_stored.vxo"));
  EXPECT_FALSE(z.VXOUnZipToDir(target_));
  // Data that ends before the entry's stated size must show up as a read error and fail the run,
  // not pass as a shorter file.
  EXPECT_EQ(Texts(boxes_), std::vector<std::string>{"unzReadCurrentFile发生错误：-103！"});
}

TEST_F(Component, Passwords) {
  {
    TVXOUnZip z;
    z.SetZipFlag(1);
    z.SetZipFile(Fixture("encrypted.vxo"));
    z.SetPassword("secret");
    ASSERT_TRUE(z.VXOUnZipToDir(target_));
    EXPECT_EQ(ReadText(Out("mainindex.html")), ReadText(Fixture("src/tree/mainindex.html")));
    EXPECT_EQ(ReadText(Out("empty.txt")), "");
  }
  // A wrong password and an empty one must both fail the run, unlike an entry that cannot be
  // opened, which is merely skipped.
  for (const char* password : {"wrong", ""}) {
    TVXOUnZip z;
    z.SetZipFlag(1);
    z.SetZipFile(Fixture("encrypted.vxo"));
    z.SetPassword(password);
    // A separate folder keeps these runs away from the files extracted above.
    EXPECT_FALSE(z.VXOUnZipToDir(dir_ + "/other")) << "password '" << password << "'";
  }
}

TEST_F(Component, EntryThatCannotBeOpenedIsSkipped) {
  TVXOUnZip z;
  z.FShowMessage = true;
  z.SetZipFlag(1);
  z.SetZipFile(Fixture("method12.vxo"));
  EXPECT_TRUE(z.VXOUnZipToDir(target_));
  // The text speaks of a wrong password although none was set: it is what the component shows when
  // an entry fails to open.
  EXPECT_EQ(Texts(boxes_), std::vector<std::string>{"密码不对！"});
  EXPECT_FALSE(Exists(Out("bz.txt")));
  EXPECT_EQ(ReadText(Out("third.txt")), "3\n");
}

TEST_F(Component, OutputThatCannotBeCreatedIsSkipped) {
  ASSERT_EQ(::mkdir(target_.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(Out("second.txt").c_str(), 0700), 0);  // a folder where the file goes
  TVXOUnZip z;
  z.FShowMessage = true;
  z.SetZipFlag(1);
  z.SetZipFile(Fixture("small.vxo"));
  int events = 0;
  z.SetOnProgress([&](std::int32_t total, std::int32_t, const std::string&) { events += total == -1; });
  EXPECT_TRUE(z.VXOUnZipToDir(target_));
  // The part after the bar names the method that reports the error.
  EXPECT_EQ(Texts(boxes_), std::vector<std::string>{"无法打开文件second.txt！|ExtractSingleFileToFile"});
  EXPECT_EQ(events, 3) << "the attempt still counts";
  EXPECT_EQ(ReadText(Out("third.txt")), "3\n");
}

TEST_F(Component, HostileNamesAreRefusedAndNothingIsWritten) {
  // Each archive is paired with the text for its refused name. The doubled backslashes are single
  // ones in the stored name.
  const std::pair<const char*, const char*> cases[] = {
      {"hostile_dotdot.vxo", "非法的文件名：../evil.txt！"},
      {"hostile_dotdot_bs.vxo", "非法的文件名：a\\..\\..\\evil.txt！"},
      {"hostile_abs.vxo", "非法的文件名：/tmp/velmora-unzip-test-evil.txt！"},
      {"hostile_abs_bs.vxo", "非法的文件名：\\tmp\\velmora-unzip-test-evil.txt！"},
      {"hostile_dir.vxo", "非法的文件名：../evil-folder/！"},
  };
  ::unlink("/tmp/velmora-unzip-test-evil.txt");
  for (const auto& [archive, message] : cases) {
    // Dropping the folders does not lift the refusal: the same text, with the full stored name, is
    // expected in both modes.
    for (bool usePath : {true, false}) {
      boxes_.boxes.clear();
      std::string cmd = "rm -rf '" + target_ + "'";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
      TVXOUnZip z;
      z.FShowMessage = true;
      z.FUsePath = usePath;
      z.SetZipFlag(1);
      z.SetZipFile(Fixture(archive));
      EXPECT_FALSE(z.VXOUnZipToDir(target_)) << archive;
      EXPECT_EQ(Texts(boxes_), std::vector<std::string>{message});
      EXPECT_EQ(ReadText(Out("before.txt")), "before\n");
      EXPECT_FALSE(Exists(Out("after.txt"))) << "the run ends at the refused entry";
      // Where the parent steps would lead: from out, both ../evil.txt and a\..\..\evil.txt resolve
      // to evil.txt in dir_.
      EXPECT_FALSE(Exists(dir_ + "/evil.txt")) << archive;
      EXPECT_FALSE(Exists(dir_ + "/evil-folder")) << archive;
      // Where the file would land if the folders were dropped and the entry extracted after all.
      EXPECT_FALSE(Exists(Out("evil.txt"))) << archive;
      EXPECT_FALSE(Exists("/tmp/velmora-unzip-test-evil.txt")) << archive;
    }
  }
}

TEST_F(Component, NamesOf256BytesOrMoreAreRefused) {
  TVXOUnZip z;
  z.FShowMessage = true;
  z.SetZipFlag(1);
  z.SetZipFile(Fixture("longnames.vxo"));
  EXPECT_FALSE(z.VXOUnZipToDir(target_));
  // 251 + 4 = 255 bytes, the longest name that is still extracted.
  EXPECT_EQ(ReadText(Out(std::string(251, 'n') + ".txt")), "255");
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  // The reported name is itself cut to 255 bytes, 252 + 3, so the extension loses its last letter.
  EXPECT_EQ(boxes_.boxes[0].text, "文件名太长：" + std::string(252, 'm') + ".tx！");
  EXPECT_EQ(boxes_.boxes[0].caption, "错误");
  EXPECT_EQ(boxes_.boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONERROR));
}

TEST_F(Component, EntryCount65535EndsAtTheBadRecord) {
  TVXOUnZip z;
  z.FShowMessage = true;
  z.SetZipFlag(1);
  z.SetZipFile(Fixture("count65535.vxo"));
  EXPECT_FALSE(z.VXOUnZipToDir(target_));
  EXPECT_EQ(ReadText(Out("third.txt")), "3\n");
  // The extraction's text has no closing exclamation mark, unlike the listing's text for the same
  // error.
  EXPECT_EQ(Texts(boxes_).back(), "unzGoToNextFile发生错误：-103");
}

TEST_F(Component, TargetFolderThatCannotBeMadeOrEnteredFailsTheRun) {
  // Starting in dir_ makes it visible if a failed run moved the process or wrote into the current
  // directory.
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  std::ofstream(dir_ + "/plainfile") << "x";
  // The first target fails when it is made, because VXOUnZipToDir does not create missing parents
  // as MakeDir does. The second exists as a plain file, so it fails only when it is entered.
  const std::pair<std::string, std::string> cases[] = {
      {dir_ + "/missing/parent/out", "无法建立目录：" + dir_ + "/missing/parent/out！"},
      {dir_ + "/plainfile", "无法进入目录：" + dir_ + "/plainfile！"},
  };
  for (const auto& [target, message] : cases) {
    boxes_.boxes.clear();
    TVXOUnZip z;
    z.FShowMessage = true;
    z.SetZipFlag(1);
    z.SetZipFile(Fixture("small.vxo"));
    EXPECT_FALSE(z.VXOUnZipToDir(target));
    EXPECT_EQ(Texts(boxes_), std::vector<std::string>{message});
    // When the target cannot be entered the directory stays as it was; only a run that got inside
    // ends in "/".
    EXPECT_EQ(Cwd(), dir_);
    EXPECT_FALSE(Exists(dir_ + "/first.txt")) << "nothing lands in the current directory";
  }
}

TEST_F(Component, ArchiveThatCannotBeOpened) {
  {
    TVXOUnZip z;
    z.FShowMessage = true;
    EXPECT_FALSE(z.VXOUnZipToDir(target_)) << "no archive name";
    EXPECT_EQ(z.GetFileList(), "");
    // With no archive name both calls fail without a box, even though FShowMessage is true.
    EXPECT_TRUE(boxes_.boxes.empty());
  }
  TVXOUnZip z;
  z.FShowMessage = true;
  z.SetZipFile(Fixture("small.vxo"));  // private archive, standard set selected
  EXPECT_FALSE(z.VXOUnZipToDir(target_));
  std::string name = Fixture("small.vxo");
  // One failure gives two boxes, first from OpenZip and then from the method that called it.
  EXPECT_EQ(Texts(boxes_), (std::vector<std::string>{"无法打开：" + name + "|OpenZip。",
                                                      "无法打开：" + name + "|VXOUnZipToDir。"}));
  // The archive is opened before the target folder is made, so a failed open leaves no empty
  // folder behind.
  EXPECT_FALSE(Exists(target_));
}

TEST_F(Component, SignatureFlag) {
  // Set beforehand so that the reset done by the constructor can be seen.
  ZipPrivateSignatures = 1;
  TVXOUnZip z;
  EXPECT_EQ(ZipPrivateSignatures, 0) << "construction resets the switch";
  z.SetZipFlag(1);
  EXPECT_EQ(ZipPrivateSignatures, 1);
  // The box expected below proves something only if FShowMessage is false, hence ASSERT.
  ASSERT_FALSE(z.FShowMessage);
  z.SetZipFlag(2);
  EXPECT_EQ(ZipPrivateSignatures, 1) << "unchanged";
  ASSERT_EQ(boxes_.boxes.size(), 1u) << "shown even with FShowMessage false";
  EXPECT_EQ(boxes_.boxes[0].text, "标志只能为0或者1。");
  EXPECT_EQ(boxes_.boxes[0].caption, "错误");
}

TEST_F(Component, ErrorsStayQuietUnlessAsked) {
  TVXOUnZip z;
  z.SetZipFlag(1);
  z.SetZipFile(Fixture("zlib_error.vxo"));
  EXPECT_FALSE(z.VXOUnZipToDir(target_));
  EXPECT_TRUE(boxes_.boxes.empty());
}

// --- the archive carried as a resource --------------------------------------

TEST_F(Component, ArchiveFromTheProgramsResource) {
  // Declared outside the block so that the path outlives the component whose destructor is being
  // checked.
  std::string temp;
  {
    TVXOUnZip z;
    z.LoadZipFromResource(nullptr, "DEFAULTRES", 1, RT_RCDATA);
    temp = z.TempFileName();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(z.ZipFileName(), temp);
    EXPECT_EQ(temp.substr(temp.find_last_of('/') + 1, 3), "^_^");
    struct stat st;
    ASSERT_EQ(::stat(temp.c_str(), &st), 0);
    // 077 masks the permission bits of the group and of others.
    EXPECT_EQ(st.st_mode & 077, 0u) << "the temporary file is private";
    EXPECT_EQ(ReadText(temp), ReadText(Fixture("small.vxo")));
    // The header and three rows. These bytes need the private signatures and no SetZipFlag call
    // came before, so loading the resource also selects the set.
    EXPECT_EQ(z.FileList().size(), 4u) << "opened and listed";
    ASSERT_TRUE(z.VXOUnZipToDir(target_));
    EXPECT_EQ(ReadText(Out("third.txt")), "3\n");
  }
  EXPECT_FALSE(Exists(temp)) << "the destructor deletes the temporary file";
}

TEST_F(Component, MissingOrBrokenResource) {
  std::string temp;
  {
    TVXOUnZip z;
    z.FShowMessage = true;
    z.LoadZipFromResource(nullptr, "NOSUCHRES", 1, RT_RCDATA);
    temp = z.TempFileName();
    EXPECT_TRUE(Exists(temp)) << "the empty temporary file is made first";
    // With the resource missing, the archive name stays empty, so extraction fails quietly, as it
    // does when no name was ever given.
    EXPECT_EQ(z.ZipFileName(), "");
    EXPECT_FALSE(z.VXOUnZipToDir(target_));
    EXPECT_TRUE(boxes_.boxes.empty());
  }
  EXPECT_FALSE(Exists(temp));
  {
    TVXOUnZip z;
    z.LoadZipFromResource(nullptr, "NOTANARCHIVE", 1, RT_RCDATA);
    temp = z.TempFileName();
    // The name is set although the bytes are no archive; the failure surfaces in the extraction.
    EXPECT_EQ(z.ZipFileName(), temp);
    EXPECT_FALSE(z.VXOUnZipToDir(target_));
  }
  EXPECT_FALSE(Exists(temp));
  EXPECT_FALSE(Exists(target_));
}

// --- helpers ----------------------------------------------------------------

TEST_F(Component, MakeDirCreatesParentsWithBothSeparators) {
  // The relative names below are resolved from here, so the folders land inside the temporary one.
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  TVXOUnZip z;
  z.FShowMessage = true;
  // 1 means the whole path exists afterwards and 0 means failure; an empty path counts as failure
  // but shows no box.
  EXPECT_EQ(z.MakeDir(""), 0);
  EXPECT_EQ(z.MakeDir("a\\b/c"), 1);
  EXPECT_TRUE(Exists(dir_ + "/a/b/c"));
  EXPECT_EQ(z.MakeDir("a/b/c/"), 1) << "existing folders are fine";
  EXPECT_EQ(z.MakeDir(dir_ + "/abs/d/"), 1);
  EXPECT_TRUE(Exists(dir_ + "/abs/d"));
  EXPECT_TRUE(boxes_.boxes.empty());
  // A prefix whose parent does not exist (a dangling link) fails the call.
  ASSERT_EQ(::symlink("nowhere", (dir_ + "/dangling").c_str()), 0);
  EXPECT_EQ(z.MakeDir("dangling/x/y"), 0);
  // The text names the prefix that could not be made, not the whole path asked for.
  EXPECT_EQ(Texts(boxes_), std::vector<std::string>{"无法建立目录：dangling/x！"});
}

TEST_F(Component, SetFileDateSetsLastWriteAndKeepsAccess) {
  std::string file = dir_ + "/dated";
  std::ofstream(file) << "x";
  // Access time first, then modification time. Both get the same old value, so a change to either
  // one shows.
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  // 1 January 2001 12:30:58 local time.
  std::uint32_t dos = ((((2001 - 1980) << 9) | (1 << 5) | 1) << 16) | (12 << 11) | (30 << 5) | 29;
  TVXOUnZip::SetFileDate(file, dos);
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, LocalTime(2001, 1, 1, 12, 30, 58));
  EXPECT_EQ(st.st_atime, 1000000000);
  // A missing file must simply be passed over; the call returns nothing to check.
  TVXOUnZip::SetFileDate(dir_ + "/absent", dos);  // failures are not examined
}

}  // namespace
