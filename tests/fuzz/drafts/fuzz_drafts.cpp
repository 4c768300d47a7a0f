// libFuzzer target for the drafts file, which any program of the user can
// write: each input is read as the file. The list read is within its bounds
// (count, each draft's size, the file's size), holds one draft per account
// and key, and reads back the same from the text it writes. Putting a draft
// of the input's own into it keeps the bounds. The run's time limit catches
// a reader that is slower than linear in the file (the corpus holds a file
// of 31 large drafts, then 14,000 entries of one key, each another text).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "mainfrm/DraftStore.h"

namespace m = vxo::mainfrm;

namespace {

void CheckBounds(const std::vector<m::Draft>& drafts) {
  if (drafts.size() > m::kMaxDrafts) std::abort();
  std::set<std::pair<std::string, std::string>> names;
  for (const m::Draft& d : drafts) {
    if (d.key.empty() || d.key.size() > m::kMaxDraftKeyBytes || d.account.size() > m::kMaxDraftKeyBytes ||
        d.text.empty() || d.text.size() > m::kMaxDraftBytes)
      std::abort();
    if (!names.insert({d.account, d.key}).second) std::abort();
  }
  if (drafts.size() > 1 && m::DraftsText(drafts).size() > m::kMaxDraftsFileBytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<m::Draft> drafts = m::ParseDrafts(text);
  CheckBounds(drafts);
  if (!drafts.empty()) {
    const std::string written = m::DraftsText(drafts);
    // Invalid UTF-8 is replaced when written: only a clean list must come back whole.
    if (written.find("\xEF\xBF\xBD") == std::string::npos && text.find("\xEF\xBF\xBD") == std::string::npos &&
        m::ParseDrafts(written) != drafts)
      std::abort();
  }
  // A draft made of the input's halves, put as the dialog would.
  const std::size_t half = size / 2;
  m::PutDraft(drafts, {"demo", text.substr(0, std::min<std::size_t>(half, 64)), text.substr(half)});
  CheckBounds(drafts);
  return 0;
}
