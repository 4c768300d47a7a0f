// The web process's calls to the program, over a socket pair whose program
// end is scripted: frames written to it before the call are what the
// program "sends".
#include "platform/webview/host_calls.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace bridge = vxo::webview::bridge;
using bridge::HostCalls;
using bridge::Kind;
using bridge::Message;
using bridge::Value;

namespace {

class HostCallsTest : public ::testing::Test {
 protected:
  void SetUp() override { Connect(); }
  void TearDown() override { CloseProgramEnd(); }

  // A fresh connection (the old one closed).
  void Connect() {
    CloseProgramEnd();
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    calls_.Attach(fds[0]);
    program_ = fds[1];
  }
  void CloseProgramEnd() {
    if (program_ >= 0) close(program_);
    program_ = -1;
  }

  // What the program sends: a reply to the call with sequence `seq`.
  void ProgramReplies(std::uint64_t seq, const std::string& text) {
    Message call;
    call.kind = Kind::ExternalCall;
    call.page = 7;
    call.seq = seq;
    ASSERT_TRUE(bridge::WriteFrame(program_, bridge::Reply{0, Value::Text(text), {}}.ToMessage(call)));
  }
  void ProgramAsks(std::uint64_t seq, const std::string& function) {
    Message m = bridge::CallFunction{function, {}}.ToMessage(7);
    m.seq = seq;
    ASSERT_TRUE(bridge::WriteFrame(program_, m));
  }
  static Message PageCall(const std::string& name) { return bridge::ExternalCall{name, {}}.ToMessage(7); }
  // The names of the calls the program received, in order.
  std::vector<std::string> ProgramReceived() {
    std::vector<std::string> names;
    Message m;
    for (;;) {
      pollfd p{program_, POLLIN, 0};
      if (poll(&p, 1, 0) != 1 || !bridge::ReadFrame(program_, &m)) break;
      names.push_back(m.name);
    }
    return names;
  }

  HostCalls calls_;
  int program_ = -1;
};

std::string TextOf(const Message& reply) { return bridge::Reply::From(reply).value.s; }

}  // namespace

TEST_F(HostCallsTest, NestedCallsEachGetTheirReplyInWhateverOrderTheProgramSends) {
  struct Order {
    const char* what;
    bool outerFirst;  // the outer call's reply comes before the inner one's
  };
  for (const Order& order : {Order{"innermost first", false}, Order{"outer first", true}}) {
    SCOPED_TRACE(order.what);
    Connect();
    // The outer call (1) is served a request whose script calls again (2).
    ProgramAsks(100, "Refresh");
    if (order.outerFirst) ProgramReplies(1, "outer");
    ProgramReplies(2, "inner");
    if (!order.outerFirst) ProgramReplies(1, "outer");

    std::string inner;
    std::vector<std::string> served;
    Message outer;
    ASSERT_TRUE(calls_.Call(PageCall("Outer"), &outer, [&](Message request) {
      served.push_back(request.name);
      Message reply;
      ASSERT_TRUE(calls_.Call(PageCall("Inner"), &reply, [](Message) { FAIL() << "nothing else to serve"; }));
      inner = TextOf(reply);
    }));
    EXPECT_EQ(TextOf(outer), "outer");
    EXPECT_EQ(inner, "inner");
    EXPECT_EQ(served, std::vector<std::string>{"Refresh"});
    EXPECT_EQ(ProgramReceived(), (std::vector<std::string>{"Outer", "Inner"}));
  }
}

TEST_F(HostCallsTest, AReplyForNoWaitingCallIsDroppedAndTheCallGoesOnWaiting) {
  ProgramReplies(41, "stale");
  ProgramReplies(1, "mine");
  Message reply;
  ASSERT_TRUE(calls_.Call(PageCall("Go"), &reply, [](Message) { FAIL() << "a stale reply was served"; }));
  EXPECT_EQ(TextOf(reply), "mine");
  // The next call does not get the stale one either.
  ProgramReplies(2, "next");
  ASSERT_TRUE(calls_.Call(PageCall("Go"), &reply, [](Message) {}));
  EXPECT_EQ(TextOf(reply), "next");
}

TEST_F(HostCallsTest, TheIdleWatchTakesOnlyAFrameThatIsThere) {
  Message m;
  // Nothing there: it answers at once instead of blocking on the read.
  EXPECT_EQ(calls_.TakeWaiting(&m), HostCalls::Next::Nothing);
  ProgramAsks(5, "Title");
  ASSERT_EQ(calls_.TakeWaiting(&m), HostCalls::Next::Message);
  EXPECT_EQ(m.kind, Kind::CallFunction);
  EXPECT_EQ(m.seq, 5u);
  EXPECT_EQ(calls_.TakeWaiting(&m), HostCalls::Next::Nothing);
  CloseProgramEnd();
  EXPECT_EQ(calls_.TakeWaiting(&m), HostCalls::Next::Closed);
  EXPECT_FALSE(calls_.connected());
}

TEST_F(HostCallsTest, ACallEndsWhenTheProgramGoes) {
  // The program goes while the call serves its request.
  ProgramAsks(9, "Refresh");
  Message reply;
  int served = 0;
  EXPECT_FALSE(calls_.Call(PageCall("Go"), &reply, [&](Message) {
    ++served;
    CloseProgramEnd();
  }));
  EXPECT_EQ(served, 1);
  EXPECT_FALSE(calls_.connected());
  EXPECT_FALSE(calls_.Call(PageCall("Again"), &reply, [](Message) {}));
  // A call to a program already gone fails; the write raises no SIGPIPE.
  Connect();
  CloseProgramEnd();
  EXPECT_FALSE(calls_.Call(PageCall("Go"), &reply, [](Message) { FAIL(); }));
  EXPECT_FALSE(calls_.connected());
}
