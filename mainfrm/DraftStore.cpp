// The dialog's drafts as a bounded list and its JSON file text.
#include "mainfrm/DraftStore.h"

#include <algorithm>
#include <unordered_set>

#include <nlohmann/json.hpp>

namespace vxo::mainfrm {

namespace {

using nlohmann::json;

// A string member of an object, or nullptr.
const std::string* StringMember(const json& object, const char* name) {
  // The pointer refers into `object`, so it is valid only while that JSON value lives; both
  // callers copy the string before theirs goes.
  auto it = object.find(name);
  return (it != object.end() && it->is_string()) ? it->get_ptr<const std::string*>() : nullptr;
}

// Sizes are bytes, not characters. The account shares the key's limit but, unlike the key, may be
// empty.
bool WithinBounds(const Draft& draft) {
  return !draft.key.empty() && draft.key.size() <= kMaxDraftKeyBytes && draft.account.size() <= kMaxDraftKeyBytes &&
         draft.text.size() <= kMaxDraftBytes;
}

// The replace handler matters: the default one throws on invalid UTF-8.
std::string Dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

json Entry(const Draft& d) { return {{"account", d.account}, {"key", d.key}, {"text", d.text}}; }

// The bytes a draft takes in the file's list, and the list's own ("{"drafts":[]}"
// and a comma between two entries): the file's size is their sum, so a list is
// measured once and trimmed by subtraction, never written out again per step.
std::size_t EntryBytes(const Draft& d) { return Dump(Entry(d)).size(); }
constexpr std::size_t kListBytes = 13;

std::size_t FileBytes(const std::vector<std::size_t>& sizes) {
  std::size_t total = kListBytes + (sizes.empty() ? 0 : sizes.size() - 1);
  for (std::size_t n : sizes) total += n;
  return total;
}

// Drops the oldest drafts until there are at most kMaxDrafts and the file
// fits (one draft always stays). `sizes` are the drafts' EntryBytes.
void Trim(std::vector<Draft>& drafts, std::vector<std::size_t> sizes) {
  std::size_t total = FileBytes(sizes);
  std::size_t drop = 0;
  while (drafts.size() - drop > 1 && (drafts.size() - drop > kMaxDrafts || total > kMaxDraftsFileBytes)) {
    total -= sizes[drop] + 1;
    ++drop;
  }
  drafts.erase(drafts.begin(), drafts.begin() + static_cast<std::ptrdiff_t>(drop));
}

// A draft the list can hold at all: within the bounds, and alone within the
// file (escapes make a text longer).
bool Keepable(const Draft& draft, std::size_t* bytes) {
  if (!WithinBounds(draft)) return false;
  *bytes = EntryBytes(draft);
  return draft.text.empty() || kListBytes + *bytes <= kMaxDraftsFileBytes;
}

}  // namespace

std::vector<Draft> ParseDrafts(const std::string& text) {
  std::vector<Draft> drafts;
  if (text.size() > kMaxDraftsFileBytes) return drafts;
  const json file = json::parse(text, nullptr, false);
  if (!file.is_object()) return drafts;
  auto list = file.find("drafts");
  if (list == file.end() || !list->is_array()) return drafts;
  // The file's entries as if each were put in its turn: the newest of each
  // account and key counts, in the order of those newest ones. Taken from
  // the end, so each entry is looked at once whatever the file holds.
  std::unordered_set<std::string> seen;
  std::vector<std::size_t> sizes;
  for (auto it = list->rbegin(); it != list->rend() && drafts.size() < kMaxDrafts; ++it) {
    const json& entry = *it;
    if (!entry.is_object()) continue;
    const std::string* account = StringMember(entry, "account");
    const std::string* key = StringMember(entry, "key");
    const std::string* body = StringMember(entry, "text");
    if (!account || !key || !body || body->empty()) continue;
    Draft draft{*account, *key, *body};
    std::size_t bytes = 0;
    if (!Keepable(draft, &bytes)) continue;
    if (!seen.insert(*account + '\0' + *key).second) continue;
    drafts.push_back(std::move(draft));
    sizes.push_back(bytes);
  }
  std::reverse(drafts.begin(), drafts.end());
  std::reverse(sizes.begin(), sizes.end());
  Trim(drafts, std::move(sizes));
  return drafts;
}

std::string DraftsText(const std::vector<Draft>& drafts) {
  json list = json::array();
  for (const Draft& d : drafts) list.push_back(Entry(d));
  return Dump(json{{"drafts", std::move(list)}});
}

bool PutDraft(std::vector<Draft>& drafts, const Draft& draft) {
  std::size_t bytes = 0;
  if (!Keepable(draft, &bytes)) return false;
  auto same = std::find_if(drafts.begin(), drafts.end(),
                           [&](const Draft& d) { return d.account == draft.account && d.key == draft.key; });
  if (draft.text.empty()) {
    if (same == drafts.end()) return false;
    drafts.erase(same);
    return true;
  }
  // Unchanged and already the newest: nothing to write.
  if (same != drafts.end() && same->text == draft.text && same + 1 == drafts.end()) return false;
  if (same != drafts.end()) drafts.erase(same);
  drafts.push_back(draft);
  std::vector<std::size_t> sizes;
  sizes.reserve(drafts.size());
  for (std::size_t k = 0; k + 1 < drafts.size(); ++k) sizes.push_back(EntryBytes(drafts[k]));
  sizes.push_back(bytes);
  Trim(drafts, std::move(sizes));
  return true;
}

std::string DraftsOfAccount(const std::vector<Draft>& drafts, const std::string& account) {
  // Starting from an object makes an account without drafts give "{}" rather than "null".
  json object = json::object();
  for (const Draft& d : drafts)
    if (d.account == account) object[d.key] = d.text;
  return Dump(object);
}

// On false the three outputs are left untouched.
bool ReadDialogState(const std::string& state, std::string* key, std::string* text, bool* keep) {
  if (state.empty() || state.size() > kMaxDraftsFileBytes) return false;
  const json object = json::parse(state, nullptr, false);
  if (!object.is_object()) return false;
  const std::string* draft = StringMember(object, "draft");
  const std::string* name = StringMember(object, "key");
  if (!draft || !name) return false;
  *key = *name;
  *text = *draft;
  // Unlike the two strings, `keep` is optional: missing or not a boolean, it reads as false and
  // the call still succeeds.
  auto flag = object.find("keep");
  *keep = flag != object.end() && flag->is_boolean() && flag->get<bool>();
  return true;
}

}  // namespace vxo::mainfrm
