// The Functions unit: settings in the per-user registry and small shell
// helpers used by the program's windows. Texts are UTF-8. Everything runs on
// the UI thread.
#pragma once

#include <functional>
#include <string>

#include "platform/keyring/keyring.h"
#include "platform/win/windef.h"

// Registry access modes of AccessRegistry.
constexpr int REG_MODE_READ = 1;
constexpr int REG_MODE_WRITE = 2;
constexpr int REG_MODE_DELETE = 3;

// Reads (mode 1), writes (mode 2) or deletes (mode 3) one registry value.
//   rootKey    "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"
//              or "HKEY_USERS" in any letter case; any other name does
//              nothing (a read gives `defaultText`).
//   keyPath    "\Software\Vexo\Velmora" or "Software\..."; created only by a
//              write.
//   mode 1     `valueText` receives the value's text, or `defaultText` when
//              the key or value is missing or the text is empty. A value
//              that exists and holds no text throws
//              Exception("Invalid data type for 'NAME'").
//   mode 2     a `valueText` beginning with "DWORD:" (any case) stores the
//              rest as a DWORD (integer with default 0); anything else is
//              stored as text. A refused write throws
//              Exception("Failed to set data for 'NAME'").
//   mode 3     deletes the value NAME and the subkey NAME under the key;
//              either may be missing. Never throws.
// Only HKEY_CURRENT_USER holds anything; writes to the other roots throw.
void AccessRegistry(const std::string& rootKey, const std::string& keyPath,
                    const std::string& valueName, const std::string& defaultText, int mode,
                    std::string& valueText);

// The same for a protected value such as "Password". With a desktop keyring
// (platform/keyring) the text lives there, under the account named by the
// value "UserName" of the same key and the microblog service's address, and
// the value holds only a marker naming that owner; without one it is sealed
// with the user's data protection and stored as REG_BINARY.
//   mode 1  gives the text from the keyring (only to the owner the marker
//           names), or opens a sealed value, or decodes a value stored as
//           Base64 text (the older form); a sealed or Base64 text moves into
//           the keyring when there is one (the value is replaced by the
//           marker only after the keyring confirmed the store), a Base64
//           text is sealed otherwise. `defaultText` when the value is
//           missing, empty or cannot be opened (a keyring out of reach).
//   mode 2  stores the text; a keyring secret of an earlier owner goes.
//   mode 3  deletes the value and subkey, and the keyring secret it names.
// The text never appears in errors, logs or output.
void AccessProtectedRegistry(const std::string& rootKey, const std::string& keyPath,
                             const std::string& valueName, const std::string& defaultText,
                             int mode, std::string& valueText);

// AccessProtectedRegistry with the keyring owner and the label keyring
// managers show given by the caller.
void AccessKeyringProtectedRegistry(const std::string& rootKey, const std::string& keyPath,
                                    const std::string& valueName,
                                    const vxo::platform::keyring::SecretOwner& owner,
                                    const std::string& label, const std::string& defaultText, int mode,
                                    std::string& valueText);

// Field `n` (1-based) of `text` split at `separator`: field 1 runs to the
// first separator, the last to the end ("a|" has the fields "a" and "").
// "" for n < 1, an empty text, or fewer than n fields.
std::string GetDelimitedField(const std::string& text, int n, char separator);

// Integer with default: optional leading blanks, an optional sign, then
// decimal digits, or hexadecimal digits after "$" or "0x". Anything else
// (the empty text, trailing characters) or a number outside the 32-bit
// signed range gives `defaultValue`.
int StrToIntDef(const std::string& text, int defaultValue);

// Puts the file version of the executable or shared object at `path` into
// `text` as "major.minor.release.build". A file without a version record
// leaves `text` as it was. Always true.
bool GetFileVersionText(const std::string& path, std::string& text);

// Removes the folder `path` with everything in it, except entries whose names
// begin with "." (which therefore keep their folder). "/" separates.
// False for a path shorter than 4 or of 260 bytes or more (nothing is
// deleted), when anything could not be deleted (nothing further is deleted
// after the first failure), or when the folder itself could not be removed.
// Symbolic links are removed, never followed.
bool DeleteFolder(const std::string& path);

// Stores DWORD 1 under the browser emulation key for the running
// executable's file name.
void SetBrowserEmulation();

// True when the start-with-system value for the running executable's file
// name holds a text (an enabled autostart entry with a command).
bool IsAutoStartSet();

// True on the systems that offer the drop-shadow window style (see
// vxo::ReportedSystemVersion).
bool CanUseDropShadow();

// Registers (newCode != 0) or withdraws (newCode == 0, oldCode the code
// registered) the system-wide hot key for the main form's window. A code
// is a virtual key in the low byte with 0x2000 Shift, 0x4000 Ctrl and
// 0x8000 Alt; the hot-key identifier is code - 49151. Registering returns
// whether it succeeded; withdrawing returns true.
bool SetGlobalHotKey(int newCode, int oldCode);

