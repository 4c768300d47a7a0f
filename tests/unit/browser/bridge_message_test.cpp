#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <tuple>

#include "platform/webview/bridge_message.h"
#include "platform/webview/trusted_folder.h"

using namespace vxo::webview::bridge;

namespace {
// Builds one message that holds every value type plus awkward cases: the lowest 32-bit integer, a
// text with a zero byte inside (hence the explicit length 3) and multi-byte UTF-8.
// DamagedFramesAreRefused computes byte offsets from the 20-character name and from an argument
// being first, so changing either here moves those offsets.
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
  // The length is little-endian. Going through unsigned char matters, because a signed char of
  // 0x80 or more would sign-extend and set all the higher bits of the sum.
  for (int k = 0; k < 8; ++k) len |= std::uint64_t(static_cast<unsigned char>(frame[k])) << (8 * k);
  // The prefix counts only what follows it, so the whole frame is eight bytes longer than the
  // number it states.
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

// The frame of platform/webview/README.md, byte for byte: the wire format
// is what both processes, and any other reader of it, agree on.
TEST(BridgeMessage, AFrameIsTheDocumentedBytes) {
  const std::string golden =
      "37 00 00 00 00 00 00 00 "  // length of what follows: 55
      "03 "                       // kind: ExternalCall
      "02 00 00 00 00 00 00 00 "  // page 2
      "03 00 00 00 00 00 00 00 "  // sequence 3
      "02 00 00 00 47 6f "        // name "Go"
      "06 00 00 00 "              // 6 arguments:
      "03 01 00 00 00 00 00 00 00 "  // integer 1
      "05 01 00 00 00 78 "           // text "x"
      "01 "                          // null
      "02 01 "                       // boolean true
      "04 00 00 00 00 00 00 e0 3f "  // number 0.5
      "00";                          // empty
  // ToMessage sets the kind and the page, and the sequence number is filled in afterwards. The
  // expected length adds up as 1 kind + 8 page + 8 sequence + 6 name + 4 count + 28 for the
  // arguments = 55, or 0x37.
  Message m = ExternalCall{"Go", {Value::Int(1), Value::Text("x"), Value::Null(), Value::Boolean(true),
                                  Value::Double(0.5), Value::Empty()}}
                  .ToMessage(2);
  m.seq = 3;
  std::string hex;
  for (unsigned char c : Encode(m)) {
    static const char digits[] = "0123456789abcdef";
    if (!hex.empty()) hex += ' ';
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  EXPECT_EQ(hex, golden);
}

TEST(BridgeMessage, DamagedFramesAreRefused) {
  std::string body = Encode(Sample()).substr(8);
  // Tries every proper prefix, the empty one included, so a frame cut inside any field must be
  // refused rather than read past its end.
  for (std::size_t cut = 0; cut < body.size(); ++cut) EXPECT_FALSE(Decode(body.substr(0, cut))) << cut;
  EXPECT_FALSE(Decode(body + "x"));  // trailing bytes
  std::string badTag = body;
  // The offset skips kind (1), page (8), sequence (8), name length (4), the 20 name bytes and the
  // argument count (4), which lands on byte 45.
  badTag[1 + 8 + 8 + 4 + 20 + 4] = 9;  // the first argument's tag
  EXPECT_FALSE(Decode(badTag));
  std::string hugeCount = body;
  // Byte 44 is the highest byte of the little-endian count, so nine arguments turn into
  // 0x7f000009. Decode has to refuse this instead of trusting the count.
  hugeCount[1 + 8 + 8 + 4 + 20 + 3] = '\x7f';  // an argument count past the frame
  EXPECT_FALSE(Decode(hugeCount));
  std::string badBool = Encode([] {
    Message m;
    m.args = {Value::Boolean(true)};
    return m;
  }()).substr(8);
  // The boolean is the sole argument, so its value is the last byte of the body. Just 0 and 1 are
  // accepted there.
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
  // One byte at a time is the hardest split: each length and field arrives in pieces. Next is
  // drained after every byte and must yield nothing until a frame is whole.
  for (char c : stream) {
    r.Feed(&c, 1);
    while (auto m = r.Next()) got.push_back(*m);
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, a.name);
  EXPECT_EQ(got[1].kind, Kind::Reply);
  EXPECT_FALSE(r.broken());
  FrameReader bad;
  // Eight 0xff bytes announce a length of 2^64 - 1. The reader must give up on the length alone,
  // since waiting for such a body would never end.
  std::string huge(8, '\xff');
  bad.Feed(huge.data(), huge.size());
  EXPECT_FALSE(bad.Next());
  EXPECT_TRUE(bad.broken());
}

// What one frame makes is bounded by the decoder, not by what the frame
// claims: a megabyte of one-byte arguments, or a count past the bound with
// the bytes to back it, decodes to nothing; frames past the limit end the
// stream before anything is read into memory for them.
TEST(BridgeMessage, OneFrameCannotMakeMoreThanARealMessage) {
  auto bodyWithEmpties = [](std::uint32_t count) {
    Message m;
    m.kind = Kind::ExternalCall;
    m.args.assign(count, Value::Empty());
    return m;
  };
  for (std::uint32_t count : {kMaxArguments + 1, 1000u, 1u << 20}) {
    Message m = bodyWithEmpties(count);
    EXPECT_FALSE(Fits(m)) << count;
    EXPECT_FALSE(Decode(Encode(m).substr(8))) << count;
  }
  Message most = bodyWithEmpties(kMaxArguments);
  EXPECT_TRUE(Fits(most));
  ASSERT_TRUE(Decode(Encode(most).substr(8)));

  // The largest real message, a 1 MiB page text replaced three times over,
  // goes; one past the frame limit does not, and is never sent.
  Message text;
  text.kind = Kind::CallFunction;
  text.name = "App_SetStoredText";
  text.args = {Value::Text("drafts"), Value::Text(std::string(3u << 20, 'x'))};
  EXPECT_TRUE(Fits(text));
  text.args[1].s.assign(kMaxFrame, 'x');
  EXPECT_FALSE(Fits(text));
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_FALSE(WriteFrame(pair[0], text));
  ::close(pair[0]);
  ::close(pair[1]);

  // A length just past the limit breaks the stream at once, with only its
  // eight bytes fed.
  FrameReader reader;
  std::string length;
  for (int k = 0; k < 8; ++k) length.push_back(static_cast<char>(((kMaxFrame + 1) >> (8 * k)) & 0xFF));
  reader.Feed(length.data(), length.size());
  EXPECT_FALSE(reader.Next());
  EXPECT_TRUE(reader.broken());
}

TEST(BridgePayload, EachPayloadReadsBackWhatItWrote) {
  Config config{"/bundle/", {"VXO_HTMLCUSTIOMEVENT", "Other"}};
  Config c = Config::From(*Decode(Encode(config.ToMessage()).substr(8)));
  EXPECT_EQ(c.trustedFolder, "/bundle/");
  EXPECT_EQ(c.externalMembers, config.externalMembers);

  PageReady ready = PageReady::From(PageReady{"file:///b/a.html", true}.ToMessage(3));
  EXPECT_EQ(ready.address, "file:///b/a.html");
  EXPECT_TRUE(ready.installed);

  ExternalCall external = ExternalCall::From(ExternalCall{"Go", {Value::Int(1), Value::Null()}}.ToMessage(3));
  EXPECT_EQ(external.name, "Go");
  EXPECT_EQ(external.args, (std::vector<Value>{Value::Int(1), Value::Null()}));
  EXPECT_EQ(Lookup::From(Lookup{"F"}.ToMessage(3)).name, "F");
  CallFunction fn = CallFunction::From(CallFunction{"F", {Value::Text("a")}}.ToMessage(3));
  EXPECT_EQ(fn.name, "F");
  EXPECT_EQ(fn.args, std::vector<Value>{Value::Text("a")});
  Hook hook = Hook::From(Hook{"mouseout", true}.ToMessage(3));
  EXPECT_EQ(hook.type, "mouseout");
  EXPECT_TRUE(hook.on);
  EXPECT_FALSE(Hook::From(Message{}).on);
  for (Message request : {Hello{}.ToMessage(), Title{}.ToMessage(3), BodySize{}.ToMessage(3), KeysSeen{}.ToMessage(3)})
    EXPECT_TRUE(request.name.empty() && request.args.empty()) << static_cast<int>(request.kind);
  Message keys = KeysSeen{}.ToMessage(3);
  EXPECT_EQ(keys.kind, Kind::KeysSeen);
  EXPECT_EQ(keys.page, 3u);

  ScriptError e = ScriptError::From(ScriptError{12, 4, "boom", "file:///b/a.html"}.ToMessage(3));
  EXPECT_EQ(e.line, 12);
  EXPECT_EQ(e.column, 4);
  EXPECT_EQ(e.message, "boom");
  EXPECT_EQ(e.address, "file:///b/a.html");

  ElementEvent ev = ElementEvent::From(ElementEvent{"mouseover", "A#x", "DIV#"}.ToMessage(3));
  EXPECT_EQ(ev.type, "mouseover");
  EXPECT_EQ(ev.source, "A#x");
  EXPECT_EQ(ev.related, "DIV#");

  Popup show;
  show.op = Popup::Op::Show;
  show.id = 2;
  show.x = -5;
  show.y = 7;
  show.width = 100;
  show.height = 20;
  show.relative = true;
  show.elementX = 30;
  show.elementY = 40;
  auto p = Popup::From(show.ToMessage(3));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->op, Popup::Op::Show);
  EXPECT_EQ(std::make_tuple(p->id, p->x, p->y, p->width, p->height, p->relative, p->elementX, p->elementY),
            std::make_tuple(2, -5, 7, 100, 20, true, 30, 40));

  Message call;
  call.page = 3;
  call.seq = 9;
  Message r = Reply{-2147024809, Value::Text("v"), "why"}.ToMessage(call);
  EXPECT_EQ(r.kind, Kind::Reply);
  EXPECT_EQ(r.seq, 9u);
  Reply reply = Reply::From(r);
  EXPECT_EQ(reply.status, -2147024809);
  EXPECT_EQ(reply.value, Value::Text("v"));
  EXPECT_EQ(reply.text, "why");

  Result a = Result::From(Result{CallStatus::Ok, BodySize{640, 25}.ToValues()}.ToMessage(call));
  EXPECT_EQ(a.status, CallStatus::Ok);
  auto size = BodySize::From(a.values);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 640);
  EXPECT_EQ(size->height, 25);
  EXPECT_FALSE(BodySize::From({}));
  EXPECT_FALSE(BodySize::From({Value::Text("640"), Value::Int(25)}));
  EXPECT_EQ(Result::From(Message{}).status, CallStatus::NoPage);
}

