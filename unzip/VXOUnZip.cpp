#include "unzip/VXOUnZip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>

#include "platform/win/msgbox.h"
#include "platform/win/system.h"

namespace VXOLIB {
namespace {

constexpr std::uint32_t kNameBufferSize = 256;
constexpr std::size_t kCopyBufferSize = 8192;
constexpr const char* kErrorCaption = "错误";

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return out;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string WithSlashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// Entries are written below the target folder only: a name that is absolute
// or has a ".." component (with either separator) is refused.
bool IsSafeEntryName(const std::string& name) {
  if (!name.empty() && IsSeparator(name[0])) return false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || IsSeparator(name[i])) {
      if (name.compare(start, i - start, "..") == 0 && i - start == 2) return false;
      start = i + 1;
    }
  }
  return true;
}

}  // namespace

const char* const TVXOUnZip::kListHeader = "文件名|原大小|压缩后大小|方法|压缩比率|日期|时间|CRC-32";

std::string FormatListRow(const char* name, const ZipFileInfo& info) {
  const char* method = "Unkn. ";
  if (info.method == 0) {
    method = "Stored";
  } else if (info.method == 8) {
    switch ((info.flag >> 1) & 3) {
      case 0: method = "Defl:N"; break;
      case 1: method = "Defl:X"; break;
      default: method = "Defl:F"; break;
    }
  }
  // The ratio is computed in unsigned 32-bit arithmetic, as the listing
  // always did: a compressed size above 42,949,672 bytes wraps.
  std::uint32_t ratio = 0;
  if (info.uncompressedSize != 0) ratio = (info.compressedSize * 100u) / info.uncompressedSize;
  return Format("%.255s|%7lu|%7lu|%6s%c|%3lu%%|%2.2lu-%2.2lu-%2.2lu|%2.2lu:%2.2lu|%8.8lx", name,
                static_cast<unsigned long>(info.uncompressedSize), static_cast<unsigned long>(info.compressedSize),
                method, (info.flag & 1) ? '*' : ' ', static_cast<unsigned long>(ratio),
                static_cast<unsigned long>(static_cast<std::uint32_t>(info.date.mon + 1)),
                static_cast<unsigned long>(info.date.mday), static_cast<unsigned long>(info.date.year % 100),
                static_cast<unsigned long>(info.date.hour), static_cast<unsigned long>(info.date.min),
                static_cast<unsigned long>(info.crc));
}

std::string CommaText(const std::vector<std::string>& rows) {
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& row = rows[i];
    if (row.find_first_of(" ,\"") == std::string::npos) {
      out += row;
      continue;
    }
    out += '"';
    for (char c : row) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

TVXOUnZip::TVXOUnZip() { ZipPrivateSignatures = 0; }

TVXOUnZip::~TVXOUnZip() {
  try {
    FFileList.clear();
    FSizeList.clear();
    if (FZipHandle) {
      if (unzCloseArchive(FZipHandle) != ZIP_OK) ShowError("关闭ZIP文件句柄出错！");
      FZipHandle = nullptr;
    }
    if (!FTempFileName.empty()) ::unlink(FTempFileName.c_str());
  } catch (...) {
  }
}

void TVXOUnZip::SetZipFlag(std::int32_t flag) {
  if (flag == 0 || flag == 1) {
    ZipPrivateSignatures = flag;
    return;
  }
  MessageBox(nullptr, "标志只能为0或者1。", kErrorCaption, MB_OK | MB_ICONERROR);
}

void TVXOUnZip::SetZipFile(const std::string& fileName) {
  if (fileName == FZipFileName) return;
  FFileList.clear();
  FSizeList.clear();
  FZipFileName = fileName;
}

void TVXOUnZip::LoadZipFromResource(HMODULE module, const std::string& name, std::int32_t flag, const char* type) {
  // The user's private temporary folder; the system makes the new, empty,
  // uniquely numbered file (mode 0600).
  char folder[260];
  DWORD length = GetTempPath(sizeof folder, folder);
  if (length > 0 && length < sizeof folder) {
    std::vector<char> tempName(4096);
    if (GetTempFileName(folder, "^_^", 0, tempName.data()) != 0) FTempFileName = tempName.data();
  }
  HRSRC found = FindResource(module, name.c_str(), type);
  if (!found) return;
  HGLOBAL loaded = LoadResource(module, found);
  DWORD size = SizeofResource(module, found);
  const void* data = LockResource(loaded);
  if (!loaded || !data) return;
  if (!FTempFileName.empty()) {
    int fd = ::open(FTempFileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // One write in spirit: the whole resource, continued if the kernel
      // takes it in parts. A failure is not reported; opening the archive
      // then fails.
      const char* p = static_cast<const char*>(data);
      std::size_t left = size;
      while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
      }
      ::close(fd);
    }
  }
  FreeResource(loaded);
  SetZipFlag(flag);
  SetZipFile(FTempFileName);
  GetFileList();
}

