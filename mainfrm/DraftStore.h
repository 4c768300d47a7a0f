// The dialog's drafts: what the user typed and did not send, kept per
// account and per kind of dialog so that the next dialog of that kind opens
// with it, also after a restart.
//
// A draft's key comes from the dialog page: "post" (a new post),
// "reply/<post id>", "pm/<user name>". Keys and texts are only ever compared
// and copied, never looked into. The list is kept as one JSON file, oldest
// first, and bounded (kMaxDrafts, kMaxDraftBytes each, the file at most the
// page store's 1 MiB): the oldest drafts give way.
//
// Library: vxo_mainfrm_core (display-less).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vxo::mainfrm {

struct Draft {
  std::string account;
  std::string key;
  std::string text;
  bool operator==(const Draft&) const = default;
};

constexpr std::size_t kMaxDrafts = 32;
constexpr std::size_t kMaxDraftBytes = 256 * 1024;
constexpr std::size_t kMaxDraftKeyBytes = 512;
constexpr std::size_t kMaxDraftsFileBytes = 1 << 20;

// The drafts of a file's text; entries that are not well formed or over the
// limits are left out, and anything that is not the file's JSON gives none.
std::vector<Draft> ParseDrafts(const std::string& text);
// The file's text of a list (invalid UTF-8 replaced).
std::string DraftsText(const std::vector<Draft>& drafts);
// Puts `draft` as the newest (an empty text removes the account's draft of
// that key), then drops the oldest drafts until the list is within its
// bounds. A draft whose key is empty or too long, or whose text is over
// kMaxDraftBytes, changes nothing. True when the list changed.
bool PutDraft(std::vector<Draft>& drafts, const Draft& draft);
// The drafts of one account as a JSON object of key to text, for the page.
std::string DraftsOfAccount(const std::vector<Draft>& drafts, const std::string& account);

// The dialog's state as its page keeps it for this run (its "session"
// text): a JSON object whose string `draft` is the input's text and whose
// string `key` names the draft it is ("" when the text is not the user's to
// keep); `keep` true asks for it to be kept now. False for anything else.
bool ReadDialogState(const std::string& state, std::string* key, std::string* text, bool* keep);

}  // namespace vxo::mainfrm
