// A first copy of a program for the single-instance test: takes the named
// mutex, shows a form of a known class that takes the wake-up message from
// other copies, answers it, and reports on standard output every
// application message that reaches the form.
#include <cstdio>

#include "platform/vcl/forms.h"
#include "platform/win/mutex.h"

namespace {

constexpr UINT WM_SHOWMAINFORM = 2048;

class TInstanceTestForm : public TForm {
 public:
  explicit TInstanceTestForm(TComponent* owner) : TForm(owner) {
    SetBorderStyle(bsNone);
    SetBounds(10, 10, 400, 25);
  }

 protected:
  void CreateParams(TCreateParams& Params) override {
    TForm::CreateParams(Params);
    Params.RemoteMessages = {WM_SHOWMAINFORM};
  }
  void WndProc(TMessage& m) override {
    TForm::WndProc(m);
    if (m.Msg >= WM_USER && m.Msg != WM_SHOWMAINFORM) {
      std::printf("got %u\n", static_cast<unsigned>(m.Msg));
      std::fflush(stdout);
    }
    if (m.Msg == WM_SHOWMAINFORM) {
      std::printf("woken %lu %ld\n", static_cast<unsigned long>(m.WParam), static_cast<long>(m.LParam));
      std::fflush(stdout);
      m.Result = 77;
    }
  }
};

}  // namespace

int main() {
  HANDLE mutex = CreateMutex(nullptr, TRUE, "VXOVMEXE");
  if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) return 3;
  Application->Initialize();
  TInstanceTestForm* form = nullptr;
  Application->CreateForm(form);
  std::printf("ready\n");
  std::fflush(stdout);
  Application->Run();
  Application->DestroyComponents();
  CloseHandle(mutex);
  return 0;
}
