// A message box service for tests: records every box and answers with a
// scripted result (IDOK unless told otherwise). Installs itself for its
// lifetime.
#pragma once

#include <string>
#include <vector>

#include "platform/win/msgbox.h"

namespace vxo::testing {

struct ShownBox {
  HWND owner;
  std::string text;
  std::string caption;
  UINT type;
};

class RecordingMessageBox final : public vxo::platform::MessageBoxService {
 public:
  RecordingMessageBox() { vxo::platform::SetMessageBoxService(this); }
  ~RecordingMessageBox() override { vxo::platform::SetMessageBoxService(nullptr); }
  RecordingMessageBox(const RecordingMessageBox&) = delete;
  RecordingMessageBox& operator=(const RecordingMessageBox&) = delete;

  int Show(HWND owner, const std::string& text, const std::string& caption, UINT type) override {
    boxes.push_back({owner, text, caption, type});
    return answer;
  }

  std::vector<ShownBox> boxes;
  int answer = IDOK;
};

}  // namespace vxo::testing
