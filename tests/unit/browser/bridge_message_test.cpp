#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <tuple>

#include "platform/webview/bridge_message.h"

using namespace vxo::webview::bridge;

namespace {
Message Sample() {
  Message m;
  m.kind = Kind::ExternalCall;
  m.page = 0x1122334455667788ull;
  m.seq = 7;
  m.name = "VXO_HTMLCUSTIOMEVENT";
  m.args = {Value::Int(4), Value::Text("VXO://108|login.html|1|30|30"), Value::Double(2.5), Value::Boolean(true),
            Value::Null(), Value::Empty(), Value::Int(-2147483648LL), Value::Text(std::string("a\0b", 3)),
            Value::Text("发生错误")};
  return m;
}
}  // namespace

TEST(BridgeMessage, RoundTripKeepsEveryTypedValue) {
  Message m = Sample();
  std::string frame = Encode(m);
  std::uint64_t len = 0;
  for (int k = 0; k < 8; ++k) len |= std::uint64_t(static_cast<unsigned char>(frame[k])) << (8 * k);
  ASSERT_EQ(len + 8, frame.size());
  auto d = Decode(std::string_view(frame).substr(8));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->kind, m.kind);
  EXPECT_EQ(d->page, m.page);
  EXPECT_EQ(d->seq, m.seq);
  EXPECT_EQ(d->name, m.name);
  ASSERT_EQ(d->args.size(), m.args.size());
  for (std::size_t k = 0; k < m.args.size(); ++k) EXPECT_TRUE(d->args[k] == m.args[k]) << k;
  EXPECT_FALSE(Value::Int(1) == Value::Double(1.0));  // integers and numbers stay apart
}

TEST(BridgeMessage, DamagedFramesAreRefused) {
  std::string body = Encode(Sample()).substr(8);
  for (std::size_t cut = 0; cut < body.size(); ++cut) EXPECT_FALSE(Decode(body.substr(0, cut))) << cut;
  EXPECT_FALSE(Decode(body + "x"));  // trailing bytes
  std::string badTag = body;
  badTag[1 + 8 + 8 + 4 + 20 + 4] = 9;  // the first argument's tag
  EXPECT_FALSE(Decode(badTag));
  std::string hugeCount = body;
  hugeCount[1 + 8 + 8 + 4 + 20 + 3] = '\x7f';  // an argument count past the frame
  EXPECT_FALSE(Decode(hugeCount));
  std::string badBool = Encode([] {
    Message m;
    m.args = {Value::Boolean(true)};
    return m;
  }()).substr(8);
  badBool.back() = 2;
  EXPECT_FALSE(Decode(badBool));
}

TEST(BridgeMessage, ReaderReassemblesFramesFedInPieces) {
  Message a = Sample(), b;
  b.kind = Kind::Reply;
  b.seq = 8;
  b.args = {Value::Int(0), Value::Text("ok")};
  std::string stream = Encode(a) + Encode(b);
  FrameReader r;
  std::vector<Message> got;
  for (char c : stream) {
    r.Feed(&c, 1);
    while (auto m = r.Next()) got.push_back(*m);
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, a.name);
  EXPECT_EQ(got[1].kind, Kind::Reply);
  EXPECT_FALSE(r.broken());
  FrameReader bad;
  std::string huge(8, '\xff');
  bad.Feed(huge.data(), huge.size());
  EXPECT_FALSE(bad.Next());
  EXPECT_TRUE(bad.broken());
}

