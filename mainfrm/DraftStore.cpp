// The dialog's drafts as a bounded list and its JSON file text.
#include "mainfrm/DraftStore.h"

#include <algorithm>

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

}  // namespace

std::vector<Draft> ParseDrafts(const std::string& text) {
  std::vector<Draft> drafts;
  if (text.size() > kMaxDraftsFileBytes) return drafts;
  // With exceptions off, malformed text gives a discarded value, which the object test below turns
  // into an empty list.
  const json file = json::parse(text, nullptr, false);
  if (!file.is_object()) return drafts;
  auto list = file.find("drafts");
  if (list == file.end() || !list->is_array()) return drafts;
  for (const json& entry : *list) {
    if (!entry.is_object()) continue;
    const std::string* account = StringMember(entry, "account");
    const std::string* key = StringMember(entry, "key");
    const std::string* body = StringMember(entry, "text");
    // PutDraft takes an empty text as a removal, so letting one through would delete an earlier
    // entry of the same key.
    if (!account || !key || !body || body->empty()) continue;
    Draft draft{*account, *key, *body};
    // Adding in file order keeps the newest last: of entries with the same account and key the
    // later wins, and of 33 small distinct ones the first is dropped.
    if (WithinBounds(draft)) PutDraft(drafts, draft);
  }
  return drafts;
}

std::string DraftsText(const std::vector<Draft>& drafts) {
  json list = json::array();
  for (const Draft& d : drafts) list.push_back({{"account", d.account}, {"key", d.key}, {"text", d.text}});
  return Dump(json{{"drafts", std::move(list)}});
}

bool PutDraft(std::vector<Draft>& drafts, const Draft& draft) {
  if (!WithinBounds(draft)) return false;
  // A text that would not fit the file even alone (escapes make it longer).
  if (!draft.text.empty() && DraftsText({draft}).size() > kMaxDraftsFileBytes) return false;
  auto same = std::find_if(drafts.begin(), drafts.end(),
                           [&](const Draft& d) { return d.account == draft.account && d.key == draft.key; });
  if (draft.text.empty()) {
    if (same == drafts.end()) return false;
    drafts.erase(same);
    return true;
  }
  // Unchanged and already the newest: nothing to write.
  if (same != drafts.end() && same->text == draft.text && same + 1 == drafts.end()) return false;
  // Erasing and appending, not overwriting in place, renews the draft's age: new text for A in [A,
  // B, C] gives [B, C, A], so B is the next to go.
  if (same != drafts.end()) drafts.erase(same);
  drafts.push_back(draft);
  while (drafts.size() > kMaxDrafts) drafts.erase(drafts.begin());
  while (drafts.size() > 1 && DraftsText(drafts).size() > kMaxDraftsFileBytes) drafts.erase(drafts.begin());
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
