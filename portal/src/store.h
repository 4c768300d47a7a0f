// The portal's data: accounts, the social graph, posts, favourites and
// private messages. Seeded from a JSON file and changed by the API's requests.
// All members are safe to call from the server's worker threads.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace vxo::portal {

using Id = std::int64_t;

struct User {
  Id id = 0;
  std::string name;         // account name, unique (ASCII case-insensitive)
  std::string screenName;   // nick name, unique
  std::string password;
  std::string location;
  std::string description;
  bool isProtected = false;
  bool deleted = false;     // a closed account: answered as the placeholder
  std::time_t createdAt = 0;
};

struct Post {
  Id id = 0;
  Id userId = 0;
  std::string text;
  std::string source;
  std::string location;
  std::time_t createdAt = 0;
  Id inReplyToStatusId = 0;  // 0: none
  Id inReplyToUserId = 0;
  Id retweetedId = 0;
};

struct Message {
  Id id = 0;
  Id senderId = 0;
  Id recipientId = 0;
  std::string text;
  std::time_t createdAt = 0;
  Id inReplyToId = 0;
};

// Counts that go into a user record.
struct UserCounts {
  std::size_t friends = 0, followers = 0, statuses = 0, favourites = 0;
};

// Why a change was refused; the text goes into the error answer.
struct StoreError {
  int status = 403;
  std::string message;
};

class Store {
 public:
  // Loads a seed document (see portal/data/seed.json). "ago" fields are
  // seconds before `now`. Throws std::runtime_error with a readable message
  // on a malformed document.
  void LoadSeed(const std::string& jsonText, std::time_t now);

  // Account lookups. `Authenticate` compares the password in constant time
  // and returns the user (deleted ones too) or nothing.
  std::optional<User> Authenticate(const std::string& name, const std::string& password) const;
  std::optional<User> FindUserByName(const std::string& name) const;
  std::optional<User> FindUserByScreenName(const std::string& screenName) const;
  std::optional<User> FindUser(Id id) const;
  std::optional<Post> FindPost(Id id) const;
  std::optional<Message> FindMessage(Id id) const;
  UserCounts CountsOf(Id userId) const;
  bool Follows(Id follower, Id followee) const;
  bool IsFavourite(Id userId, Id postId) const;

  // Lists, newest first, at most `count` items, only items with an id above
  // `sinceId` (0: all).
  std::vector<Post> PublicTimeline(std::size_t count, Id sinceId) const;
  std::vector<Post> FriendsTimeline(Id userId, std::size_t count, Id sinceId) const;
  std::vector<Post> UserTimeline(Id userId, std::size_t count) const;
  std::vector<Post> Replies(Id userId, std::size_t count, Id sinceId) const;
  std::vector<Message> DirectMessages(Id recipientId, std::size_t count, Id sinceId) const;
  std::vector<Post> Favourites(Id userId, std::size_t count) const;
  // Users `userId` follows / users following `userId`, in the order the
  // relations were made, newest first.
  std::vector<Id> FriendIds(Id userId) const;
  std::vector<Id> FollowerIds(Id userId) const;

  // Changes. Each returns the new or changed item, or a StoreError.
  std::pair<std::optional<Post>, StoreError> AddPost(Id userId, const std::string& text,
                                                     const std::string& source,
                                                     const std::string& location,
                                                     Id inReplyToStatusId, std::time_t now);
  std::pair<std::optional<Post>, StoreError> Retweet(Id userId, Id postId, std::time_t now);
  std::pair<std::optional<Post>, StoreError> AddFavourite(Id userId, Id postId);
  std::pair<std::optional<Message>, StoreError> AddMessage(Id senderId,
                                                           const std::string& recipientName,
                                                           const std::string& text,
                                                           Id inReplyToId, std::time_t now);
  std::pair<std::optional<User>, StoreError> Follow(Id userId, const std::string& otherName);
  std::pair<std::optional<User>, StoreError> Unfollow(Id userId, const std::string& otherName);
  std::pair<std::optional<User>, StoreError> UpdateProfile(Id userId, const std::string& screenName,
                                                           const std::string& location,
                                                           const std::string& description);
  std::pair<std::optional<User>, StoreError> Register(const std::string& name,
                                                      const std::string& screenName,
                                                      const std::string& password,
                                                      std::time_t now);

  // The text limit of a post or message, in characters (code points).
  static constexpr std::size_t kMaxTextChars = 140;

 private:
  const User* UserByNameLocked(const std::string& name) const;
  std::vector<Post> SortedNewestLocked(std::vector<Post> posts, std::size_t count) const;
  bool VisibleInPublicLocked(const Post& p) const;

  mutable std::shared_mutex mutex_;
  std::map<Id, User> users_;
  std::map<Id, Post> posts_;
  std::map<Id, Message> messages_;
  // (follower, followee) with the order in which the relation was made.
  std::map<std::pair<Id, Id>, std::uint64_t> follows_;
  std::set<std::pair<Id, Id>> favourites_;  // (user, post)
  std::uint64_t followSeq_ = 0;
  Id nextId_ = 1;
};

// Number of Unicode code points in a UTF-8 text (invalid bytes count as one).
std::size_t Utf8Length(const std::string& text);

}  // namespace vxo::portal
