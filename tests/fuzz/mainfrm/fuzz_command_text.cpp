// libFuzzer target for the bar's command texts: every input runs through the
// dispatcher (as page event 4 hands it over) and through the navigation
// filter (as a navigation address), against the recording fakes of the unit
// tests, a private settings folder, a recording message box and shell. No
// page a command opens may lie outside the bundle folder, and only web
// addresses and the desktop's mail and the like reach the shell.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "support/recording_msgbox.h"
#include "unit/mainfrm/fake_bar.h"

namespace fs = std::filesystem;

namespace {

std::unique_ptr<vxo::testing::FakeBar> g_bar;
vxo::testing::RecordingMessageBox* g_boxes = nullptr;
vxo::testing::RecordingShell* g_shell = nullptr;
long g_runs = 0;

bool InsideBundle(const std::string& bundle, const std::string& page) {
  if (page.compare(0, bundle.size(), bundle) != 0) return false;
  std::string file = page.substr(0, page.find_first_of("?#"));
  std::error_code ec;
  fs::path real = fs::weakly_canonical(file, ec);
  fs::path root = fs::weakly_canonical(bundle, ec);
  std::string r = real.string(), b = root.string() + "/";
  return !ec && r.compare(0, b.size(), b) == 0 && fs::is_regular_file(real, ec);
}

bool ShellMayOpen(const std::string& target) {
  std::string lower = target.substr(0, 8);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 || lower.rfind("mailto:", 0) == 0 ||
         lower.rfind("news:", 0) == 0 || lower.rfind("tel:", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Settings, the start-with-system entry and the bundle go to a private folder.
  std::string pattern = (fs::temp_directory_path() / "vxo-fuzz-command-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  fs::create_directories(pattern + "/home/.config");
  ::setenv("HOME", (pattern + "/home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (pattern + "/home/.config").c_str(), 1);
  ::setenv("TMPDIR", pattern.c_str(), 1);
  g_boxes = new vxo::testing::RecordingMessageBox;
  g_shell = new vxo::testing::RecordingShell;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A fresh bar now and then, so the fakes' records stay small.
  if (!g_bar || ++g_runs % 5000 == 0) {
    g_bar.reset();  // before the next: the fakes install themselves
    g_bar = std::make_unique<vxo::testing::FakeBar>();
  }
  vxo::testing::FakeBar& bar = *g_bar;
  std::string text(reinterpret_cast<const char*>(data), size);
  bar.core.HandleUrlNavigate(text);
  VARIANT_BOOL cancel = VARIANT_FALSE;
  bar.core.HandleBeforeNavigate(text, &cancel);

  for (const auto& window : bar.created) {
    for (const std::string& page : window->pages)
      if (!InsideBundle(bar.BundleFolder(), page)) std::abort();
    window->pages.clear();
    window->page.calls.clear();
  }
  for (const std::string& target : g_shell->opened)
    if (!ShellMayOpen(target)) std::abort();
  g_shell->opened.clear();
  g_boxes->boxes.clear();
  bar.log.clear();
  bar.errors.clear();
  bar.barPage.calls.clear();
  bar.barPage.navigations.clear();
  return 0;
}