// The page's script builds these from whatever the page passed: odd values
// take safe defaults, never a failure of the host.
TEST(BridgePayload, PopupCallsFromAPageAreClampedAndUnknownOperationsRefused) {
  Message m;
  m.kind = Kind::Popup;
  m.name = "show";
  // In order: id, x, y, width, height, relative, elementX, elementY. Coordinates stop at 100000
  // either way and sizes at 4096, while a text, a NaN or a null counts as 0.
  m.args = {Value::Int(1), Value::Double(1e12), Value::Int(-1000000), Value::Int(50000), Value::Text("9"),
            Value::Int(1), Value::Double(std::nan("")), Value::Null()};
  auto p = Popup::From(m);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, 100000);
  EXPECT_EQ(p->y, -100000);
  EXPECT_EQ(p->width, 4096);
  EXPECT_EQ(p->height, 0);
  EXPECT_FALSE(p->relative);  // only a real boolean counts
  EXPECT_EQ(p->elementX, 0);
  EXPECT_EQ(p->elementY, 0);
  // Missing arguments are tolerated as zeros, whereas an unknown operation name below refuses the
  // whole call.
  m.args.clear();
  auto bare = Popup::From(m);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->id, 0);
  m.name = "resize";
  EXPECT_FALSE(Popup::From(m));

  Message big;
  // 2^40 has 32 zero low bits, so plain narrowing would turn both this value and its negative into
  // 0. For the negative one that would make a failure look like success.
  big.args = {Value::Int(std::int64_t(1) << 40)};
  EXPECT_GE(Reply::From(big).status, 0);
  big.args = {Value::Int(-(std::int64_t(1) << 40))};
  EXPECT_LT(Reply::From(big).status, 0);  // a failure stays one
}

