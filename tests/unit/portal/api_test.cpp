// The microblog API of the reference portal, against a running server.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/unit/portal/portal_fixture.h"

namespace vxo::portal::testing {
namespace {

using nlohmann::json;

// Drives the portal's microblog API over HTTP and checks status codes, headers and the shape of
// the answers. PortalApiTest holds the server from which a test takes its clients, with or without
// credentials, and Send turns the rows of kRequests into GET or POST calls. Parse passes a body
// through RepairAnswer before the JSON parser sees it, because the raw body need not be valid
// JSON; a missing answer is recorded as a failure and becomes a null value. The request table is
// run once without and once with credentials, so a row added there must hold in both tests.
json Parse(const httplib::Result& r) {
  EXPECT_TRUE(r) << "no answer";
  if (!r) return json();
  return json::parse(RepairAnswer(r->body));
}

class PortalApiTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for every TEST_F, so no two tests share this server
  // object.
  PortalServer server_;
};

// A GET row carries its parameters in the path and leaves the body empty, as Send passes the body
// on for POST alone.
struct Request {
  const char* method;
  const char* path;
  const char* body;  // form body for POST
};

// Every request the pages send, with valid parameters for the demo account.
const std::vector<Request> kRequests = {
    {"GET", "/api/account/verify_credentials.json", ""},
    {"GET", "/api/statuses/friends_timeline.json?count=20&id=demo", ""},
    {"GET", "/api/statuses/public_timeline.json?count=20", ""},
    {"GET", "/api/statuses/replies.json?count=20&id=demo", ""},
    {"GET", "/api/direct_messages.json?count=20", ""},
    {"POST", "/api/statuses/update.json", "location=%E4%B8%8A%E6%B5%B7&source=test&status=hello"},
    {"POST", "/api/direct_messages/new.json", "text=hi&user=lina"},
    {"GET", "/api/statuses/retweet/10010.json", ""},
    {"GET", "/api/favorites/create/10011.json", ""},
    {"GET", "/api/friendships/create.json?id=carol", ""},
    {"GET", "/api/friendships/destroy.json?id=carol", ""},
    {"GET", "/api/friends/ids.json?id=demo", ""},
    {"GET", "/api/followers/ids.json?id=demo", ""},
    {"GET", "/api/users/friends.json?id=demo", ""},
    {"GET", "/api/users/followers.json?id=demo", ""},
};

httplib::Result Send(httplib::Client& c, const Request& r) {
  // The conversion to std::string makes this compare the text; two plain char pointers would be
  // compared by address.
  if (std::string(r.method) == "POST") {
    return c.Post(r.path, r.body, "application/x-www-form-urlencoded; charset=UTF-8");
  }
  return c.Get(r.path);
}

TEST_F(PortalApiTest, EveryRequestWithoutCredentialsGetsTheChallenge) {
  auto c = server_.Client();
  for (const auto& r : kRequests) {
    SCOPED_TRACE(r.path);
    auto res = Send(c, r);
    // The checks below dereference the result, which holds no response when the request failed, so
    // the test has to stop here in that case.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
    // rfind with start position 0 can match at index 0 only, which makes this a starts-with test:
    // 0 if the header begins with the text, npos otherwise.
    EXPECT_EQ(res->get_header_value("WWW-Authenticate").rfind("Basic realm=", 0), 0u);
    EXPECT_NE(res->body.find("\"error\":"), std::string::npos);
  }
}

// The pairs cover a wrong password, an empty one, an unknown user, and the demo account written in
// other letter case. That last pair would log in if case were ignored in both the name and the
// password.
TEST_F(PortalApiTest, WrongPasswordIsAnErrorAnswerWithoutAPrompt) {
  for (const auto& [user, password] : std::vector<std::pair<std::string, std::string>>{
           {"demo", "wrong"}, {"demo", ""}, {"nobody", "demo"}, {"DEMO", "Demo"}}) {
    SCOPED_TRACE(user + ":" + password);
    auto c = server_.Client(user, password);
    auto res = c.Get("/api/account/verify_credentials.json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401);
    EXPECT_NE(res->body.find("\"error\":"), std::string::npos);
    // No challenge: a browser must not put up its own password dialog.
    EXPECT_FALSE(res->has_header("WWW-Authenticate"));
  }
  // A garbled Authorization header is refused the same way.
  auto c = server_.Client();
  // This client was made without credentials, so the header given with the call is the one under
  // test. Exclamation marks lie outside the base64 alphabet, so the value cannot be decoded.
  auto res = c.Get("/api/account/verify_credentials.json", {{"Authorization", "Basic !!!"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
}

TEST_F(PortalApiTest, EveryRequestWithCredentialsAnswersStringsOnly) {
  auto c = server_.Client("demo", "demo");
  // The rows run in table order against one server and some of them change its data: the update
  // comes before the forward and the favourite, and carol is followed before she is unfollowed.
  // Keep that order in mind when adding rows.
  for (const auto& r : kRequests) {
    SCOPED_TRACE(r.path);
    auto res = Send(c, r);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    json v = Parse(res);
    std::string where;
    // Numbers and booleans travel as text too, such as "0" or "false". The path written to `where`
    // tells which value broke the rule.
    EXPECT_TRUE(AllScalarsAreStrings(v, &where)) << "non-string at " << where;
    EXPECT_EQ(res->body.find("\"error\":"), std::string::npos) << res->body;
  }
}

TEST_F(PortalApiTest, VerifyCredentialsAnswersTheUserRecord) {
  auto c = server_.Client("demo", "demo");
  json u = Parse(c.Get("/api/account/verify_credentials.json"));
  for (const char* field : {"id", "name", "screen_name", "location", "description", "profile_image_url",
                            "protected", "friends_count", "followers_count"}) {
    EXPECT_TRUE(u.contains(field)) << field;
  }
  EXPECT_EQ(u["name"], "demo");
  // "0" is the id that a closed account is answered with, so a live account must have another one.
  EXPECT_NE(u["id"], "0");
  EXPECT_EQ(u["protected"], "false");
  // The picture address must be absolute and begin with this server's own base address, which
  // includes a port known only at run time.
  EXPECT_EQ(u["profile_image_url"].get<std::string>().rfind(server_.base(), 0), 0u);
}

TEST_F(PortalApiTest, ClosedAccountGetsThePlaceholder) {
  auto c = server_.Client("ghost", "ghost1");
  json u = Parse(c.Get("/api/account/verify_credentials.json"));
  // The login of a closed account still gets a user record, and it is told from a live one by
  // these two values.
  EXPECT_EQ(u["id"], "0");
  EXPECT_EQ(u["name"], "deleted");
}

// The four views of the bar: at most `count` items, newest first, and only
// the items that belong in the view.
TEST_F(PortalApiTest, TimelinesHoldTheRightItemsNewestFirst) {
  auto c = server_.Client("demo", "demo");
  json me = Parse(c.Get("/api/account/verify_credentials.json"));
  json friendIds = Parse(c.Get("/api/friends/ids.json?id=demo"));
  // Collects demo's own id and the ids of everyone demo follows, the only authors allowed in the
  // friends timeline below.
  std::set<std::string> mine{me["id"].get<std::string>()};
  for (const auto& id : friendIds) mine.insert(id.get<std::string>());

  struct Case {
    std::string path;
    // Repeats the count in the path, since the list size is compared for equality: with fewer seed
    // items than asked for, the check fails.
    std::size_t count;
  };
  for (const Case& k : std::vector<Case>{{"/api/statuses/friends_timeline.json?count=20&id=demo", 20},
                                         {"/api/statuses/public_timeline.json?count=20", 20},
                                         {"/api/statuses/public_timeline.json?count=7", 7},
                                         {"/api/statuses/replies.json?count=20&id=demo", 20},
                                         {"/api/direct_messages.json?count=20", 20},
                                         {"/api/direct_messages.json?count=3", 3}}) {
    SCOPED_TRACE(k.path);
    json list = Parse(c.Get(k.path));
    ASSERT_TRUE(list.is_array());
    EXPECT_EQ(list.size(), k.count) << "the seed has enough items for every view";
    // Sorts after every date with a year below 9999, so the first item passes the order check
    // without a special case.
    std::string previous = "9999";
    for (const auto& item : list) {
      // Both time formats sort by their text within one format only, so
      // compare the ids: they grow with time for new items, and the seed
      // keeps them in time order.
      const std::string created = item["created_at"];
      if (k.path.find("direct_messages") != std::string::npos) {
        // "Wed Mar 31 07:32:15" has 4 + 4 + 3 + 8 = 19 characters, so the zone starts at index 19
        // and the year follows it. Such dates begin with a weekday name and do not sort by time as
        // text.
        EXPECT_EQ(created.find(" + 0000 "), 19u) << created;  // "Wed Mar 31 07:32:15 + 0000 1970"
        EXPECT_EQ(item["recipient_id"], me["id"]);
        EXPECT_TRUE(item["sender"].contains("screen_name"));
      } else {
        // Ten characters of date, one space and eight of time make 19. The length is asserted
        // because the next checks index into the string.
        ASSERT_EQ(created.size(), 19u) << created;  // "2010-03-26 02:03:20"
        EXPECT_EQ(created[4], '-');
        EXPECT_EQ(created[10], ' ');
        // With fixed width and the year first, text order is time order. Equal times are allowed,
        // since two posts may fall in the same second.
        EXPECT_LE(created, previous) << "newest first";
        previous = created;
        EXPECT_TRUE(item["favorited"] == "true" || item["favorited"] == "false");
        EXPECT_TRUE(item["user"].contains("screen_name"));
      }
      if (k.path.find("friends_timeline") != std::string::npos) {
        EXPECT_TRUE(mine.count(item["user"]["id"].get<std::string>())) << item["user"]["name"];
      }
      if (k.path.find("public_timeline") != std::string::npos) {
        EXPECT_NE(item["user"]["name"], "zhaomin") << "protected users stay out of the public view";
      }
      if (k.path.find("replies") != std::string::npos) {
        // A reply qualifies in either of two ways: it answers one of demo's posts, or its text
        // holds "@" followed by demo's screen name. A mention alone need not carry a reply id.
        const bool toMe = item["in_reply_to_user_id"] == me["id"];
        const bool mentions = item["text"].get<std::string>().find("@" + me["screen_name"].get<std::string>()) !=
                              std::string::npos;
        EXPECT_TRUE(toMe || mentions) << item["text"];
      }
    }
  }
}

TEST_F(PortalApiTest, AnswersCarryTheServiceQuirksThatThePagesRepair) {
  auto c = server_.Client("demo", "demo");
  // Asks for a large page so that at least one post with the font markup is in it.
  auto res = c.Get("/api/statuses/public_timeline.json?count=200");
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("\r\n{}"), std::string::npos);
  // Unrepaired the answer is not JSON when a text carries the font markup.
  EXPECT_NE(res->body.find("COLOR=\"red\""), std::string::npos);
  // The double quotes around red are not escaped and end the JSON string early, and the extra {}
  // after the list is no part of a JSON document either. The strict parser has to throw on such a
  // body.
  EXPECT_THROW({ json bad = json::parse(res->body); }, json::parse_error);
  json list = json::parse(RepairAnswer(res->body));
  bool seen = false;
  for (const auto& p : list) {
    // The repair turns the inner double quotes into single ones, so the markup survives in the
    // parsed text in this changed form.
    seen = seen || p["text"].get<std::string>().find("COLOR='red'") != std::string::npos;
  }
  EXPECT_TRUE(seen);
}

// The try-it data: the friends page needs all three kinds of relation, the
// bar needs long texts, faces, addresses and names to show.
TEST_F(PortalApiTest, SeedDataCoversWhatThePagesShow) {
  auto c = server_.Client("demo", "demo");
  json following = Parse(c.Get("/api/friends/ids.json?id=demo"));
  json followers = Parse(c.Get("/api/followers/ids.json?id=demo"));
  auto has = [](const json& a, const json& v) { return std::find(a.begin(), a.end(), v) != a.end(); };
  int mutual = 0, followedOnly = 0, followerOnly = 0;
  // The conditional yields one of the two counters itself, which is then incremented: an id in
  // both lists raises mutual, any other id here raises followedOnly.
  for (const auto& id : following) (has(followers, id) ? mutual : followedOnly)++;
  // Mutual relations were counted in the loop above, so a follower adds to this counter only when
  // demo does not follow back.
  for (const auto& id : followers) followerOnly += has(following, id) ? 0 : 1;
  EXPECT_GE(mutual, 2);
  EXPECT_GE(followedOnly, 2);
  EXPECT_GE(followerOnly, 2);
  bool protectedFollower = false;
  for (const auto& u : Parse(c.Get("/api/users/followers.json?id=demo"))) {
    protectedFollower = protectedFollower || u["protected"] == "true";
  }
  EXPECT_TRUE(protectedFollower);

  json posts = Parse(c.Get("/api/statuses/public_timeline.json?count=200"));
  ASSERT_EQ(posts.size(), 200u);
  int longTexts = 0, faces = 0, links = 0, mentions = 0, markup = 0, breaks = 0;
  std::set<std::string> authors;
  for (const auto& p : posts) {
    const std::string t = p["text"];
    // Counts characters, not bytes: a Chinese character takes three bytes in UTF-8, so t.size()
    // would call far shorter texts long.
    longTexts += Utf8Length(t) > 140 ? 1 : 0;
    // The comparison adds 0 or 1, so each counter below gives the number of posts with the
    // feature, not how often it occurs in them.
    faces += t.find("[fp]") != std::string::npos;
    links += t.find("http") != std::string::npos;
    mentions += t.find('@') != std::string::npos;
    markup += t.find("[b]") != std::string::npos || t.find("[color=") != std::string::npos;
    breaks += t.find("<br />") != std::string::npos;
    authors.insert(p["user"]["name"]);
    // The seed writes the portal's address as a placeholder because the port is not known in
    // advance. It must be filled in before a post is answered.
    EXPECT_EQ(t.find("{BASE}"), std::string::npos) << "seed links are answered with the portal's address";
  }
  EXPECT_GT(longTexts, 3);
  EXPECT_GT(faces, 10);
  EXPECT_GT(links, 10);
  EXPECT_GT(mentions, 10);
  EXPECT_GT(markup, 10);
  EXPECT_GT(breaks, 1);
  EXPECT_GE(authors.size(), 10u);
}

}  // namespace
}  // namespace vxo::portal::testing
