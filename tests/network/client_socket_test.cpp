// Frames and the greeting of the client socket, against a peer thread that
// sends and captures raw bytes; a compressed frame is inflated by python3's
// zlib as an independent check.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "net_test_support.h"
#include "network/client_socket.h"
#include "network/message_manager.h"
#include "network/zlib_stream.h"
#include "scratch_dir.h"

namespace qx {
namespace {

using test::OnePeer;

// Maps each byte to 255 minus itself, so 0 becomes 255 and 7 becomes 248. The mapping is a
// permutation and its own inverse, so one table describes both directions.
std::array<std::uint8_t, 256> Complement() {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(255 - i);
  return t;
}

std::array<std::uint8_t, 256> Identity() {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(i);
  return t;
}

// A message of one string item.
void BuildMessage(TQXMessageAnalyser& a, const std::string& text) {
  // BeginSend must come before the item is written, and PrepareHeader after it. The finished
  // message is 21 + 5 bytes plus the text, so "hello" gives 31.
  a.Manager().BeginSend(7, 9, 102);
  a.WriteAnsiString(text);
  a.Manager().PrepareHeader();
}

// Builds the expected wire form independently of the coding class. The little-endian length counts
// its own four bytes, so a 31-byte body is announced as 35 and an empty body as 4.
std::string Frame(const std::string& body) {
  std::string f;
  AppendLE32(f, static_cast<std::uint32_t>(body.size() + 4));
  return f + body;
}

class ClientSocketTest : public ::testing::Test {
 protected:
  // Connects to the peer and installs the coding.
  void Connect(OnePeer& peer, bool substitute, bool compress, const std::array<std::uint8_t, 256>& table) {
    socket_.SetRemoteHost("127.0.0.1");
    socket_.SetRemotePort(peer.Port());
    socket_.Timeout = 10000;
    // ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper.
    ASSERT_TRUE(socket_.Connect());
    // Setting the coding directly stands in for the greeting, so the peer thread only has to
    // handle frames.
    socket_.Coding.Choose(substitute, compress, table);
  }
  TQXClientSocket socket_;
  TQXMessageAnalyser analyser_;
};

TEST_F(ClientSocketTest, PlainAndSubstitutedFrames) {
  std::string captured;
  // Both frames are the same size, 35 bytes each, because substitution replaces bytes one for one;
  // the peer therefore reads exactly 70.
  OnePeer peer([&](platform::TSocketHandle h) { captured = OnePeer::ReadExactly(h, 2 * (21 + 5 + 5 + 4)); });
  Connect(peer, false, false, Identity());
  BuildMessage(analyser_, "hello");
  std::string message(reinterpret_cast<char*>(analyser_.Buffer().GetDataStart()), 31);
  ASSERT_TRUE(socket_.SendFrame(analyser_.Buffer()));
  socket_.Coding.Choose(true, false, Complement());
  // The same inputs must build the same bytes again, since the second frame is compared with the
  // complement of the first message.
  BuildMessage(analyser_, "hello");
  ASSERT_TRUE(socket_.SendFrame(analyser_.Buffer()));
  // The peer thread writes captured, so it has to finish before the comparison reads it.
  peer.Join();
  std::string complemented = message;
  for (char& c : complemented) c = static_cast<char>(255 - static_cast<std::uint8_t>(c));
  // The length prefix stays plain in both frames; only the body goes through the table.
  EXPECT_EQ(captured, Frame(message) + Frame(complemented));
}

TEST_F(ClientSocketTest, CompressedFrameInflatesWithPythonZlib) {
  std::string captured;
  std::string text(3000, 'q');
  OnePeer peer([&](platform::TSocketHandle h) {
    // The compressed size is not known beforehand, so the prefix is read first and tells how much
    // follows, less the four bytes already taken.
    std::string prefix = OnePeer::ReadExactly(h, 4);
    captured = prefix + OnePeer::ReadExactly(h, GetLE32(reinterpret_cast<const std::uint8_t*>(prefix.data())) - 4);
  });
  Connect(peer, true, true, Complement());
  BuildMessage(analyser_, text);
  std::string message(reinterpret_cast<char*>(analyser_.Buffer().GetDataStart()), 21 + 5 + text.size());
  ASSERT_TRUE(socket_.SendFrame(analyser_.Buffer()));
  peer.Join();
  // Shows that compression really took place: the frame must be smaller than the 3026-byte
  // message.
  ASSERT_LT(captured.size(), message.size());
  test::ScratchDir dir;
  {
    // Each temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file before Python opens it.
    std::ofstream(dir / "frame.bin", std::ios::binary) << captured;
    std::ofstream(dir / "message.bin", std::ios::binary) << message;
  }
  // The script undoes the coding in reverse: it complements the body back, then inflates it,
  // because the sender compresses first and substitutes second. A failed assert gives a nonzero
  // exit status.
  std::string cmd = std::string(QX_PYTHON3) +
                    " -c \"import sys,zlib,struct; f=open(sys.argv[1],'rb').read(); m=open(sys.argv[2],'rb').read();"
                    " n=struct.unpack('<I',f[:4])[0]; assert n==len(f);"
                    " body=bytes(255-b for b in f[4:]); assert zlib.decompress(body)==m\" " +
                    (dir / "frame.bin") + " " + (dir / "message.bin");
  EXPECT_EQ(test::RunCommand(cmd).Status, 0);
}

TEST_F(ClientSocketTest, ReceivedFramesDecodeAndCountAsOneReceive) {
  std::string text = "reply text";
  TQXMessageAnalyser sender;
  BuildMessage(sender, text);
  // Copied before EncodeFrame, which leaves the finished frame in this same buffer.
  std::string message(reinterpret_cast<char*>(sender.Buffer().GetDataStart()), 21 + 5 + text.size());
  TQXFrameCoding coding;
  coding.Choose(true, true, Complement());
  std::int64_t length = 0;
  ASSERT_TRUE(coding.EncodeFrame(sender.Buffer(), length));
  std::string frame(reinterpret_cast<char*>(sender.Buffer().Block()), static_cast<std::size_t>(length));
  OnePeer peer([&](platform::TSocketHandle h) {
    OnePeer::SendAll(h, frame);
    OnePeer::SendAll(h, Frame(""));  // an empty body is a frame too
  });
  Connect(peer, true, true, Complement());
  ASSERT_TRUE(socket_.ReceiveFrame(analyser_.Buffer()));
  EXPECT_EQ(analyser_.Buffer().GetPosition(), static_cast<std::int64_t>(message.size()));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(analyser_.Buffer().GetDataStart()), message.size()), message);
  analyser_.Manager().BeginReceive();
  EXPECT_EQ(analyser_.ReadAnsiString(), text);
  EXPECT_EQ(socket_.ReceiveCalls, 1);
  // The second frame has an empty body, which is not a zlib stream, so compression is switched off
  // before reading it.
  socket_.Coding.Reset();
  ASSERT_TRUE(socket_.ReceiveFrame(analyser_.Buffer()));
  EXPECT_EQ(analyser_.Buffer().GetPosition(), 0);
}