TEST(BridgePayload, EachPayloadReadsBackWhatItWrote) {
  Config config{"/bundle/", {"VXO_HTMLCUSTIOMEVENT", "Other"}};
  Config c = Config::From(*Decode(Encode(config.ToMessage()).substr(8)));
  EXPECT_EQ(c.trustedFolder, "/bundle/");
  EXPECT_EQ(c.externalMembers, config.externalMembers);

  PageReady ready = PageReady::From(PageReady{"file:///b/a.html", true}.ToMessage(3));
  EXPECT_EQ(ready.address, "file:///b/a.html");
  EXPECT_TRUE(ready.installed);

  ScriptError e = ScriptError::From(ScriptError{12, 4, "boom", "file:///b/a.html"}.ToMessage(3));
  EXPECT_EQ(e.line, 12);
  EXPECT_EQ(e.column, 4);
  EXPECT_EQ(e.message, "boom");
  EXPECT_EQ(e.address, "file:///b/a.html");

  ElementEvent ev = ElementEvent::From(ElementEvent{"mouseover", "A#x", "DIV#"}.ToMessage(3));
  EXPECT_EQ(ev.type, "mouseover");
  EXPECT_EQ(ev.source, "A#x");
  EXPECT_EQ(ev.related, "DIV#");

  PopupCall show;
  show.op = PopupCall::Op::Show;
  show.id = 2;
  show.x = -5;
  show.y = 7;
  show.width = 100;
  show.height = 20;
  show.relative = true;
  show.elementX = 30;
  show.elementY = 40;
  auto p = PopupCall::From(show.ToMessage(3));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->op, PopupCall::Op::Show);
  EXPECT_EQ(std::make_tuple(p->id, p->x, p->y, p->width, p->height, p->relative, p->elementX, p->elementY),
            std::make_tuple(2, -5, 7, 100, 20, true, 30, 40));

  Message call;
  call.page = 3;
  call.seq = 9;
  Message r = HostReply{-2147024809, Value::Text("v"), "why"}.ToMessage(call);
  EXPECT_EQ(r.kind, Kind::Reply);
  EXPECT_EQ(r.seq, 9u);
  HostReply reply = HostReply::From(r);
  EXPECT_EQ(reply.status, -2147024809);
  EXPECT_EQ(reply.value, Value::Text("v"));
  EXPECT_EQ(reply.text, "why");

  Answer a = Answer::From(Answer{CallStatus::Ok, BodySize{640, 25}.ToValues()}.ToMessage(call));
  EXPECT_EQ(a.status, CallStatus::Ok);
  auto size = BodySize::From(a.values);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 640);
  EXPECT_EQ(size->height, 25);
  EXPECT_FALSE(BodySize::From({}));
  EXPECT_FALSE(BodySize::From({Value::Text("640"), Value::Int(25)}));
  EXPECT_EQ(Answer::From(Message{}).status, CallStatus::NoPage);
}

// The page's script builds these from whatever the page passed: odd values
// take safe defaults, never a failure of the host.
TEST(BridgePayload, PopupCallsFromAPageAreClampedAndUnknownOperationsRefused) {
  Message m;
  m.kind = Kind::Popup;
  m.name = "show";
  m.args = {Value::Int(1), Value::Double(1e12), Value::Int(-1000000), Value::Int(50000), Value::Text("9"),
            Value::Int(1), Value::Double(std::nan("")), Value::Null()};
  auto p = PopupCall::From(m);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, 100000);
  EXPECT_EQ(p->y, -100000);
  EXPECT_EQ(p->width, 4096);
  EXPECT_EQ(p->height, 0);
  EXPECT_FALSE(p->relative);  // only a real boolean counts
  EXPECT_EQ(p->elementX, 0);
  EXPECT_EQ(p->elementY, 0);
  m.args.clear();
  auto bare = PopupCall::From(m);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->id, 0);
  m.name = "resize";
  EXPECT_FALSE(PopupCall::From(m));

  Message big;
  big.args = {Value::Int(std::int64_t(1) << 40)};
  EXPECT_GE(HostReply::From(big).status, 0);
  big.args = {Value::Int(-(std::int64_t(1) << 40))};
  EXPECT_LT(HostReply::From(big).status, 0);  // a failure stays one
}

TEST(BridgePayload, PopupAddressesNameTheirPageAndNumber) {
  EXPECT_EQ(PopupNamePrefix(7), std::string(kPopupPrefix) + "7_");
  struct Case {
    std::string address;
    std::optional<int> number;
  } cases[] = {
      {std::string(kPopupAddressStart) + kPopupPrefix + "7_3", 3},
      {std::string(kPopupAddressStart) + kPopupPrefix + "7_12x", 12},
      {std::string(kPopupAddressStart) + kPopupPrefix + "7_0", std::nullopt},
      {std::string(kPopupAddressStart) + kPopupPrefix + "7_-1", std::nullopt},
      {std::string(kPopupAddressStart) + kPopupPrefix + "7_", std::nullopt},
      {std::string(kPopupAddressStart) + kPopupPrefix + "8_3", std::nullopt},
      {std::string(kPopupAddressStart) + kPopupPrefix + "77_3", std::nullopt},
      {std::string("about:blank") + kPopupPrefix + "7_3", std::nullopt},
      {std::string(kPopupAddressStart) + kPopupPrefix + "7_99999999999", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(PopupNumber(c.address, 7), c.number) << c.address;
}