bool TVXOUnZip::OpenZip() {
  if (FZipHandle) {
    unzGoToFirstFile(FZipHandle);
    return true;
  }
  ZipIoCallbacks io;
  ZipFillPlatformIoCallbacks(&io);
  FZipHandle = unzOpenArchive(FZipFileName.c_str(), &io);
  if (FZipHandle) {
    unzGoToFirstFile(FZipHandle);
    return true;
  }
  ShowError(Format("无法打开：%s|OpenZip。", FZipFileName.c_str()));
  return false;
}

std::int32_t TVXOUnZip::ListZip(ZipHandle* handle) {
  FSizeList.clear();
  FFileList.clear();
  ZipGlobalInfo gi;
  FResult = unzGetGlobalInfo(handle, &gi);
  if (FResult != ZIP_OK) {
    ShowError(Format("unzGetGlobalInfo发生错误：%d！", FResult));
    return 0;
  }
  FFileList.emplace_back(kListHeader);
  for (std::uint32_t i = 0; i < gi.entryCount; ++i) {
    // A name of 256 bytes or more fills the buffer without a terminator;
    // the row shows its first 255 bytes.
    char name[kNameBufferSize];
    ZipFileInfo info;
    FResult = unzGetCurrentFileInfo(handle, &info, name, sizeof name, nullptr, 0, nullptr, 0);
    if (FResult != ZIP_OK) {
      ShowError(Format("unzGetCurrentFileInfo发生错误：%d！", FResult));
      break;
    }
    name[kNameBufferSize - 1] = '\0';
    FFileList.push_back(FormatListRow(name, info));
    FSizeList.push_back(std::to_string(info.uncompressedSize));
    if (i + 1 < gi.entryCount) {
      FResult = unzGoToNextFile(handle);
      if (FResult != ZIP_OK) {
        ShowError(Format("unzGoToNextFile发生错误：%d！", FResult));
        break;
      }
    }
  }
  return 0;
}

std::string TVXOUnZip::GetFileList() {
  if (FZipFileName.empty()) return std::string();
  if (!FZipHandle) {
    if (OpenZip()) {
      ListZip(FZipHandle);
      unzGoToFirstFile(FZipHandle);
    }
  }
  return CommaText(FFileList);
}

std::int32_t TVXOUnZip::ExtractSingleFileToFile(ZipHandle* handle) {
  FResult = 0;
  char name[kNameBufferSize];
  ZipFileInfo info;
  FResult = unzGetCurrentFileInfo(handle, &info, name, sizeof name, nullptr, 0, nullptr, 0);
  if (FResult != ZIP_OK) {
    ShowError(Format("unzGetCurrentFileInfo发生错误：%d！", FResult));
    return FResult;
  }
  // A name that does not fit the 256-byte buffer cannot be written under its
  // own name; cutting it could hit another file. It is refused like a
  // damaged record: nothing is written and the run ends.
  if (info.nameLength >= kNameBufferSize) {
    name[kNameBufferSize - 1] = '\0';
    ShowError(Format("文件名太长：%s！", name));
    FResult = ZIP_BAD_ARCHIVE;
    return FResult;
  }
  const std::string stored(name);
  if (!IsSafeEntryName(stored)) {
    ShowError(Format("非法的文件名：%s！", stored.c_str()));
    FResult = ZIP_BAD_ARCHIVE;
    return FResult;
  }

  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopyBufferSize]);
  if (!buffer) {
    ShowError("无法申请到内存！");
    return ZIP_INTERNAL_ERROR;
  }

  std::size_t cut = stored.find_last_of("/\\");
  const std::string namePart = cut == std::string::npos ? stored : stored.substr(cut + 1);
  if (namePart.empty()) {
    // A folder entry: one level, its failure does not matter.
    if (FUsePath) ::mkdir(WithSlashes(stored).c_str(), 0777);
    return FResult;
  }
  const std::string outName = FUsePath ? WithSlashes(stored) : namePart;

  FResult = unzOpenCurrentFile(handle, nullptr, nullptr, 0, FPassword.empty() ? nullptr : FPassword.c_str());
  if (FResult != ZIP_OK) {
    ShowError("密码不对！");
    unzCloseCurrentFile(handle);
    return 0;
  }

  struct stat st;
  if (!FOverwrite && ::stat(outName.c_str(), &st) == 0) {
    unzCloseCurrentFile(handle);
    return 0;
  }

  FILE* out = std::fopen(outName.c_str(), "wbe");
  if (!out && FUsePath && cut != std::string::npos) {
    MakeDir(outName.substr(0, outName.find_last_of('/')));
    out = std::fopen(outName.c_str(), "wbe");
  }
  if (!out) {
    ShowError(Format("无法打开文件%s！|ExtractSingleFileToFile", outName.c_str()));
  } else {
    // A larger stream buffer saves system calls; the copy buffer stays 8 KiB.
    std::setvbuf(out, nullptr, _IOFBF, 1 << 16);
    do {
      FResult = unzReadCurrentFile(handle, buffer.get(), kCopyBufferSize);
      if (FResult < 0) {
        ShowError(Format("unzReadCurrentFile发生错误：%d！", FResult));
        break;
      }
      if (FResult > 0 && std::fwrite(buffer.get(), static_cast<std::size_t>(FResult), 1, out) != 1) {
        ShowError("在写入文件时发生错误！");
        FResult = -1;
        break;
      }
    } while (FResult > 0);
    // Data still in the stream's buffer is written by fclose: a failure
    // there (a full disk) is a failed write, not a complete file.
    if (std::fclose(out) != 0 && FResult == 0) {
      ShowError("在写入文件时发生错误！");
      FResult = -1;
    }
    if (FResult == 0) SetFileDate(outName, info.dosDate);
  }

  if (FResult == 0) {
    FResult = unzCloseCurrentFile(handle);
    if (FResult != ZIP_OK) ShowError(Format("unzCloseCurrentFile发生错误：%d", FResult));
  } else {
    unzCloseCurrentFile(handle);
  }
  if (FOnProgress) FOnProgress(-1, -1, outName);
  return FResult;
}