// One coding serves a connection's whole life: its kept zlib states give
// each frame the bytes a fresh stream gives, and a body that does not
// inflate (or inflates too far) leaves the next frame decoding as before.
TEST(FrameCodingTest, KeptStatesCodeEveryFrameAsAFreshStreamWould) {
  TQXFrameCoding sender, receiver;
  sender.Choose(false, true, Identity());
  receiver.Choose(false, true, Identity());
  // Returns the body without its length prefix, so it can be compared with plain zlib output and
  // handed to DecodeBody. The buffer keeps kFrameLengthSize bytes free ahead of the data for that
  // prefix.
  auto encode = [](TQXFrameCoding& c, const std::string& text) {
    TQXDynamicBuffer b(true, kFrameLengthSize);
    b.SetSize(static_cast<std::int64_t>(text.size()));
    b.Write(text.data(), static_cast<std::int64_t>(text.size()));
    std::int64_t n = 0;
    EXPECT_TRUE(c.EncodeFrame(b, n));
    return std::string(reinterpret_cast<char*>(b.Block()) + kFrameLengthSize,
                       static_cast<std::size_t>(n - kFrameLengthSize));
  };
  // Assigns out only on Done, so a refused body leaves the caller's string as it was.
  auto decode = [](TQXFrameCoding& c, const std::string& body, std::int64_t max, std::string& out) {
    TQXDynamicBuffer b(true, kFrameLengthSize);
    b.SetSize(static_cast<std::int64_t>(body.size()));
    b.Write(body.data(), static_cast<std::int64_t>(body.size()));
    TQXInflateResult r = c.DecodeBody(b, static_cast<std::int64_t>(body.size()), max);
    if (r == TQXInflateResult::Done)
      out.assign(reinterpret_cast<char*>(b.GetDataStart()), static_cast<std::size_t>(b.GetPosition()));
    return r;
  };
  const std::string texts[] = {std::string(5000, 'a'), "short", std::string(70000, 'z') + "tail", ""};
  // The second round codes each text again after the others and after refused bodies, so anything
  // left over in a kept state would change the result.
  for (int round = 0; round < 2; ++round) {
    for (const std::string& text : texts) {
      const std::string body = encode(sender, text);
      std::vector<std::uint8_t> fresh = ZlibCompress(text.data(), text.size());
      EXPECT_EQ(body, std::string(fresh.begin(), fresh.end()));
      std::string back;
      ASSERT_EQ(decode(receiver, body, 1 << 20, back), TQXInflateResult::Done);
      EXPECT_EQ(back, text);
      // A cut stream, then one inflating past the limit: refused, and the
      // receiver goes on.
      EXPECT_EQ(decode(receiver, body.substr(0, body.size() / 2), 1 << 20, back), TQXInflateResult::Invalid);
      // "short" and the empty text fit within 10 bytes, so they would not exceed this limit.
      if (text.size() > 10) {
        EXPECT_EQ(decode(receiver, body, 10, back), TQXInflateResult::TooLarge);
      }
    }
  }
}

