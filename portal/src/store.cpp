/*
 * Keeps users, posts, direct messages, follows and favourites in memory behind one reader/writer
 * lock. LoadSeed replaces the contents from JSON; after that, queries take the lock shared and
 * changes take it exclusively. Both hand out copies, so results stay valid once the lock is
 * released. Helpers ending in Locked take no lock themselves and rely on the caller holding it.
 * Users, posts and messages draw their ids from one counter, and the methods that add or change
 * records return a pair in which an empty first half means that the StoreError explains the
 * refusal.
 */
#include "portal/src/store.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace vxo::portal {
namespace {

using nlohmann::json;

// Only ASCII letters change. The bytes of multi-byte UTF-8 characters lie outside A to Z and pass
// through untouched.
std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Account names are compared without regard to case, so "Anna" and "anna" are one account. Screen
// names are compared exactly elsewhere.
bool SameName(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// Compares without an early exit, so that the time taken does not tell how
// much of a password matched.
bool ConstantTimeEquals(const std::string& a, const std::string& b) {
  // The length difference is recorded first because the shorter string is padded with zero bytes
  // below; otherwise "ab" would equal "ab" followed by a zero byte.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

// Accepts an id as a number or as a string of digits. A failed conversion is swallowed and falls
// through to the throw at the end, as does null, which callers pass for a missing field, so each
// of these cases gives the same error naming the field.
Id ParseId(const json& v, const char* what) {
  try {
    if (v.is_number_integer()) return v.get<Id>();
    if (v.is_string()) return std::stoll(v.get<std::string>());
  } catch (const std::exception&) {
  }
  throw std::runtime_error(std::string("seed: bad ") + what);
}

// A missing or null field reads as empty, while a value of another type stops the load.
std::string Str(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return {};
  if (!it->is_string()) throw std::runtime_error(std::string("seed: field ") + key + " must be a string");
  return it->get<std::string>();
}

// Seed times are relative: "ago" counts seconds back from the load, so 3600 means one hour before
// now. Without it the record is dated now.
std::time_t When(const json& o, std::time_t now) {
  auto it = o.find("ago");
  if (it != o.end() && it->is_number()) return now - it->get<std::time_t>();
  return now;
}

// The text of a post, trimmed of surrounding blanks and line breaks.
std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Posts of the same second are ordered by id, higher first, which keeps the order definite when
// createdAt ties.
bool NewerFirst(const Post& a, const Post& b) {
  if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
  return a.id > b.id;
}

}  // namespace

std::size_t Utf8Length(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so each character counts
    // once, at its first byte. "a中" has four bytes and length 2.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Parsing and the check for an object come before the clearing, so text that fails them leaves the
// present contents alone. Users must be loaded first because the other sections refer to them by
// account name.
void Store::LoadSeed(const std::string& jsonText, std::time_t now) {
  json doc;
  try {
    doc = json::parse(jsonText);
  } catch (const json::exception& e) {
    throw std::runtime_error(std::string("seed: not JSON: ") + e.what());
  }
  if (!doc.is_object()) throw std::runtime_error("seed: the document must be an object");

  std::unique_lock lock(mutex_);
  users_.clear();
  posts_.clear();
  messages_.clear();
  follows_.clear();
  favourites_.clear();
  Id maxId = 0;

  for (const json& u : doc.value("users", json::array())) {
    User user;
    user.id = ParseId(u.value("id", json()), "user id");
    user.name = Str(u, "name");
    user.screenName = Str(u, "screen_name");
    user.password = Str(u, "password");
    user.location = Str(u, "location");
    user.description = Str(u, "description");
    user.isProtected = u.value("protected", false);
    user.deleted = u.value("deleted", false);
    user.createdAt = When(u, now);
    if (user.id <= 0 || user.name.empty()) throw std::runtime_error("seed: user without id or name");
    // The screen name falls back to the account name, the same default as in Register.
    if (user.screenName.empty()) user.screenName = user.name;
    if (UserByNameLocked(user.name) || users_.count(user.id)) {
      throw std::runtime_error("seed: duplicate user " + user.name);
    }
    maxId = std::max(maxId, user.id);
    users_[user.id] = user;
  }
  // Turns an account name into an id. It uses the Locked lookup because LoadSeed already holds the
  // mutex, and taking it again through FindUserByName would hang or worse.
  auto userId = [&](const json& v) {
    if (!v.is_string()) throw std::runtime_error("seed: user reference must be an account name");
    const User* u = UserByNameLocked(v.get<std::string>());
    if (!u) throw std::runtime_error("seed: unknown user " + v.get<std::string>());
    return u->id;
  };
  for (const json& f : doc.value("follows", json::array())) {
    if (!f.is_array() || f.size() != 2) throw std::runtime_error("seed: follows entries are pairs");
    // The number records the order of following, which FriendIds and FollowerIds sort by. The
    // counter isn't reset on a reload, since only the relative order matters.
    follows_[{userId(f[0]), userId(f[1])}] = ++followSeq_;
  }
  for (const json& p : doc.value("posts", json::array())) {
    Post post;
    post.id = ParseId(p.value("id", json()), "post id");
    post.userId = userId(p.value("user", json()));
    post.text = Str(p, "text");
    post.source = Str(p, "source");
    post.createdAt = When(p, now);
    if (p.contains("in_reply_to_status_id")) {
      post.inReplyToStatusId = ParseId(p["in_reply_to_status_id"], "in_reply_to_status_id");
      // Only posts already read can be found, so a reply has to come after its target in the seed.
      // Otherwise inReplyToUserId stays unset and Replies can find the post only through a
      // mention.
      auto target = posts_.find(post.inReplyToStatusId);
      if (target != posts_.end()) post.inReplyToUserId = target->second.userId;
    }
    if (posts_.count(post.id) || users_.count(post.id)) throw std::runtime_error("seed: duplicate id");
    maxId = std::max(maxId, post.id);
    posts_[post.id] = post;
  }
  for (const json& f : doc.value("favorites", json::array())) {
    if (!f.is_array() || f.size() != 2) throw std::runtime_error("seed: favorites entries are pairs");
    // The post isn't required to exist; Favourites skips pairs whose post is not found.
    favourites_.insert({userId(f[0]), ParseId(f[1], "favourite post id")});
  }
  for (const json& m : doc.value("messages", json::array())) {
    Message msg;
    msg.id = ParseId(m.value("id", json()), "message id");
    msg.senderId = userId(m.value("from", json()));
    msg.recipientId = userId(m.value("to", json()));
    msg.text = Str(m, "text");
    msg.createdAt = When(m, now);
    // Ids must be unique across users, posts and messages together, because later ones all come
    // from nextId_.
    if (messages_.count(msg.id) || posts_.count(msg.id) || users_.count(msg.id)) {
      throw std::runtime_error("seed: duplicate id");
    }
    maxId = std::max(maxId, msg.id);
    messages_[msg.id] = msg;
  }
  // New ids start above the highest one in the seed: with 7, 120 and 45 loaded, the next is 121.
  // An empty seed starts at 1.
  nextId_ = maxId + 1;
}

// Scans all users, since the map is keyed by id. The pointer leads into users_, so it may be used
// only while the caller holds the lock; callers copy the user or its id before letting go.
const User* Store::UserByNameLocked(const std::string& name) const {
  for (const auto& [id, u] : users_) {
    if (SameName(u.name, name)) return &u;
  }
  return nullptr;
}

std::optional<User> Store::Authenticate(const std::string& name, const std::string& password) const {
  std::shared_lock lock(mutex_);
  const User* u = UserByNameLocked(name);
  // Compare against something even for an unknown name, so that both cases
  // take about the same time.
  static const std::string kNobody = "\x01nobody\x01";
  const bool ok = ConstantTimeEquals(u ? u->password : kNobody, password);
  // The user is tested as well as the comparison, so giving the placeholder text as the password
  // for an unknown name still fails.
  if (!u || !ok) return std::nullopt;
  return *u;
}

std::optional<User> Store::FindUserByName(const std::string& name) const {
  std::shared_lock lock(mutex_);
  const User* u = UserByNameLocked(name);
  if (!u) return std::nullopt;
  return *u;
}

// The match is exact, including case, unlike the lookup by account name.
std::optional<User> Store::FindUserByScreenName(const std::string& screenName) const {
  std::shared_lock lock(mutex_);
  for (const auto& [id, u] : users_) {
    if (u.screenName == screenName) return u;
  }
  return std::nullopt;
}

std::optional<User> Store::FindUser(Id id) const {
  std::shared_lock lock(mutex_);
  auto it = users_.find(id);
  if (it == users_.end()) return std::nullopt;
  return it->second;
}

std::optional<Post> Store::FindPost(Id id) const {
  std::shared_lock lock(mutex_);
  auto it = posts_.find(id);
  if (it == posts_.end()) return std::nullopt;
  return it->second;
}

std::optional<Message> Store::FindMessage(Id id) const {
  std::shared_lock lock(mutex_);
  auto it = messages_.find(id);
  if (it == messages_.end()) return std::nullopt;
  return it->second;
}

// In a follow pair the first id is the follower and the second the followed user. The first
// therefore counts towards friends and the second towards followers.
UserCounts Store::CountsOf(Id userId) const {
  std::shared_lock lock(mutex_);
  UserCounts c;
  for (const auto& [pair, seq] : follows_) {
    if (pair.first == userId) ++c.friends;
    if (pair.second == userId) ++c.followers;
  }
  for (const auto& [id, p] : posts_) {
    if (p.userId == userId) ++c.statuses;
  }
  for (const auto& f : favourites_) {
    if (f.first == userId) ++c.favourites;
  }
  return c;
}

bool Store::Follows(Id follower, Id followee) const {
  std::shared_lock lock(mutex_);
  return follows_.count({follower, followee}) != 0;
}

bool Store::IsFavourite(Id userId, Id postId) const {
  std::shared_lock lock(mutex_);
  return favourites_.count({userId, postId}) != 0;
}

// The list is sorted before it is cut; cutting first would keep whichever posts came first in the
// map instead of the newest. A count of 0 gives an empty list.
std::vector<Post> Store::SortedNewestLocked(std::vector<Post> posts, std::size_t count) const {
  std::sort(posts.begin(), posts.end(), NewerFirst);
  if (posts.size() > count) posts.resize(count);
  return posts;
}

bool Store::VisibleInPublicLocked(const Post& p) const {
  auto u = users_.find(p.userId);
  return u != users_.end() && !u->second.isProtected;
}

// sinceId is exclusive: with 120, post 121 is the first that can appear. Filtering happens before
// the cut, so protected posts don't use up places in count.
std::vector<Post> Store::PublicTimeline(std::size_t count, Id sinceId) const {
  std::shared_lock lock(mutex_);
  std::vector<Post> out;
  for (const auto& [id, p] : posts_) {
    if (id > sinceId && VisibleInPublicLocked(p)) out.push_back(p);
  }
  return SortedNewestLocked(std::move(out), count);
}

std::vector<Post> Store::FriendsTimeline(Id userId, std::size_t count, Id sinceId) const {
  std::shared_lock lock(mutex_);
  std::vector<Post> out;
  for (const auto& [id, p] : posts_) {
    if (id <= sinceId) continue;
    // A user's own posts belong to this timeline too. Protected authors who are followed also
    // appear, unlike in PublicTimeline.
    if (p.userId == userId || follows_.count({userId, p.userId})) out.push_back(p);
  }
  return SortedNewestLocked(std::move(out), count);
}

std::vector<Post> Store::UserTimeline(Id userId, std::size_t count) const {
  std::shared_lock lock(mutex_);
  std::vector<Post> out;
  for (const auto& [id, p] : posts_) {
    if (p.userId == userId) out.push_back(p);
  }
  return SortedNewestLocked(std::move(out), count);
}

// Collects posts by others that either answer one of the user's posts or mention the screen name.
// The name is the current one, so after a change in UpdateProfile, mentions of the old name no
// longer match.
std::vector<Post> Store::Replies(Id userId, std::size_t count, Id sinceId) const {
  std::shared_lock lock(mutex_);
  auto me = users_.find(userId);
  if (me == users_.end()) return {};
  const std::string mention = "@" + me->second.screenName;
  std::vector<Post> out;
  for (const auto& [id, p] : posts_) {
    if (id <= sinceId || p.userId == userId) continue;
    const bool replyToMe = p.inReplyToUserId == userId;
    // A mention counts when the name ends at a blank, the end or markup.
    bool mentioned = false;
    // A hit that fails the end test doesn't settle the matter, so the search goes on one byte
    // further. For the name "anna" in "@anna1 @anna" the first hit is followed by "1" and is
    // rejected, while the second ends the text and counts.
    for (auto pos = p.text.find(mention); pos != std::string::npos;
         pos = p.text.find(mention, pos + 1)) {
      const std::size_t end = pos + mention.size();
      if (end == p.text.size() || p.text[end] == ' ' || p.text[end] == '[' || p.text[end] == '<' ||
          p.text[end] == ':') {
        mentioned = true;
        break;
      }
    }
    if (replyToMe || mentioned) out.push_back(p);
  }
  return SortedNewestLocked(std::move(out), count);
}

// Lists received messages only, newest first, with the same tie rule as NewerFirst.
std::vector<Message> Store::DirectMessages(Id recipientId, std::size_t count, Id sinceId) const {
  std::shared_lock lock(mutex_);
  std::vector<Message> out;
  for (const auto& [id, m] : messages_) {
    if (m.recipientId == recipientId && id > sinceId) out.push_back(m);
  }
  std::sort(out.begin(), out.end(), [](const Message& a, const Message& b) {
    if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
    return a.id > b.id;
  });
  if (out.size() > count) out.resize(count);
  return out;
}

std::vector<Post> Store::Favourites(Id userId, std::size_t count) const {
  std::shared_lock lock(mutex_);
  std::vector<Post> out;
  for (const auto& [uid, pid] : favourites_) {
    auto it = posts_.find(pid);
    // The order of the result is that of the posts' own times, not of when they were marked,
    // because favourites_ holds no time.
    if (uid == userId && it != posts_.end()) out.push_back(it->second);
  }
  return SortedNewestLocked(std::move(out), count);
}

std::vector<Id> Store::FriendIds(Id userId) const {
  std::shared_lock lock(mutex_);
  std::vector<std::pair<std::uint64_t, Id>> rel;
  for (const auto& [pair, seq] : follows_) {
    if (pair.first == userId) rel.push_back({seq, pair.second});
  }
  // Sorting through reverse iterators puts the highest sequence number first. Follows of A, B and
  // C numbered 1, 2 and 3 come out as C, B, A.
  std::sort(rel.rbegin(), rel.rend());
  std::vector<Id> out;
  for (const auto& r : rel) out.push_back(r.second);
  return out;
}

// The mirror of FriendIds: it matches the followed side of the pair and returns the follower,
// latest first.
std::vector<Id> Store::FollowerIds(Id userId) const {
  std::shared_lock lock(mutex_);
  std::vector<std::pair<std::uint64_t, Id>> rel;
  for (const auto& [pair, seq] : follows_) {
    if (pair.second == userId) rel.push_back({seq, pair.first});
  }
  std::sort(rel.rbegin(), rel.rend());
  std::vector<Id> out;
  for (const auto& r : rel) out.push_back(r.second);
  return out;
}

std::pair<std::optional<Post>, StoreError> Store::AddPost(Id userId, const std::string& text,
                                                          const std::string& source,
                                                          const std::string& location,
                                                          Id inReplyToStatusId, std::time_t now) {
  // The trimmed text is what gets measured and stored, so surrounding blanks neither count nor
  // make an empty post valid. These checks need no shared data and run before the lock.
  const std::string body = Trim(text);
  if (body.empty()) return {std::nullopt, {403, "Status is empty."}};
  if (Utf8Length(body) > kMaxTextChars) return {std::nullopt, {403, "Status is over 140 characters."}};
  std::unique_lock lock(mutex_);
  Post p;
  // The id is taken before the reply target is checked, so a refused reply leaves a gap. Ids are
  // unique and rising, not gapless.
  p.id = nextId_++;
  p.userId = userId;
  p.text = body;
  p.source = source.empty() ? "API" : source;
  p.location = location;
  p.createdAt = now;
  // An id of 0 means that the post is not a reply. The author of the target is stored along with
  // it, so that Replies can match without looking the target up.
  if (inReplyToStatusId != 0) {
    auto target = posts_.find(inReplyToStatusId);
    if (target == posts_.end()) return {std::nullopt, {404, "The post to reply to does not exist."}};
    p.inReplyToStatusId = inReplyToStatusId;
    p.inReplyToUserId = target->second.userId;
  }
  posts_[p.id] = p;
  return {p, {}};
}

std::pair<std::optional<Post>, StoreError> Store::Retweet(Id userId, Id postId, std::time_t now) {
  std::unique_lock lock(mutex_);
  auto target = posts_.find(postId);
  if (target == posts_.end()) return {std::nullopt, {404, "No status found with that ID."}};
  auto author = users_.find(target->second.userId);
  Post p;
  p.id = nextId_++;
  p.userId = userId;
  const std::string who = author != users_.end() ? author->second.screenName : std::string();
  // The blank after the name is one of the endings Replies accepts, so the original author sees
  // the retweet there as a mention. Retweeting a retweet puts a second prefix in front of the
  // first, and the prefix is not held against kMaxTextChars.
  p.text = "转发 @" + who + " " + target->second.text;
  p.source = "转发";
  p.createdAt = now;
  p.retweetedId = postId;
  posts_[p.id] = p;
  return {p, {}};
}

std::pair<std::optional<Post>, StoreError> Store::AddFavourite(Id userId, Id postId) {
  std::unique_lock lock(mutex_);
  auto target = posts_.find(postId);
  if (target == posts_.end()) return {std::nullopt, {404, "No status found with that ID."}};
  favourites_.insert({userId, postId});
  return {target->second, {}};
}

std::pair<std::optional<Message>, StoreError> Store::AddMessage(Id senderId,
                                                                const std::string& recipientName,
                                                                const std::string& text,
                                                                Id inReplyToId, std::time_t now) {
  const std::string body = Trim(text);
  if (body.empty()) return {std::nullopt, {403, "Message is empty."}};
  if (Utf8Length(body) > kMaxTextChars) return {std::nullopt, {403, "Message is over 140 characters."}};
  std::unique_lock lock(mutex_);
  const User* to = UserByNameLocked(recipientName);
  // A deleted recipient gets the same answer as an unknown one.
  if (!to || to->deleted) return {std::nullopt, {403, "Recipient does not exist."}};
  Message m;
  m.id = nextId_++;
  m.senderId = senderId;
  m.recipientId = to->id;
  m.text = body;
  m.createdAt = now;
  // An unknown message id is dropped and the message is still sent, whereas AddPost refuses a
  // reply to an unknown post.
  if (inReplyToId != 0 && messages_.count(inReplyToId)) m.inReplyToId = inReplyToId;
  messages_[m.id] = m;
  return {m, {}};
}

std::pair<std::optional<User>, StoreError> Store::Follow(Id userId, const std::string& otherName) {
  std::unique_lock lock(mutex_);
  const User* other = UserByNameLocked(otherName);
  if (!other || other->deleted) return {std::nullopt, {404, "User not found."}};
  // Ids are compared, so one's own name is caught in whatever case it was typed.
  if (other->id == userId) return {std::nullopt, {403, "You cannot follow yourself."}};
  // Following someone again succeeds but keeps the first sequence number, so the order in
  // FriendIds and FollowerIds doesn't change.
  if (!follows_.count({userId, other->id})) follows_[{userId, other->id}] = ++followSeq_;
  return {*other, {}};
}

std::pair<std::optional<User>, StoreError> Store::Unfollow(Id userId, const std::string& otherName) {
  std::unique_lock lock(mutex_);
  const User* other = UserByNameLocked(otherName);
  if (!other) return {std::nullopt, {404, "User not found."}};
  // Erasing a pair that isn't there does nothing, so unfollowing a stranger also succeeds. Deleted
  // users are not refused here, which lets follows of them be removed.
  follows_.erase({userId, other->id});
  return {*other, {}};
}

// Every check comes before the first assignment, so a refused update leaves the profile as it was.
std::pair<std::optional<User>, StoreError> Store::UpdateProfile(Id userId, const std::string& screenName,
                                                                const std::string& location,
                                                                const std::string& description) {
  const std::string nick = Trim(screenName);
  if (nick.empty() || Utf8Length(nick) > 20 || nick.find(' ') != std::string::npos) {
    return {std::nullopt, {400, "昵称须为1到20个字符，不能有空格。"}};
  }
  if (Utf8Length(location) > 30 || Utf8Length(description) > kMaxTextChars) {
    return {std::nullopt, {400, "所在地或者个人描述太长了。"}};
  }
  std::unique_lock lock(mutex_);
  auto me = users_.find(userId);
  if (me == users_.end() || me->second.deleted) return {std::nullopt, {404, "User not found."}};
  for (const auto& [id, u] : users_) {
    // The user's own record is passed over; without that, saving a profile with an unchanged
    // screen name would be refused as taken.
    if (id != userId && u.screenName == nick) return {std::nullopt, {409, "该昵称已经被使用。"}};
  }
  me->second.screenName = nick;
  me->second.location = Trim(location);
  me->second.description = Trim(description);
  return {me->second, {}};
}

std::pair<std::optional<User>, StoreError> Store::Register(const std::string& name,
                                                           const std::string& screenName,
                                                           const std::string& password,
                                                           std::time_t now) {
  // Bytes can stand for characters here because the loop below admits only ASCII letters, digits
  // and the underscore.
  if (name.empty() || name.size() > 12) return {std::nullopt, {400, "帐号须为1到12个字符。"}};
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return {std::nullopt, {400, "帐号只能包含字母、数字和下划线。"}};
  }
  if (password.empty()) return {std::nullopt, {400, "请输入密码。"}};
  // A blank screen name is replaced by the account name, which must then pass the uniqueness check
  // for screen names as well.
  const std::string nick = Trim(screenName).empty() ? name : Trim(screenName);
  if (Utf8Length(nick) > 20 || nick.find(' ') != std::string::npos) {
    return {std::nullopt, {400, "昵称须为1到20个字符，不能有空格。"}};
  }
  // The lock is held from the checks to the insert, so two registrations of the same name at once
  // can't both succeed.
  std::unique_lock lock(mutex_);
  if (UserByNameLocked(name)) return {std::nullopt, {409, "该帐号已经存在。"}};
  for (const auto& [id, u] : users_) {
    if (u.screenName == nick) return {std::nullopt, {409, "该昵称已经被使用。"}};
  }
  User u;
  u.id = nextId_++;
  u.name = name;
  u.screenName = nick;
  u.password = password;
  u.createdAt = now;
  users_[u.id] = u;
  return {u, {}};
}

}  // namespace vxo::portal
