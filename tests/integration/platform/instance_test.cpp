// The one-copy-per-session rule with a real second process: the named mutex,
// finding the running copy's window by class, waking it synchronously, and
// what is left after the first copy is killed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "gui_test_support.h"
#include "platform/vcl/forms.h"
#include "platform/win/instance_channel.h"
#include "platform/win/mutex.h"

using vxo::testing::WaitFor;

namespace {

constexpr UINT WM_SHOWMAINFORM = 2048;

// The first copy, started as a child process with a pipe on its output.
class FirstCopy {
 public:
  bool Start() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      execl(INSTANCE_HELPER, INSTANCE_HELPER, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
    return pid_ > 0;
  }
  // Everything the copy has printed so far.
  const std::string& Output() {
    char buffer[256];
    ssize_t n;
    while ((n = read(out_, buffer, sizeof buffer)) > 0) text_.append(buffer, static_cast<size_t>(n));
    return text_;
  }
  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  ~FirstCopy() {
    Kill();
    if (out_ >= 0) close(out_);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string text_;
};

class TInstanceTestForm : public TForm {
 public:
  explicit TInstanceTestForm(TComponent* owner) : TForm(owner) {}
};

}  // namespace

TEST(SingleInstance, TheSecondCopyFindsAndWakesTheFirstUntilItDies) {
  ASSERT_FALSE(vxo::testing::UsePrivateRuntimeFolder().empty());
  Application->Initialize();
  FirstCopy first;
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(WaitFor([&] { return first.Output().find("ready") != std::string::npos; }, 30000))
      << "first copy said: " << first.Output();

  // What the entry point of a second copy does: look for the window, then
  // try the mutex.
  HWND running = FindWindow("TInstanceTestForm", nullptr);
  ASSERT_NE(running, nullptr);
  EXPECT_TRUE(IsWindow(running));
  HANDLE mutex = CreateMutex(nullptr, TRUE, "VXOVMEXE");
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(SendMessage(running, WM_SHOWMAINFORM, 0, 0), 77) << "answered synchronously";
  EXPECT_NE(first.Output().find("woken 0 0"), std::string::npos);
  CloseHandle(mutex);

  // Only the wake-up message crosses: system messages, registered numbers
  // and the other application messages (a browser registration with a
  // made-up pointer) are refused before the window sees them.
  LRESULT result = 0;
  for (UINT refused : {UINT(WM_CLOSE), UINT(WM_USER), UINT(WM_USER + 1), UINT(12474), UINT(12475), UINT(0x7FFF),
                       UINT(0xC123), UINT(WM_SHOWMAINFORM + 1), UINT(WM_SHOWMAINFORM | 0x10000)}) {
    result = 5;
    EXPECT_FALSE(vxo::platform::SendToWindowClass("TInstanceTestForm", refused, 0xDEAD, 0xBEEF, &result)) << refused;
    EXPECT_EQ(result, 5) << refused;
  }
  EXPECT_EQ(SendMessage(running, 12474, 0xDEAD, 0xBEEF), 0);
  EXPECT_TRUE(vxo::platform::SendToWindowClass("TInstanceTestForm", WM_SHOWMAINFORM, 0, 0, &result));
  EXPECT_EQ(result, 77);
  EXPECT_EQ(first.Output().find("got "), std::string::npos) << "the first copy saw: " << first.Output();

  // Killed, the first copy leaves neither the mutex nor a findable window.
  first.Kill();
  mutex = CreateMutex(nullptr, TRUE, "VXOVMEXE");
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(FindWindow("TInstanceTestForm", nullptr), nullptr);
  EXPECT_EQ(SendMessage(running, WM_SHOWMAINFORM, 0, 0), 0);

  // A new first copy takes over the class, replacing the dead one's socket.
  TInstanceTestForm* form = nullptr;
  Application->CreateForm(form);
  EXPECT_EQ(FindWindow("TInstanceTestForm", nullptr), form->Handle());
  EXPECT_TRUE(vxo::platform::IsWindowClassServed("TInstanceTestForm") == false) << "served by this very process";
  CloseHandle(mutex);
  Application->DestroyComponents();
}

TEST(SingleInstance, NothingIsSentWhileTheFirstCopyHasNoWindowYet) {
  ASSERT_FALSE(vxo::testing::UsePrivateRuntimeFolder().empty());
  // The first copy holds the mutex but has not made its window.
  vxo::platform::NamedMutex firstCopysMutex("VXOVMEXE");
  ASSERT_TRUE(firstCopysMutex.Owned());
  Application->Initialize();
  EXPECT_EQ(FindWindow("TInstanceTestForm", nullptr), nullptr);
  HANDLE mutex = CreateMutex(nullptr, TRUE, "VXOVMEXE");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(mutex);
}
