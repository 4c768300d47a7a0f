// The microblog API under /api/: HTTP Basic authentication, JSON answers in
// which every scalar is a string, and the service's two known quirks (a CR LF
// before "{}" in post records, unescaped COLOR="red" font markup in texts).
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "portal/src/portal.h"

namespace vxo::portal {
namespace {

using ojson = nlohmann::ordered_json;

// --- times --------------------------------------------------------------

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Indexed by tm_mon, which counts from 0 for January, as kDays is by tm_wday from 0 for Sunday.
// Fixed English names keep MessageTime independent of the process locale, which strftime's %a and
// %b follow.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Post times: "2010-03-26 02:03:20", service time (UTC).
std::string PostTime(std::time_t t) {
  // gmtime_r fills this local struct, so requests answered at the same time do not share gmtime's
  // static buffer.
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// Message and account times: "Wed Mar 31 07:32:15 + 0000 1970".
std::string MessageTime(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  // The modulo keeps both indexes inside the name tables. The year comes last, after the zone, and
  // tm_year counts from 1900: time 0 gives "Thu Jan 01 00:00:00 + 0000 1970".
  std::snprintf(buf, sizeof buf, "%s %s %02d %02d:%02d:%02d + 0000 %d", kDays[tm.tm_wday % 7],
                kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                tm.tm_year + 1900);
  return buf;
}

// Seed texts name the portal's own pages as "{BASE}..."; they are answered
// with the address the client reached the portal at.
std::string WithBase(std::string text, const std::string& base) {
  // The search resumes behind the inserted base, so a base that itself contained "{BASE}" would
  // not be expanded again and the loop ends. The 6 below is the length of "{BASE}".
  for (std::size_t p = 0; (p = text.find("{BASE}", p)) != std::string::npos; p += base.size()) {
    text.replace(p, 6, base);
  }
  return text;
}

std::string Bool(bool b) { return b ? "true" : "false"; }

// --- records ------------------------------------------------------------

ojson PlaceholderUser() {
  // Holds the same keys in the same order as UserRecord, so a client can read either without
  // checking for gaps. A field added to one belongs in the other too; ordered_json writes keys in
  // the order they are set.
  ojson u;
  u["id"] = "0";
  u["name"] = "deleted";
  u["screen_name"] = "deleted";
  u["location"] = "";
  u["description"] = "";
  u["profile_image_url"] = "";
  u["url"] = "";
  u["protected"] = "false";
  u["friends_count"] = "0";
  u["followers_count"] = "0";
  u["statuses_count"] = "0";
  u["favourites_count"] = "0";
  u["created_at"] = MessageTime(0);
  return u;
}

// A closed account is swapped for the placeholder before anything is read, so neither its name nor
// its counts reach the answer. `base` is joined straight onto "web/...", so it has to end with a
// slash.
ojson UserRecord(Portal& portal, const std::string& base, const User& user) {
  if (user.deleted) return PlaceholderUser();
  const UserCounts c = portal.store().CountsOf(user.id);
  ojson u;
  u["id"] = std::to_string(user.id);
  u["name"] = user.name;
  u["screen_name"] = user.screenName;
  u["location"] = user.location;
  u["description"] = WithBase(user.description, base);
  u["profile_image_url"] = base + "web/avatar/" + std::to_string(user.id) + ".png";
  u["url"] = base + "web/op/view/" + std::to_string(user.id);
  u["protected"] = Bool(user.isProtected);
  u["friends_count"] = std::to_string(c.friends);
  u["followers_count"] = std::to_string(c.followers);
  u["statuses_count"] = std::to_string(c.statuses);
  u["favourites_count"] = std::to_string(c.favourites);
  u["created_at"] = MessageTime(user.createdAt);
  return u;
}

// An id without a user gives the same placeholder as a closed account, so posts and messages whose
// writer is gone still carry a complete user record.
ojson UserRecordById(Portal& portal, const std::string& base, Id id) {
  auto u = portal.store().FindUser(id);
  return u ? UserRecord(portal, base, *u) : PlaceholderUser();
}

// `viewer` is the user the answer is for, not the post's writer: it decides "favorited" only. With
// viewer 0 the store is not asked and the flag is "false".
ojson PostRecord(Portal& portal, const std::string& base, const Post& p, Id viewer) {
  ojson r;
  r["id"] = std::to_string(p.id);
  r["text"] = WithBase(p.text, base);
  r["created_at"] = PostTime(p.createdAt);
  r["source"] = p.source;
  r["truncated"] = "false";
  r["favorited"] = Bool(viewer != 0 && portal.store().IsFavourite(viewer, p.id));
  // Id 0 stands for "no reply" and is written as an empty string, not as "0". The user id below
  // follows the same rule.
  r["in_reply_to_status_id"] = p.inReplyToStatusId ? std::to_string(p.inReplyToStatusId) : "";
  r["in_reply_to_user_id"] = p.inReplyToUserId ? std::to_string(p.inReplyToUserId) : "";
  std::string replyName;
  if (p.inReplyToUserId) {
    // When the replied-to user is not found the name stays empty, while the numeric id above is
    // still given.
    if (auto u = portal.store().FindUser(p.inReplyToUserId)) replyName = u->screenName;
  }
  r["in_reply_to_screen_name"] = replyName;
  r["geo"] = ojson::object();  // written with the service's CR LF, see Dump
  r["user"] = UserRecordById(portal, base, p.userId);
  return r;
}

ojson MessageRecord(Portal& portal, const std::string& base, const Message& m) {
  ojson r;
  r["id"] = std::to_string(m.id);
  r["text"] = WithBase(m.text, base);
  r["created_at"] = MessageTime(m.createdAt);
  r["sender_id"] = std::to_string(m.senderId);
  r["recipient_id"] = std::to_string(m.recipientId);
  ojson sender = UserRecordById(portal, base, m.senderId);
  ojson recipient = UserRecordById(portal, base, m.recipientId);
  // The names are copied out before the two records are moved into `r` below. Moved first,
  // `sender` and `recipient` would be left null and the names would come out as null.
  r["sender_screen_name"] = sender["screen_name"];
  r["recipient_screen_name"] = recipient["screen_name"];
  r["in_reply_to_id"] = m.inReplyToId ? std::to_string(m.inReplyToId) : "";
  r["sender"] = std::move(sender);
  r["recipient"] = std::move(recipient);
  return r;
}

// Writes an answer the way the service does: a CR LF before every empty
// object member ("geo"), and COLOR="red" inside texts with its quotes left
// unescaped. The pages repair both before parsing.
std::string Dump(const ojson& v) {
  // Indent -1 writes compact JSON, and the matching below depends on it: a space after a colon
  // would hide "geo":{}. Invalid UTF-8 in a stored text becomes the replacement character; the
  // default handler would throw instead.
  std::string s = v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(s.size() + 64);
  for (std::size_t i = 0; i < s.size();) {
    // The pattern is 7 characters long and the closing brace is the eighth, hence the step of 8. A
    // user's text cannot match, because quotes inside a JSON string are escaped and the one after
    // geo would have a backslash before it.
    if (s.compare(i, 7, "\"geo\":{") == 0 && i + 7 < s.size() && s[i + 7] == '}') {
      out += "\"geo\":\r\n{}";
      i += 8;
      continue;
    }
    // COLOR=\"red\" (any case) inside a JSON string becomes COLOR="red".
    if (i + 13 <= s.size() && strncasecmp(s.c_str() + i, "color=\\\"red\\\"", 13) == 0) {
      // Offsets within the 13 matched characters: 0-5 are COLOR=, 6-7 the escaped quote, 8-10 the
      // word red, 11-12 the second escaped quote. Name and value are copied from the text, so
      // their case survives: color=\"Red\" becomes color="Red".
      out.append(s, i, 6);       // COLOR=
      out += '"';
      out.append(s, i + 8, 3);   // red
      out += '"';
      i += 13;
      continue;
    }
    out += s[i++];
  }
  return out;
}

// Answers depend on the signed-in user and on data that changes, so no-store keeps browsers and
// proxies from keeping one. Everything goes through Dump, so errors get the same treatment as
// records.
void SendJson(httplib::Response& res, const ojson& v, int status = 200) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(Dump(v), "application/json; charset=utf-8");
}

// "request" holds the path without its query string. The message can be a fixed text or the
// store's own, and the status is the caller's choice.
void SendError(httplib::Response& res, const httplib::Request& req, int status,
               const std::string& message) {
  ojson e;
  e["request"] = req.path;
  e["error"] = message;
  SendJson(res, e, status);
}

}  // namespace

// --- authentication -----------------------------------------------------

std::optional<std::string> DecodeBase64(const std::string& in) {
  // The value of one base64 character, 0 to 63, or -1 for anything else. Line breaks and blanks
  // count as anything else, so they make the whole input invalid.
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  std::size_t i = 0;
  for (; i < in.size() && in[i] != '='; ++i) {
    const int v = value(in[i]);
    if (v < 0) return std::nullopt;
    // `buffer` is never cleared: old bits are shifted out at the top, which is well defined for
    // unsigned, and `bits` says how many low ones are still unused. For "TWE=", T and W (19, 22)
    // give 1238 with 12 bits; 1238 >> 4 is 77, 'M', and 4 bits remain. E (4) makes 10 bits and
    // yields 'a'; the last 2 bits are dropped.
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // After the first '=' only more of them may follow. Their number is not checked, so "TWE"
  // decodes just as "TWE=" does.
  for (; i < in.size(); ++i) {
    if (in[i] != '=') return std::nullopt;
  }
  return out;
}

std::optional<User> CredentialsOf(Portal& portal, const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  // The scheme name is compared without regard to case, as HTTP asks. The length test demands at
  // least one character after "Basic ", which is 6 long.
  if (header.size() <= 6 || strncasecmp(header.c_str(), "Basic ", 6) != 0) return std::nullopt;
  auto decoded = DecodeBase64(header.substr(6));
  if (!decoded) return std::nullopt;
  // The first colon divides name from password, so a password may contain colons but a name may
  // not: "ann:a:b" is user "ann" with password "a:b".
  const auto colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  return portal.store().Authenticate(decoded->substr(0, colon), decoded->substr(colon + 1));
}

namespace {

// The signed-in user, or nothing after answering the request with 401.
// Without credentials the answer carries the Basic challenge, so that a
// browser retries with the user and password given to its request object;
// with wrong credentials it carries only the error, so that no browser
// shows its own password prompt over the program.
std::optional<User> RequireUser(Portal& portal, const httplib::Request& req,
                                httplib::Response& res) {
  // Only the presence of the header counts here. One with another scheme or broken base64 is
  // treated as wrong credentials below, and so gets no challenge.
  if (!req.has_header("Authorization")) {
    res.set_header("WWW-Authenticate", "Basic realm=\"Velmora\", charset=\"UTF-8\"");
    SendError(res, req, 401, "Could not authenticate you.");
    return std::nullopt;
  }
  auto user = CredentialsOf(portal, req);
  if (!user) {
    SendError(res, req, 401, "Could not authenticate you.");
    return std::nullopt;
  }
  return user;
}

// Never fails: a missing, malformed, zero or negative count means 20, and larger ones are cut to
// 200. "50" gives 50, "500" gives 200, "12x" and "-3" give 20. A number too big for long saturates
// in strtol and so also ends at 200.
std::size_t CountParam(const httplib::Request& req) {
  const std::string v = req.get_param_value("count");
  if (v.empty()) return 20;
  char* end = nullptr;
  const long n = std::strtol(v.c_str(), &end, 10);
  if (*end != '\0' || n <= 0) return 20;
  return static_cast<std::size_t>(std::min(n, 200L));
}

// Three outcomes that callers tell apart: 0 for an empty parameter, -1 for a malformed or negative
// one, otherwise the number. The list routes clamp -1 to 0, while ReplyToOfNew turns it into a
// 400. Digits beyond the range of long long saturate at its maximum and are not reported as
// malformed.
Id IdParam(const std::string& v) {
  if (v.empty()) return 0;
  char* end = nullptr;
  const long long n = std::strtoll(v.c_str(), &end, 10);
  if (*end != '\0' || n < 0) return -1;
  return n;
}

// What a new post or message replies to (the request's `param`; 0 for
// none), once its writer's account is open and the id a number; nothing
// after the answer that says why not.
std::optional<Id> ReplyToOfNew(const httplib::Request& req, httplib::Response& res, const User& me,
                               const std::string& param) {
  // Checked before the id, so a closed account gets 403 whatever else is in the request.
  if (me.deleted) {
    SendError(res, req, 403, "This account is closed.");
    return std::nullopt;
  }
  const Id replyTo = IdParam(req.get_param_value(param));
  if (replyTo < 0) {
    SendError(res, req, 400, "Bad " + param + ".");
    return std::nullopt;
  }
  return replyTo;
}

// The user a list is about: the "id" parameter (account name or numeric
// id), else the signed-in user.
std::optional<User> SubjectUser(Portal& portal, const httplib::Request& req, const User& me) {
  const std::string id = req.get_param_value("id");
  if (id.empty()) return me;
  // The name is tried before the number, so an account named "42" wins over the account with id
  // 42. Text that is neither a known name nor a positive number finds nobody, and the routes
  // answer 404.
  if (auto u = portal.store().FindUserByName(id)) return u;
  const Id n = IdParam(id);
  if (n > 0) return portal.store().FindUser(n);
  return std::nullopt;
}

using AuthedHandler = std::function<void(const httplib::Request&, httplib::Response&, const User&,
                                         const std::string& base)>;

// Wraps a handler so that it runs only with a signed-in user; otherwise RequireUser has already
// written the 401 and nothing more may be sent. The handler is copied into the returned function,
// but `portal` is held by reference and must outlive the server.
httplib::Server::Handler Authed(Portal& portal, AuthedHandler h) {
  return [&portal, h](const httplib::Request& req, httplib::Response& res) {
    auto me = RequireUser(portal, req, res);
    if (!me) return;
    h(req, res, *me, portal.BaseAddress(req));
  };
}

// Starts from an explicit array, because a default json value is null: without posts the answer
// must be [], not null. The store's order is kept.
ojson PostList(Portal& portal, const std::string& base, const std::vector<Post>& posts, Id viewer) {
  ojson a = ojson::array();
  for (const auto& p : posts) a.push_back(PostRecord(portal, base, p, viewer));
  return a;
}

}  // namespace

// The paths are regular expressions, hence the escaped dots and the (\\d+) groups read back
// through req.matches. Routes are tried in the order they are registered here.
void RegisterApiRoutes(httplib::Server& server, Portal& portal) {
  const std::string api = "/api/";

  server.Get(api + "account/verify_credentials\\.json",
             Authed(portal, [&portal](const auto&, auto& res, const User& me, const auto& base) {
               // A closed account has no record to give: the placeholder.
               SendJson(res, UserRecord(portal, base, me));
             }));

  server.Get(api + "statuses/public_timeline\\.json",
             Authed(portal, [&portal](const auto& req, auto& res, const User& me, const auto& base) {
               // A missing since_id reads as 0 and a malformed one as -1; both become 0, so a bad
               // value is treated like no value and not refused.
               const Id since = std::max<Id>(0, IdParam(req.get_param_value("since_id")));
               SendJson(res, PostList(portal, base,
                                      portal.store().PublicTimeline(CountParam(req), since), me.id));
             }));

  server.Get(api + "statuses/friends_timeline\\.json",
             Authed(portal, [&portal](const auto& req, auto& res, const User& me, const auto& base) {
               auto who = SubjectUser(portal, req, me);
               if (!who) return SendError(res, req, 404, "Not found");
               const Id since = std::max<Id>(0, IdParam(req.get_param_value("since_id")));
               // The timeline is that of `who`, but the favourite marks are those of the signed-in
               // user, hence two different ids in one call.
               SendJson(res, PostList(portal, base,
                                      portal.store().FriendsTimeline(who->id, CountParam(req), since),
                                      me.id));
             }));

  server.Get(api + "statuses/user_timeline\\.json",
             Authed(portal, [&portal](const auto& req, auto& res, const User& me, const auto& base) {
               auto who = SubjectUser(portal, req, me);
               if (!who) return SendError(res, req, 404, "Not found");
               // Protected posts are shown to their writer and to followers. The tests run from
               // cheap to costly: the store is asked about following only for someone else's
               // protected account. This 401 carries no login challenge.
               if (who->isProtected && who->id != me.id && !portal.store().Follows(me.id, who->id)) {
                 return SendError(res, req, 401, "This user's posts are protected.");
               }
               SendJson(res, PostList(portal, base,
                                      portal.store().UserTimeline(who->id, CountParam(req)), me.id));
             }));

  server.Get(api + "statuses/replies\\.json",
             Authed(portal, [&portal](const auto& req, auto& res, const User& me, const auto& base) {
               auto who = SubjectUser(portal, req, me);
               if (!who) return SendError(res, req, 404, "Not found");
               const Id since = std::max<Id>(0, IdParam(req.get_param_value("since_id")));
               SendJson(res, PostList(portal, base,
                                      portal.store().Replies(who->id, CountParam(req), since), me.id));
             }));

  server.Get(api + "direct_messages\\.json",
             Authed(portal, [&portal](const auto& req, auto& res, const User& me, const auto& base) {
               const Id since = std::max<Id>(0, IdParam(req.get_param_value("since_id")));
               ojson a = ojson::array();
               // Always the signed-in user's own messages: unlike the timelines, this route takes
               // no "id" for another account.
               for (const auto& m : portal.store().DirectMessages(me.id, CountParam(req), since)) {
                 a.push_back(MessageRecord(portal, base, m));
               }
               SendJson(res, a);
             }));

  server.Get(api + "statuses/show/(\\d+)\\.json",
             Authed(portal, [&portal](const auto& req, auto& res, const User& me, const auto& base) {
               // The route's pattern admits digits only, so IdParam cannot return its -1 here.
               auto p = portal.store().FindPost(IdParam(req.matches[1]));
               if (!p) return SendError(res, req, 404, "No status found with that ID.");
               SendJson(res, PostRecord(portal, base, *p, me.id));
             }));

  server.Post(api + "statuses/update\\.json",
              Authed(portal, [&portal](const auto& req, auto& res, const User& me, const auto& base) {
                const auto replyTo = ReplyToOfNew(req, res, me, "in_reply_to_status_id");
                // Tests whether there is a value, not whether it is zero: a plain post has replyTo
                // 0 and goes on. When empty, ReplyToOfNew has already answered.
                if (!replyTo) return;
                auto [post, err] = portal.store().AddPost(
                    me.id, req.get_param_value("status"), req.get_param_value("source"),
                    req.get_param_value("location"), *replyTo, std::time(nullptr));
                // The store returns the new post together with an error, and the error is read
                // only when there is no post. The other writing routes follow the same pattern.
                if (!post) return SendError(res, req, err.status, err.message);
                SendJson(res, PostRecord(portal, base, *post, me.id));
              }));

  server.Post(api + "direct_messages/new\\.json",
              Authed(portal, [&portal](const auto& req, auto& res, const User& me, const auto& base) {
                const auto replyTo = ReplyToOfNew(req, res, me, "in_reply_to_id");
                if (!replyTo) return;
                // The recipient is passed on as text, so finding the account and refusing an
                // unknown one are left to the store.
                auto [msg, err] = portal.store().AddMessage(me.id, req.get_param_value("user"),
                                                            req.get_param_value("text"), *replyTo,
                                                            std::time(nullptr));
                if (!msg) return SendError(res, req, err.status, err.message);
                SendJson(res, MessageRecord(portal, base, *msg));
              }));

  // One handler serves GET and POST alike, so a plain GET changes data too. The closed-account
  // test stands here because this route does not go through ReplyToOfNew.
  auto retweet = Authed(portal, [&portal](const auto& req, auto& res, const User& me,
                                          const auto& base) {
    if (me.deleted) return SendError(res, req, 403, "This account is closed.");
    auto [post, err] = portal.store().Retweet(me.id, IdParam(req.matches[1]), std::time(nullptr));
    if (!post) return SendError(res, req, err.status, err.message);
    SendJson(res, PostRecord(portal, base, *post, me.id));
  });
  server.Get(api + "statuses/retweet/(\\d+)\\.json", retweet);
  server.Post(api + "statuses/retweet/(\\d+)\\.json", retweet);

  auto favourite = Authed(portal, [&portal](const auto& req, auto& res, const User& me,
                                            const auto& base) {
    auto [post, err] = portal.store().AddFavourite(me.id, IdParam(req.matches[1]));
    if (!post) return SendError(res, req, err.status, err.message);
    // The record is built after the mark is stored, and PostRecord asks the store afresh, so the
    // answer already reflects it.
    SendJson(res, PostRecord(portal, base, *post, me.id));
  });
  server.Get(api + "favorites/create/(\\d+)\\.json", favourite);
  server.Post(api + "favorites/create/(\\d+)\\.json", favourite);

  server.Get(api + "favorites\\.json",
             Authed(portal, [&portal](const auto& req, auto& res, const User& me, const auto& base) {
               SendJson(res, PostList(portal, base, portal.store().Favourites(me.id, CountParam(req)),
                                      me.id));
             }));

  // Builds the handler for one direction. `follow` is captured by value because the handler lives
  // on in the server long after this call has returned.
  auto friendship = [&portal](bool follow) {
    return Authed(portal, [&portal, follow](const auto& req, auto& res, const User& me,
                                            const auto& base) {
      // No fallback to the signed-in user, unlike SubjectUser: a missing id is refused with 400.
      const std::string other = req.get_param_value("id");
      if (other.empty()) return SendError(res, req, 400, "Missing id.");
      auto [user, err] = follow ? portal.store().Follow(me.id, other)
                                : portal.store().Unfollow(me.id, other);
      if (!user) return SendError(res, req, err.status, err.message);
      // The counts are read after the change, so they already include it.
      SendJson(res, UserRecord(portal, base, *user));
    });
  };
  server.Get(api + "friendships/create\\.json", friendship(true));
  server.Post(api + "friendships/create\\.json", friendship(true));
  server.Get(api + "friendships/destroy\\.json", friendship(false));
  server.Post(api + "friendships/destroy\\.json", friendship(false));

  // With `friends` true the list holds the accounts the subject follows, otherwise those following
  // it. Ids go out as strings, like the other numbers of this API.
  auto ids = [&portal](bool friends) {
    return Authed(portal, [&portal, friends](const auto& req, auto& res, const User& me,
                                             const auto&) {
      auto who = SubjectUser(portal, req, me);
      if (!who) return SendError(res, req, 404, "Not found");
      ojson a = ojson::array();
      for (Id id : friends ? portal.store().FriendIds(who->id) : portal.store().FollowerIds(who->id)) {
        a.push_back(std::to_string(id));
      }
      SendJson(res, a);
    });
  };
  server.Get(api + "friends/ids\\.json", ids(true));
  server.Get(api + "followers/ids\\.json", ids(false));

  auto users = [&portal](bool friends) {
    return Authed(portal, [&portal, friends](const auto& req, auto& res, const User& me,
                                             const auto& base) {
      auto who = SubjectUser(portal, req, me);
      if (!who) return SendError(res, req, 404, "Not found");
      ojson a = ojson::array();
      for (Id id : friends ? portal.store().FriendIds(who->id) : portal.store().FollowerIds(who->id)) {
        auto u = portal.store().FindUser(id);
        // Missing and closed accounts are left out, not shown as placeholders, so this list can be
        // shorter than the one from the ids routes.
        if (u && !u->deleted) a.push_back(UserRecord(portal, base, *u));
      }
      SendJson(res, a);
    });
  };
  server.Get(api + "users/friends\\.json", users(true));
  server.Get(api + "users/followers\\.json", users(false));
  server.Get(api + "statuses/friends\\.json", users(true));
  server.Get(api + "statuses/followers\\.json", users(false));

  server.Get(api + "users/show\\.json",
             Authed(portal, [&portal](const auto& req, auto& res, const User& me, const auto& base) {
               auto who = SubjectUser(portal, req, me);
               if (!who) return SendError(res, req, 404, "Not found");
               // A closed account that the lookup still finds is answered with the placeholder and
               // status 200, not with 404.
               SendJson(res, UserRecord(portal, base, *who));
             }));

  // Anything else under the API root: a JSON 404, still behind the login so
  // that the answer does not depend on whether a path exists.
  server.Get(api + ".*", Authed(portal, [](const auto& req, auto& res, const User&, const auto&) {
               SendError(res, req, 404, "Not found");
             }));
}

}  // namespace vxo::portal