bool TVXOUnZip::VXOUnZipToDir(const std::string& folder) {
  if (FZipFileName.empty()) return false;
  if (!OpenZip()) {
    ShowError(Format("无法打开：%s|VXOUnZipToDir。", FZipFileName.c_str()));
    return false;
  }
  // The folder must exist and become the current directory before anything
  // is written: output names are relative, and writing them into whatever
  // directory happens to be current is never right.
  const std::string target = WithSlashes(folder);
  if (::mkdir(target.c_str(), 0777) != 0 && errno != EEXIST) {
    ShowError(Format("无法建立目录：%s！", folder.c_str()));
    return false;
  }
  if (::chdir(target.c_str()) != 0) {
    ShowError(Format("无法进入目录：%s！", folder.c_str()));
    return false;
  }
  ZipGlobalInfo gi;
  FResult = unzGetGlobalInfo(FZipHandle, &gi);
  if (FResult != ZIP_OK) {
    ShowError(Format("unzGetGlobalInfo发生错误：%d", FResult));
    return false;
  }
  if (FOnProgress) FOnProgress(static_cast<std::int32_t>(gi.entryCount), 0, std::string());
  bool outcome = true;
  for (std::uint32_t i = 0; i < gi.entryCount; ++i) {
    if (ExtractSingleFileToFile(FZipHandle) != 0) {
      outcome = false;
      break;
    }
    if (i + 1 < gi.entryCount) {
      FResult = unzGoToNextFile(FZipHandle);
      if (FResult != ZIP_OK) {
        ShowError(Format("unzGoToNextFile发生错误：%d", FResult));
        outcome = false;
        break;
      }
    }
  }
  // Leave the target folder, so that nothing holds it (it is deleted at
  // exit); the root stands for the system drive's root.
  if (::chdir("/") != 0) outcome = false;
  return outcome;
}

void TVXOUnZip::ShowError(const std::string& text) {
  // The application's main window would own the box; the component has no
  // window of its own, and an unowned box is modal for the application.
  if (FShowMessage) MessageBox(nullptr, text.c_str(), kErrorCaption, MB_OK | MB_ICONERROR);
}

std::int32_t TVXOUnZip::MakeDir(const std::string& path) {
  if (path.empty()) return 0;
  std::string copy = WithSlashes(path);
  if (copy.size() > 1 && copy.back() == '/') copy.pop_back();
  if (::mkdir(copy.c_str(), 0777) == 0) return 1;
  for (std::size_t i = 1; i <= copy.size(); ++i) {
    if (i < copy.size() && copy[i] != '/') continue;
    std::string prefix = copy.substr(0, i);
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno == ENOENT) {
      ShowError(Format("无法建立目录：%s！", prefix.c_str()));
      return 0;
    }
  }
  return 1;
}

void TVXOUnZip::SetFileDate(const std::string& fileName, std::uint32_t dosDateTime) {
  // Linux files have no creation time that can be set: their birth time
  // stays the moment of extraction. The last-write time takes the entry's
  // date; the last-access time is kept.
  ZipDate d = ZipDosDateToDate(dosDateTime);
  std::tm t{};
  t.tm_year = static_cast<int>(d.year) - 1900;
  t.tm_mon = static_cast<int>(d.mon);
  t.tm_mday = static_cast<int>(d.mday);
  t.tm_hour = static_cast<int>(d.hour);
  t.tm_min = static_cast<int>(d.min);
  t.tm_sec = static_cast<int>(d.sec);
  t.tm_isdst = -1;
  std::time_t when = std::mktime(&t);
  if (when == static_cast<std::time_t>(-1)) return;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = when;
  times[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, fileName.c_str(), times, 0);
}

}  // namespace VXOLIB