TEST_F(ClientSocketTest, HostileLengthsEndTheFrameWithoutAllocating) {
  struct Case {
    const char* name;
    std::string bytes;
    bool compress;
  };
  std::string bomb;
  {
    // 64 MB of zeros deflate to some 64 KB: above the 1 MB limit once inflated.
    std::vector<std::uint8_t> zeros(64 << 20, 0);
    TQXDynamicBuffer b(true, 4);
    b.SetSize(static_cast<std::int64_t>(zeros.size()));
    b.Write(zeros.data(), static_cast<std::int64_t>(zeros.size()));
    TQXFrameCoding c;
    c.Choose(false, true, Identity());
    std::int64_t n = 0;
    ASSERT_TRUE(c.EncodeFrame(b, n));
    bomb.assign(reinterpret_cast<char*>(b.Block()), static_cast<std::size_t>(n));
  }
  std::string below;
  // Smaller than the prefix itself: taking off the four counted bytes would leave a body length of
  // -1.
  AppendLE32(below, 3);
  std::string huge;
  // Just under 4 GB unsigned, but -16 if read as a signed 32-bit value, so a signed comparison
  // with the maximum would let it through.
  AppendLE32(huge, 0xFFFFFFF0u);
  Case cases[] = {{"below 4", below, false}, {"above the maximum", huge, false}, {"inflates too far", bomb, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnePeer peer([&](platform::TSocketHandle h) { OnePeer::SendAll(h, c.bytes); });
    // A new socket and analyser for each case keep the buffer size checked below free of earlier
    // frames.
    TQXClientSocket s;
    s.SetRemoteHost("127.0.0.1");
    s.SetRemotePort(peer.Port());
    s.Timeout = 10000;
    // The limit has to hold for the inflated size too, since the compressed frame's own length is
    // well below it.
    s.MaxFrameLength = 1 << 20;
    ASSERT_TRUE(s.Connect());
    s.Coding.Choose(false, c.compress, Identity());
    TQXMessageAnalyser a;
    EXPECT_FALSE(s.ReceiveFrame(a.Buffer()));
    EXPECT_LE(a.Buffer().Size(), 1 << 20);
    s.Close();
  }
}

TEST_F(ClientSocketTest, GreetingSetsTheCodingAndRefusesATableThatIsNoPermutation) {
  TQXHello hello{};
  for (int i = 0; i < kHelloSize; ++i) hello[i] = static_cast<std::uint8_t>(0xA0 + i);
  TQXFrameCoding server;
  server.Choose(true, false, Complement());
  TQXGreetingAnswer good = server.Answer();
  TQXGreetingAnswer bad = good;
  // The table starts after two leading bytes. Entries 7 and 8 were 248 and 247; now both are 247
  // and nothing maps to 248.
  bad[2 + 7] = bad[2 + 8];  // two entries alike: no inverse exists
  std::string seen;
  OnePeer peer([&](platform::TSocketHandle h) {
    seen = OnePeer::ReadExactly(h, kHelloSize);
    OnePeer::SendAll(h, std::string(good.begin(), good.end()));
    // Waiting for the second hello keeps the bad answer from being sent along with the good one.
    OnePeer::ReadExactly(h, kHelloSize);
    OnePeer::SendAll(h, std::string(bad.begin(), bad.end()));
  });
  socket_.SetRemoteHost("127.0.0.1");
  socket_.SetRemotePort(peer.Port());
  socket_.Timeout = 10000;
  ASSERT_TRUE(socket_.Connect());
  ASSERT_TRUE(socket_.Greet(hello));
  EXPECT_EQ(seen, std::string(hello.begin(), hello.end()));
  EXPECT_TRUE(socket_.Coding.SubstituteBytes);
  EXPECT_FALSE(socket_.Coding.CompressFrames);
  // Complement sends 255 to 0, so the inverse derived from the table must send 0 back to 255.
  EXPECT_EQ(socket_.Coding.InverseTable[0], 255);
  EXPECT_FALSE(socket_.Greet(hello));
  // The refused answer changed nothing.
  EXPECT_EQ(socket_.Coding.SubstitutionTable, Complement());
  socket_.Close();
  // Closing drops the negotiated coding, so it does not carry over to a later connection.
  EXPECT_FALSE(socket_.Coding.SubstituteBytes);
}

TEST(ThrottleTest, DelayIsProportionalAndNeverOverflows) {
  // The rate is in bits per second: 1000 bytes are 8000 bits, which take 1000 ms at 8000.
  EXPECT_EQ(ThrottleDelayMs(1000, 8000), 1000);
  // A zero or negative rate means no delay, which also avoids dividing by zero.
  EXPECT_EQ(ThrottleDelayMs(1000, 0), 0);
  EXPECT_EQ(ThrottleDelayMs(1000, -5), 0);
  EXPECT_EQ(ThrottleDelayMs(3, 16000), 2);  // 1.5 ms rounds to 2
  // The intermediate product, 8388608 * 8000, does not fit in 32 bits.
  EXPECT_EQ(ThrottleDelayMs(8 << 20, 8000), 8388608);
  // A delay too large to represent is capped at INT64_MAX instead of wrapping.
  EXPECT_EQ(ThrottleDelayMs(INT64_MAX, 1), INT64_MAX);
}

}  // namespace
}  // namespace qx
