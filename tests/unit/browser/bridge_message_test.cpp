#include <gtest/gtest.h>

#include <cmath>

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