TEST(BridgePayload, PopupAddressesNameTheirPageAndNumber) {
  EXPECT_EQ(PopupNamePrefix(7), std::string(kPopupPrefix) + "7_");
  // Digits are read up to the first other character, so "7_12x" gives 12. Zero, negative, missing
  // and overflowing numbers give none, and "77_3" must not match page 7 merely because it starts
  // with the same digit.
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

// Both processes decide with this one rule which pages get the bridge.
TEST(TrustedFolder, OnlyFilesInsideTheFolderAreTrusted) {
  // The folder is normalised and always ends in a slash. That slash is what keeps
  // "/b/bundle2/a.html" outside "/b/bundle/".
  EXPECT_EQ(TrustedPrefix("/b/./bundle"), "/b/bundle/");
  EXPECT_EQ(TrustedPrefix(""), "");
  const std::string prefix = TrustedPrefix("/b/bundle/");
  // Plain paths and file addresses are both accepted, and a query or fragment does not matter. Dot
  // segments are resolved before comparing, so "/b/bundle/../other" counts as outside.
  struct Case {
    std::string address;
    bool trusted;
  } cases[] = {
      {"file:///b/bundle/main.html", true},
      {"/b/bundle/main.html", true},
      {"file:///b/bundle/WBDialgos.html?t=#&pageindex=5", true},
      {"/b/bundle/sub/a.html#x", true},
      {"file:///b/bundle/../other/a.html", false},
      {"/b/bundle2/a.html", false},
      {"file:///b/bundle", false},
      {"http://b/bundle/main.html", false},
      {"about:blank", false},
      {"bundle/main.html", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsInsideTrustedFolder(prefix, c.address), c.trusted) << c.address;
  EXPECT_FALSE(IsInsideTrustedFolder("", "/b/bundle/main.html"));  // an empty folder trusts nothing
}
