// Requests that change the portal's data, and what later answers show.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/unit/portal/portal_fixture.h"

namespace vxo::portal::testing {
namespace {

using nlohmann::json;

// Changes the portal's data through one account and reads the result back through the same and
// other accounts. The fixture keeps one server with two logged-in clients, so that what demo_
// posts, sends, marks or follows can be looked for with lina_, and tests make a further client
// when they need a third view. The id in the answer to a change ties it to the lists fetched
// later, which HasId searches. kForm is the content type of every POST here.
constexpr char kForm[] = "application/x-www-form-urlencoded; charset=UTF-8";

// After a missing answer the caller gets a null value, which iterates like an empty list, so HasId
// finds nothing in it.
json Parse(const httplib::Result& r) {
  if (!r) {
    ADD_FAILURE() << "no answer";
    return json();
  }
  return json::parse(RepairAnswer(r->body));
}

// Every item needs an "id", because looking up a missing key in a constant JSON object is not
// allowed. An empty list gives false.
bool HasId(const json& list, const std::string& id) {
  return std::any_of(list.begin(), list.end(), [&](const json& i) { return i["id"] == id; });
}

class PortalMutationTest : public ::testing::Test {
 protected:
  // Must stay before the clients: members are initialized in the order of declaration, and both
  // clients are made from the server. They are also destroyed before it.
  PortalServer server_;
  httplib::Client demo_ = server_.Client("demo", "demo");
  httplib::Client lina_ = server_.Client("lina", "lina1");
};

TEST_F(PortalMutationTest, APostShowsUpInTheTimelines) {
  // Chinese text, markup and form-encoding specials survive the trip.
  const std::string text = "测试 [b]粗体[/b] a+b=c & 100% [fp]3[/fp]";
  // Each value is encoded by itself. Left raw in a form body, the & in the text would end the
  // status field, the + would be read as a space, and the % would start an escape.
  auto r = demo_.Post("/api/statuses/update.json",
                      "location=" + FormEncode("上海") + "&source=" +
                          FormEncode("蓝桥阅栏") + "&status=" +
                          FormEncode(text),
                      kForm);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  json post = Parse(r);
  EXPECT_EQ(post["text"], text);
  EXPECT_EQ(post["source"], "蓝桥阅栏");
  EXPECT_EQ(post["user"]["name"], "demo");
  const std::string id = post["id"];

  json mine = Parse(demo_.Get("/api/statuses/friends_timeline.json?count=20&id=demo"));
  ASSERT_FALSE(mine.empty());
  EXPECT_EQ(mine[0]["id"], id) << "the newest item comes first";
  // Nothing else posts to this server in between, so the new post must lead the public view as
  // well.
  EXPECT_EQ(Parse(demo_.Get("/api/statuses/public_timeline.json?count=20"))[0]["id"], id);
  // lina follows demo; bob does not.
  EXPECT_TRUE(HasId(Parse(lina_.Get("/api/statuses/friends_timeline.json?count=20&id=lina")), id));
  auto bob = server_.Client("bob", "bob1");
  // Without this check the test would also pass if the friends timeline simply showed everyone's
  // posts.
  EXPECT_FALSE(HasId(Parse(bob.Get("/api/statuses/friends_timeline.json?count=20&id=bob")), id));
}

TEST_F(PortalMutationTest, AReplyReachesTheAuthorsReplies) {
  json linaPosts = Parse(lina_.Get("/api/statuses/friends_timeline.json?count=200&id=lina"));
  std::string target;
  for (const auto& p : linaPosts) {
    // Without a break the last match wins. The list runs from new to old, so the target is the
    // oldest of lina's posts on the page.
    if (p["user"]["name"] == "lina") target = p["id"];
  }
  ASSERT_FALSE(target.empty()) << "the seed has posts by lina";
  // The target is an id of digits and needs no encoding.
  auto r = demo_.Post("/api/statuses/update.json",
                      "location=&source=x&in_reply_to_status_id=" + target + "&status=agree", kForm);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  json reply = Parse(r);
  EXPECT_EQ(reply["in_reply_to_status_id"], target);
  json replies = Parse(lina_.Get("/api/statuses/replies.json?count=20&id=lina"));
  ASSERT_FALSE(replies.empty());
  // The reply names no one in its text, so it can reach lina's replies only through the post it
  // answers.
  EXPECT_EQ(replies[0]["id"], reply["id"]);
}

TEST_F(PortalMutationTest, APrivateMessageReachesItsRecipientOnly) {
  auto r = demo_.Post("/api/direct_messages/new.json", "text=" + FormEncode("你好，李娜") +
                                                          "&user=lina",
                      kForm);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  json msg = Parse(r);
  EXPECT_EQ(msg["sender"]["name"], "demo");
  EXPECT_EQ(msg["recipient"]["name"], "lina");
  json inbox = Parse(lina_.Get("/api/direct_messages.json?count=20"));
  ASSERT_FALSE(inbox.empty());
  EXPECT_EQ(inbox[0]["id"], msg["id"]);
  EXPECT_EQ(inbox[0]["text"], "你好，李娜");
  // The inbox holds received messages, so the sender does not find the message in the sender's own
  // list.
  EXPECT_FALSE(HasId(Parse(demo_.Get("/api/direct_messages.json?count=20")), msg["id"]));
  // A reply to it names the message it answers.
  auto back = lina_.Post("/api/direct_messages/new.json",
                         "text=hi&user=demo&in_reply_to_id=" + msg["id"].get<std::string>(), kForm);
  ASSERT_TRUE(back);
  EXPECT_EQ(Parse(back)["in_reply_to_id"], msg["id"]);
}

TEST_F(PortalMutationTest, ForwardAndFavouriteAreVisibleLater) {
  json pub = Parse(demo_.Get("/api/statuses/public_timeline.json?count=50"));
  std::string id;
  for (const auto& p : pub) {
    // The post must not yet be a favourite of demo, or the "true" below would prove nothing, and
    // it must be someone else's, so that the forwarded copy has a different author.
    if (p["favorited"] == "false" && p["user"]["name"] != "demo") id = p["id"];
  }
  ASSERT_FALSE(id.empty());
  auto fav = demo_.Get("/api/favorites/create/" + id + ".json");
  ASSERT_TRUE(fav);
  EXPECT_EQ(fav->status, 200);
  EXPECT_EQ(Parse(fav)["favorited"], "true");
  for (const auto& p : Parse(demo_.Get("/api/statuses/public_timeline.json?count=50"))) {
    if (p["id"] == id) {
      EXPECT_EQ(p["favorited"], "true");
    }
  }
  // Favourites are per account.
  for (const auto& p : Parse(lina_.Get("/api/statuses/public_timeline.json?count=50"))) {
    if (p["id"] == id) {
      // The mark belongs to the pair of account and post: demo's change leaves lina's view of the
      // same post as it was.
      EXPECT_EQ(p["favorited"], "false");
    }
  }

  auto rt = demo_.Get("/api/statuses/retweet/" + id + ".json");
  ASSERT_TRUE(rt);
  ASSERT_EQ(rt->status, 200);
  json forwarded = Parse(rt);
  // Forwarding makes a new post by demo with its own id, which is why it leads demo's timeline on
  // the page of one item below.
  EXPECT_NE(forwarded["id"], id);
  EXPECT_EQ(forwarded["user"]["name"], "demo");
  EXPECT_EQ(Parse(demo_.Get("/api/statuses/friends_timeline.json?count=1&id=demo"))[0]["id"], forwarded["id"]);
}

TEST_F(PortalMutationTest, FollowAndUnfollowChangeTheLists) {
  json carol = Parse(demo_.Get("/api/friendships/create.json?id=carol"));
  ASSERT_EQ(carol["name"], "carol");
  // The answer to the follow request is the record of the followed user. Its id is needed because
  // the ids lists hold ids, not names.
  const std::string carolId = carol["id"];
  json ids = Parse(demo_.Get("/api/friends/ids.json?id=demo"));
  EXPECT_NE(std::find(ids.begin(), ids.end(), carolId), ids.end());
  EXPECT_TRUE(HasId(Parse(demo_.Get("/api/users/friends.json?id=demo")), carolId));
  auto carolClient = server_.Client("carol", "carol1");
  // Checks the same relation from the other side: demo's id must now be among carol's followers.
  json followers = Parse(carolClient.Get("/api/followers/ids.json?id=carol"));
  EXPECT_NE(std::find(followers.begin(), followers.end(), Parse(demo_.Get("/api/account/verify_credentials.json"))["id"]),
            followers.end());

  auto gone = demo_.Get("/api/friendships/destroy.json?id=carol");
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 200);
  // The lists fetched earlier are copies and do not change, so they are asked for again after the
  // unfollow.
  ids = Parse(demo_.Get("/api/friends/ids.json?id=demo"));
  EXPECT_EQ(std::find(ids.begin(), ids.end(), carolId), ids.end());
  EXPECT_FALSE(HasId(Parse(demo_.Get("/api/users/friends.json?id=demo")), carolId));
  // carol still follows demo: she stays among the followers.
  EXPECT_TRUE(HasId(Parse(demo_.Get("/api/users/followers.json?id=demo")), carolId));
}

TEST_F(PortalMutationTest, BadChangesAreRefusedWithAnError) {
  struct Case {
    std::string what, method, path, body;
    int status;
  };
  std::string over140;
  // Each of these characters takes three bytes in UTF-8: 141 of them make 423 bytes and are
  // refused, while the 140 further down make 420 and pass. The limit therefore counts characters.
  for (int i = 0; i < 141; ++i) over140 += "字";
  // "%20%0D%0A" decodes to a space and a line break, so a post of blanks counts as empty. A reply
  // id that is not a number gives 400, a number that no post has gives 404. An unknown user gives
  // 403 as the recipient of a message but 404 in a follow request.
  const std::vector<Case> cases = {
      {"empty post", "POST", "/api/statuses/update.json", "status=%20%0D%0A", 403},
      {"over 140 characters", "POST", "/api/statuses/update.json",
       "status=" + FormEncode(over140), 403},
      {"reply to nothing", "POST", "/api/statuses/update.json", "status=x&in_reply_to_status_id=1", 404},
      {"bad reply id", "POST", "/api/statuses/update.json", "status=x&in_reply_to_status_id=abc", 400},
      {"message to nobody", "POST", "/api/direct_messages/new.json", "text=x&user=nobody", 403},
      {"message to a closed account", "POST", "/api/direct_messages/new.json", "text=x&user=ghost", 403},
      {"forward nothing", "GET", "/api/statuses/retweet/1.json", "", 404},
      {"favourite nothing", "GET", "/api/favorites/create/1.json", "", 404},
      {"follow nobody", "GET", "/api/friendships/create.json?id=nobody", "", 404},
      {"follow oneself", "GET", "/api/friendships/create.json?id=demo", "", 403},
      {"unknown request", "GET", "/api/statuses/nothing.json", "", 404},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto r = k.method == "POST" ? demo_.Post(k.path, k.body, kForm) : demo_.Get(k.path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, k.status);
    // Each refusal has to carry an error text in its body as well as the status.
    EXPECT_NE(r->body.find("\"error\":"), std::string::npos);
  }
  // 140 characters exactly are fine.
  std::string exactly140;
  // The longest text allowed, one character below the refused one, pins the limit from the other
  // side.
  for (int i = 0; i < 140; ++i) exactly140 += "字";
  auto ok = demo_.Post("/api/statuses/update.json", "status=" + FormEncode(exactly140), kForm);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
}

}  // namespace
}  // namespace vxo::portal::testing
