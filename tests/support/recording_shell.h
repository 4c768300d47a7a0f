// A shell service for tests: records every address it is asked to open and
// answers with a scripted result (opened unless told otherwise). Installs
// itself for its lifetime.
#pragma once

#include <string>
#include <vector>

#include "platform/win/shell.h"

namespace vxo::testing {

class RecordingShell final : public vxo::platform::ShellService {
 public:
  RecordingShell() { vxo::platform::SetShellService(this); }
  ~RecordingShell() override { vxo::platform::SetShellService(nullptr); }

  bool Open(const std::string& target) override {
    opened.push_back(target);
    return answer;
  }

  std::vector<std::string> opened;
  bool answer = true;
};

}  // namespace vxo::testing