namespace vxo {

// ---- the program's settings ----
// The root of every key the program keeps, and its keys.
inline constexpr const char* kRootKey = "HKEY_CURRENT_USER";
inline constexpr const char* kProductKey = "\\Software\\Vexo\\Velmora";
inline constexpr const char* kProxyKey = "\\Software\\Vexo\\Velmora\\Proxy";
// One value per account: its own stocks (mainfrm/Watchlist.h).
inline constexpr const char* kWatchlistKey = "\\Software\\Vexo\\Velmora\\Watchlist";

// What a value holds (all are kept as text) and where: in the hive, or as a
// protected value (AccessProtectedRegistry: the desktop keyring, else
// sealed in the hive).
enum class SettingType { kText, kNumber, kFlag /* "1" on, "0" off */ };
enum class SettingPlace { kHive, kKeyring };

struct Setting {
  const char* key;
  const char* name;
  SettingType type;
  const char* defaultText;  // what a read gives for a missing or empty value
  SettingPlace place;
};

// Every value the program keeps under its keys. (Page event 202 keeps
// further texts under names its page gives; start with the system is the
// Run key's value named after the executable; the own stocks are a value
// per account under kWatchlistKey.)
namespace settings {
using enum SettingType;
using enum SettingPlace;
// clang-format off
// (each row: key, name, type, default, kept in)
inline constexpr Setting kUserName{       kProductKey, "UserName",        kText,   "",    kHive};
inline constexpr Setting kPassword{       kProductKey, "Password",        kText,   "",    kKeyring};
inline constexpr Setting kSavePassword{   kProductKey, "SavePassword",    kFlag,   "",    kHive};
inline constexpr Setting kAutoLogin{      kProductKey, "AutoLogin",       kFlag,   "",    kHive};
inline constexpr Setting kReplyMsgId{     kProductKey, "ReplyMsgID",      kNumber, "0",   kHive};
inline constexpr Setting kVolMsgId{       kProductKey, "VolMsgID",        kNumber, "0",   kHive};
inline constexpr Setting kNewestPmId{     kProductKey, "NewestPMID",      kNumber, "0",   kHive};
inline constexpr Setting kNewMsgNotify{   kProductKey, "NewMsgNotify",    kFlag,   "1",   kHive};
inline constexpr Setting kTop{            kProductKey, "Top",             kNumber, "1",   kHive};
inline constexpr Setting kLeft{           kProductKey, "Left",            kNumber, "150", kHive};
inline constexpr Setting kWidth{          kProductKey, "Width",           kNumber, "400", kHive};
inline constexpr Setting kStockInterleave{kProductKey, "StockInterleave", kFlag,   "0",   kHive};
inline constexpr Setting kStockAlert{     kProductKey, "StockAlert",      kFlag,   "0",   kHive};
inline constexpr Setting kProxyHost{      kProxyKey,   "Host",            kText,   "",    kHive};
inline constexpr Setting kProxyPort{      kProxyKey,   "Port",            kNumber, "",    kHive};
inline constexpr Setting kProxyUserName{  kProxyKey,   "UserName",        kText,   "",    kHive};
inline constexpr Setting kProxyPassword{  kProxyKey,   "Password",        kText,   "",    kKeyring};
// clang-format on
}  // namespace settings

// Reads (REG_MODE_READ: the default for a missing or empty value), writes
// or deletes one setting where its row keeps it, as AccessRegistry and
// AccessProtectedRegistry do (and throw). `rootKey` is another root only in
// the tests of roots.
void AccessSetting(const Setting& setting, int mode, std::string& value, const char* rootKey = kRootKey);
// A keyring setting kept for the given owner, under the label keyring
// managers show (AccessKeyringProtectedRegistry).
void AccessSetting(const Setting& setting, int mode, std::string& value,
                   const vxo::platform::keyring::SecretOwner& owner, const std::string& label);
// The same as one call each.
std::string ReadSetting(const Setting& setting);
void WriteSetting(const Setting& setting, std::string text);
void RemoveSetting(const Setting& setting);

// The start-with-system key and the browser emulation key.
inline constexpr const char* kRunKey = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kBrowserEmulationKey =
    "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";

// Full path and file name of the running executable.
std::string ExecutablePath();
std::string ExecutableFileName();

// The window SetGlobalHotKey registers for: the application installs a
// source that answers its main form's handle (null until then).
void SetMainFormWindowSource(std::function<HWND()> source);

// The version numbers the platform reports to the program: an NT-family
// system 6.1, the level whose desktop draws window drop shadows (composited
// Linux desktops do).
struct SystemVersion {
  bool nt = true;
  unsigned major = 6;
  unsigned minor = 1;
};
SystemVersion ReportedSystemVersion();
// Tests replace the reported numbers; null restores them.
void SetReportedSystemVersionForTesting(const SystemVersion* version);

}  // namespace vxo
