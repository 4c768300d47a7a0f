// TVXOUnZip: the extraction component on top of the archive reader. It takes
// an archive from a file or from a module resource (written to a temporary
// file first), chooses the record signature set, lists the entries as text
// rows and extracts every entry into a folder.
//
// Failures are reported through return values and, when FShowMessage is
// true, through error message boxes (caption "错误"). Nothing throws.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win/resource/resource.h"
#include "unzip/unzip.h"

namespace VXOLIB {

// Progress of an extraction: (entry count, 0, "") when it starts, then
// (-1, -1, output file name) after each file entry whose extraction was tried.
using TUnZipProgressEvent = std::function<void(std::int32_t total, std::int32_t position, const std::string& fileName)>;

class TVXOUnZip {
 public:
  // Sets the process-wide ZipPrivateSignatures to 0 (standard set).
  TVXOUnZip();
  // Closes the archive and deletes the temporary file; never throws.
  ~TVXOUnZip();
  TVXOUnZip(const TVXOUnZip&) = delete;
  TVXOUnZip& operator=(const TVXOUnZip&) = delete;

  // 0 standard, 1 private record signatures (process-wide). Any other value
  // shows "标志只能为0或者1。" whatever FShowMessage says, and changes nothing.
  void SetZipFlag(std::int32_t flag);
  // Stores the archive's file name; a new name clears both lists. An archive
  // already open stays the one in use.
  void SetZipFile(const std::string& fileName);
  // Writes the resource `name` of `type` of `module` to a new temporary file
  // ("^_^" prefix, in the user's private temporary folder), selects `flag`'s
  // signature set, and opens and lists it. A missing resource leaves the
  // archive name empty.
  void LoadZipFromResource(HMODULE module, const std::string& name, std::int32_t flag, const char* type);
  // True when the archive is open and on its first entry (opened on first use
  // through the platform I/O table).
  bool OpenZip();
  // Fills the listing rows and sizes from `handle`'s current entry on;
  // always 0 (failures are in FResult and shown by ShowError).
  std::int32_t ListZip(ZipHandle* handle);
  // The listing rows as comma text; empty without an archive name, or when
  // the archive was already open before the first call.
  std::string GetFileList();
  // Extracts `handle`'s current entry below the current directory: 0 when the
  // caller may go on (also for a skipped entry), otherwise the failure code.
  std::int32_t ExtractSingleFileToFile(ZipHandle* handle);
  // Extracts every entry into `folder` (created one level deep if missing):
  // true when every entry went through. While it runs the process's current
  // directory is `folder`; afterwards it is "/".
  bool VXOUnZipToDir(const std::string& folder);
  // Shows `text` in an error box when FShowMessage is true.
  void ShowError(const std::string& text);
  // Creates `path` and its missing parents (both separators split folders):
  // 1 done, 0 failed.
  std::int32_t MakeDir(const std::string& path);
  // Gives `fileName` the entry's DOS date (high 16 bits) and time, read as
  // local time, as its last-write time; the last-access time stays.
  static void SetFileDate(const std::string& fileName, std::uint32_t dosDateTime);

  void SetPassword(const std::string& password) { FPassword = password; }
  void SetOnProgress(TUnZipProgressEvent handler) { FOnProgress = std::move(handler); }
  // The listing: the header row, then one row per entry; the sizes, one per entry.
  const std::vector<std::string>& FileList() const { return FFileList; }
  const std::vector<std::string>& SizeList() const { return FSizeList; }
  std::int32_t Result() const { return FResult; }
  const std::string& ZipFileName() const { return FZipFileName; }
  const std::string& TempFileName() const { return FTempFileName; }

  // The header row of the listing.
  static const char* const kListHeader;

 private:
  std::int32_t FResult = 0;

 public:
  bool FOverwrite = true;
  bool FUsePath = true;
  bool FShowMessage = false;

 private:
  ZipHandle* FZipHandle = nullptr;
  std::string FPassword;
  std::string FZipFileName;
  std::string FTempFileName;
  std::vector<std::string> FFileList;
  TUnZipProgressEvent FOnProgress;
  std::vector<std::string> FSizeList;
};

// One listing row for an entry (the name as stored, cut at 255 bytes).
std::string FormatListRow(const char* name, const ZipFileInfo& info);
// Rows joined by commas; a row with a space, comma or double quote is put in
// double quotes with inner quotes doubled.
std::string CommaText(const std::vector<std::string>& rows);

}  // namespace VXOLIB
