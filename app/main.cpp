// The program's entry point: one copy per user session; a second start wakes
// the running bar and ends. The first copy creates the main bar window as
// the application's main form and runs the message loop until the bar
// closes. The exit code is 0, except when there is no display to use (1).
#include <cstdio>
#include <exception>

#include "app/Functions.h"
#include "mainfrm/MainFrm.h"
#include "platform/vcl/forms.h"
#include "platform/webview/engine_environment.h"
#include "platform/win/loop.h"
#include "platform/win/mutex.h"
#include "platform/win/window.h"

namespace {

constexpr const char* kMutexName = "VXOVMEXE";
constexpr const char* kBarClassName = "TVelmoraMainForm";
constexpr const char* kApplicationTitle = "澄川资讯 - 蓝桥阅栏";

}  // namespace

int main() {
  // Before GTK or WebKit starts: they read it once.
  vxo::webview::PrepareEngineEnvironment();
  // Without a display there is nothing to show: the one place left to say
  // so is standard error (a start from a terminal, a service's journal).
  if (!vxo::platform::InitializeDesktop()) {
    std::fprintf(stderr, "velmora: %s\n", vxo::platform::DesktopUnavailableReason().c_str());
    return 1;
  }

  HWND running = FindWindow(kBarClassName, nullptr);
  HANDLE mutex = CreateMutex(nullptr, TRUE, kMutexName);
  if (GetLastError() != ERROR_SUCCESS) {
    if (running) SendMessage(running, vxo::mainfrm::WM_SHOWMAINFORM, 0, 0);
    return 0;
  }

  try {
    Application->Initialize();
    Application->SetTitle(kApplicationTitle);
    vxo::SetMainFormWindowSource([]() -> HWND {
      TForm* form = Application->MainForm();
      return form && form->HandleAllocated() ? form->Handle() : nullptr;
    });
    Application->CreateForm(VelmoraMainForm);
    Application->Run();
  } catch (const Exception& error) {
    Application->ShowException(error);
  } catch (const std::exception& error) {
    Application->ShowException(Exception(error.what()));
  } catch (...) {
    Application->ShowException(Exception(""));
  }
  // The bar's destructor saves its place and removes the unpacked bundle.
  try {
    Application->DestroyComponents();
  } catch (...) {
  }
  CloseHandle(mutex);
  return 0;
}
