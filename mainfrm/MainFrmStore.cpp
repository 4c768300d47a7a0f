// What the pages keep beyond their web process: texts in the per-user cache
// folder (the last timelines, shown at the next start), the dialog's drafts
// in the per-user state folder and, for this run only, each window's session
// state (kept in memory, so that a page whose web process died comes back as
// it was).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/Functions.h"
#include "mainfrm/DraftStore.h"
#include "mainfrm/MainBarCore.h"
#include "platform/win/crypt/protect.h"
#include "platform/win/user_files.h"

namespace vxo::mainfrm {

namespace {

constexpr std::size_t kMaxStoredText = 1 << 20;

// The name of the dialog's drafts: a file in the state folder, handed to the
// dialog page and written only from the dialog's own state.
constexpr const char* kDraftsName = "drafts";
// The dialog's state, as its page keeps it.
constexpr const char* kDialogStateKey = "2/session";

bool MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  struct stat info {};
  return errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool IsStoreName(const std::string& name) {
  if (name.empty() || name.size() > 32) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

bool IsSessionName(const std::string& name) { return name.rfind("session", 0) == 0; }

namespace {

// $variable, else $HOME + fallback, + "/vexo/velmora"; "" without a home.
std::string ProgramFolder(const char* variable, const char* fallback) {
  // Relative paths are invalid in the XDG variables and are ignored.
  const char* value = std::getenv(variable);
  std::string base;
  if (value && value[0] == '/') {
    base = value;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return "";
    base = std::string(home) + fallback;
  }
  return base + "/vexo/velmora";
}

}  // namespace

std::string PageCacheFolder() { return ProgramFolder("XDG_CACHE_HOME", "/.cache"); }

std::string PageStateFolder() { return ProgramFolder("XDG_STATE_HOME", "/.local/state"); }

bool WriteCacheFile(const std::string& folder, const std::string& name, const std::string& text) {
  if (folder.empty() || !IsStoreName(name)) return false;
  // The folder and its parent are made private when this makes them.
  const std::string parent = folder.substr(0, folder.rfind('/'));
  if (!parent.empty()) {
    std::string partial;
    std::stringstream parts(parent);
    std::string part;
    while (std::getline(parts, part, '/')) {
      if (part.empty()) continue;
      partial += "/" + part;
      if (!MakeFolder(partial)) return false;
    }
  }
  if (!MakeFolder(folder)) return false;
  const std::string target = folder + "/" + name + ".json";
  if (text.empty()) {
    return ::unlink(target.c_str()) == 0 || errno == ENOENT;
  }
  // Written beside the target and renamed over it: a reader sees the old
  // text or the new one, never a part.
  std::string temp = folder + "/." + name + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

std::string ReadCacheFile(const std::string& folder, const std::string& name) {
  if (folder.empty() || !IsStoreName(name)) return "";
  std::string text;
  if (vxo::platform::ReadUserFile(folder + "/" + name + ".json", {kMaxStoredText}, &text) !=
      vxo::platform::UserFileRead::kRead)
    return "";
  return text;
}

bool CallPageAndWipe(PageHost& page, const std::string& name, std::initializer_list<PageArgumentView> args) {
  // Each text is made once, in its place in the list: no copy of it is
  // left anywhere else.
  std::vector<VXOLIB::PageArgument> list;
  list.reserve(args.size());
  for (const PageArgumentView& a : args) {
    if (auto* text = std::get_if<std::string_view>(&a))
      list.emplace_back(std::in_place_type<std::string>, *text);
    else if (auto* number = std::get_if<int>(&a))
      list.emplace_back(*number);
    else
      list.emplace_back(std::get<bool>(a));
  }
  const bool called = page.CallPageFunctionWithArgs(name, list);
  for (VXOLIB::PageArgument& a : list)
    if (auto* text = std::get_if<std::string>(&a)) vxo::platform::WipeString(text);
  return called;
}

std::string MainBarCore::CacheFolder() const {
  return FCacheFolder.empty() ? PageCacheFolder() : FCacheFolder;
}

std::string MainBarCore::StateFolder() const {
  return FStateFolder.empty() ? PageStateFolder() : FStateFolder;
}

PageHost* MainBarCore::PageOfWindow(const std::string& window) {
  if (window == "0") return Bar().Page();
  SecondaryWindow* form = SelectWindow(window);
  return (form && form->WindowShowing()) ? form->WindowPage() : nullptr;
}

void MainBarCore::StorePageText(const std::string& window, const std::string& name, const std::string& text) {
  if (!IsStoreName(name) || text.size() > kMaxStoredText) return;
  if (IsSessionName(name)) {
    if (text.empty()) {
      FSessionTexts.erase(WindowKey(window) + name);
    } else {
      FSessionTexts[WindowKey(window) + name].assign(text);
    }
    // The dialog's page asks for its draft to be kept now (a pause in the
    // typing, an input emptied by a send): it then survives even a crash.
    std::string key, draft;
    bool keep = false;
    if (WindowKey(window) + name == kDialogStateKey && ReadDialogState(text, &key, &draft, &keep) && keep) {
      KeepDialogDraft();
    }
    return;
  }
  if (name == kDraftsName) return;
  // A cache that cannot be written only costs the next offline start.
  WriteCacheFile(CacheFolder(), name, text);
}

void MainBarCore::HandBackPageText(const std::string& window, const std::string& name) {
  if (!IsStoreName(name)) return;
  std::string text;
  bool restore = false;
  if (name == kDraftsName) {
    if (WindowKey(window) == "2/") text = DraftsOfAccount(ParseDrafts(ReadCacheFile(StateFolder(), name)), FUserName);
  } else if (!IsSessionName(name)) {
    text = ReadCacheFile(CacheFolder(), name);
  } else {
    auto it = FSessionTexts.find(WindowKey(window) + name);
    if (it != FSessionTexts.end()) text = it->second.str();
    // The page asks at its load: with a state kept from earlier in this
    // run, its web process died and it came back.
    restore = !text.empty();
  }
  // A secondary window's opener calls are played again before its state
  // returns; the bar gets its state first and is then signed in again (the
  // sign-in picks the view from it).
  if (restore && WindowKey(window) != "0/") RestorePage(window);
  // The page that asks may be loading in a window not shown yet.
  PageHost* page = PageOfWindow(window);
  if (!page && window != "0") {
    SecondaryWindow* form = SelectWindow(window);
    page = form ? form->WindowPage() : nullptr;
  }
  if (page) CallPageAndWipe(*page, "App_SetStoredText", {name, text});
  vxo::platform::WipeString(&text);
  if (restore && WindowKey(window) == "0/") RestorePage(window);
}

void MainBarCore::RestorePage(const std::string& window) {
  if (window == "0") {
    if (FUserName.empty()) return;
    std::string replyId = ReadSetting(settings::kReplyMsgId);
    std::string volId = ReadSetting(settings::kVolMsgId);
    std::string newestPmId = ReadSetting(settings::kNewestPmId);
    if (PageHost* page = Bar().Page()) {
      CallPageAndWipe(*page, "App_SetUserInfo", {FUserInfo, FUserName, FUserPassword.view(), replyId, volId, newestPmId});
    }
    return;
  }
  // Copied: a call may open the window anew, which forgets them.
  const auto calls = FWindowCalls[WindowKey(window)];
  for (const auto& [function, argument] : calls) {
    PageHost* page = PageOfWindow(window);
    if (!page) break;
    CallPageAndWipe(*page, function, {argument.view()});
  }
}

void MainBarCore::RememberWindowCall(const std::string& window, const std::string& function,
                                     const std::string& argument) {
  auto& calls = FWindowCalls[WindowKey(window)];
  // A page is set up by a handful of calls; more are not kept.
  if (calls.size() < 16) calls.emplace_back(function, vxo::platform::SecretText(argument));
}

void MainBarCore::ForgetWindowState(const std::string& window) {
  const std::string key = WindowKey(window);
  FWindowCalls.erase(key);
  for (auto it = FSessionTexts.begin(); it != FSessionTexts.end();) {
    it = it->first.rfind(key, 0) == 0 ? FSessionTexts.erase(it) : std::next(it);
  }
}

void MainBarCore::KeepDialogDraft() {
  auto state = FSessionTexts.find(kDialogStateKey);
  if (state == FSessionTexts.end()) return;
  std::string key, text;
  bool keep = false;
  // A state without a key holds no text of the user's (an opener's text).
  std::string kept = state->second.str();
  const bool read = ReadDialogState(kept, &key, &text, &keep);
  vxo::platform::WipeString(&kept);
  if (!read || key.empty()) return;
  const std::string folder = StateFolder();
  std::vector<Draft> drafts = ParseDrafts(ReadCacheFile(folder, kDraftsName));
  // A draft that cannot be written stays in the dialog's state for this run.
  if (PutDraft(drafts, {FUserName, key, text})) WriteCacheFile(folder, kDraftsName, DraftsText(drafts));
}

void MainBarCore::DialogClosed() {
  KeepDialogDraft();
  // Its page is gone: nothing of it comes back.
  ForgetWindowState("2");
}

std::string MainBarCore::WindowKey(const std::string& window) {
  // The same window as SelectWindow picks: "1", the bar "0", any other the dialog.
  if (window == "0" || window == "1") return window + "/";
  return "2/";
}

}  // namespace vxo::mainfrm
