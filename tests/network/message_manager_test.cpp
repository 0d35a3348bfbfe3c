// Messages: the header, the two-pass build, typed items read back item by
// item with the exact error texts, and readers that stay inside the message.
#include <gtest/gtest.h>

#include <string>

#include "foundation/byte_order.h"
#include "foundation/object.h"
#include "foundation/raw_memory.h"
#include "net_test_support.h"
#include "network/login_message.h"
#include "network/message_manager.h"
#include "platform/os_error.h"

namespace qx {
namespace {

using platform::TVariant;

std::string Bytes(TQXMessageAnalyser& a) {
  return std::string(reinterpret_cast<char*>(a.Buffer().GetDataStart()),
                     static_cast<std::size_t>(a.Buffer().GetPosition()));
}

// Puts the bytes of a message into the analyser as a received frame would.
void Receive(TQXMessageAnalyser& a, const std::string& message) {
  a.Buffer().SetSize(static_cast<std::int64_t>(message.size()));
  a.Buffer().SetEndOffset(static_cast<std::int64_t>(message.size()));
  a.Buffer().Write(message.data(), static_cast<std::int64_t>(message.size()));
  a.Manager().BeginReceive();
}

using test::ErrorOf;
using test::Says;

TEST(MessageManagerTest, EmptyMessageIsTheHeaderAlone) {
  TQXMessageAnalyser a;
  a.Manager().BeginSend(-1, 3, 1);
  a.Manager().PrepareHeader();
  a.Manager().SetTargetHandle(42);
  std::string m = Bytes(a);
  ASSERT_EQ(m.size(), 21u);
  const auto* p = reinterpret_cast<const std::uint8_t*>(m.data());
  EXPECT_EQ(GetLEI32(p), -1);
  EXPECT_EQ(p[4], 3);
  EXPECT_EQ(GetLEI64(p + 5), 20);
  EXPECT_EQ(GetLEI32(p + 13), 42);
  EXPECT_EQ(GetLE16(p + 17), 1);
  EXPECT_EQ(GetLE16(p + 19), 0);
}

TEST(MessageManagerTest, StringRequestReservesWhatItSends) {
  TQXMessageAnalyser a;
  a.Manager().BeginSend(5, 2, 1);
  a.WriteAnsiString("abc");
  EXPECT_EQ(a.Manager().ReservedSize(), 21 + 5 + 3);
  EXPECT_EQ(Bytes(a).size(), 29u);
  EXPECT_EQ(Bytes(a).substr(21), std::string("\x11\x03\0\0\0abc", 8));
  // A second one-item write in the same message.
  EXPECT_TRUE(Says(ErrorOf([&] { a.WriteBoolean(true); }), "Cannot register"));

  // An 8-bit string Variant reserves 4 bytes more than it sends.
  a.Manager().BeginSend(5, 2, 1);
  a.WriteVariant(TVariant(std::string("xyz")));
  EXPECT_EQ(a.Manager().ReservedSize(), 21 + 5 + 2 + 4 + 3);
  EXPECT_EQ(Bytes(a).size(), 21u + 5 + 2 + 3);

  // A wide text reserves room for all of its UTF-16 units.
  a.Manager().BeginSend(5, 2, 1);
  std::u16string wide = u"\u4e2d\u6587\U0001F600";
  a.WriteVariant(TVariant(wide));
  EXPECT_GE(a.Manager().ReservedSize(), 21 + 5 + 2 + 2 * static_cast<std::int64_t>(wide.size()));
  EXPECT_EQ(Bytes(a).size(), 21u + 5 + 2 + 2 * wide.size());
}

// The login: four strings one way; the result, and the server's values only
// when the login is accepted, the other.
TEST(MessageManagerTest, LoginLayout) {
  TQXMessageAnalyser a;
  const TQXNWLoginRequest request{"app", "s", "user", "pw"};
  a.Manager().BeginSend(-1, 2, 1);
  a.Manager().WriteItems([&] { request.Write(a.Manager()); });
  EXPECT_EQ(Bytes(a).substr(21), std::string("\x11\x03\0\0\0app\x11\x01\0\0\0s\x11\x04\0\0\0user\x11\x02\0\0\0pw", 30));
  Receive(a, Bytes(a));
  TQXNWLoginRequest read = TQXNWLoginRequest::Read(a);
  EXPECT_EQ(read.Title, "app");
  EXPECT_EQ(read.SessionName, "s");
  EXPECT_EQ(read.UserName, "user");
  EXPECT_EQ(read.Password, "pw");

  constexpr std::int64_t kRefused = -7;
  for (std::int64_t result : {kRefused, std::int64_t{3}}) {
    SCOPED_TRACE(result);
    TQXNWLoginReply reply;
    reply.Result = result;
    reply.Values = {TVariant(std::string("server"))};
    a.Manager().BeginSend(9, 8, 1);
    a.Manager().WriteItems([&] { reply.Write(a, kRefused); });
    std::string m = Bytes(a);
    EXPECT_EQ(GetLE16(reinterpret_cast<const std::uint8_t*>(m.data()) + 19), result == kRefused ? 1 : 3);
    Receive(a, m);
    TQXNWLoginReply back = TQXNWLoginReply::Read(a, kRefused);
    EXPECT_EQ(back.Result, result);
    EXPECT_EQ(back.Values.size(), result == kRefused ? 0u : 1u);
  }
}

TEST(MessageManagerTest, ItemsRoundTrip) {
  TQXMessageAnalyser a;
  TQXMessageManager& m = a.Manager();
  TQXCharSet set;
  set.Include('a');
  set.Include(0);
  set.Include(255);
  platform::TGUID g{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  m.BeginSend(1, 7, 300);
  m.RegisterByte(0);
  m.RegisterWord(0);
  m.RegisterLongWord(0);
  m.RegisterUInt64(0);
  m.RegisterShortInt(0);
  m.RegisterSmallInt(0);
  m.RegisterInteger(0);
  m.RegisterInt64(0);
  m.RegisterDouble(0);
  m.RegisterExtended(0);
  m.RegisterCurrency(0);
  m.RegisterBoolean(false);
  m.RegisterAnsiString("ab");
  m.RegisterWideString(u"Жx");
  m.RegisterGUID(g);
  m.RegisterCharSet(set);
  m.RegisterItem(0);
  m.WriteByte(200);
  m.WriteWord(60000);
  m.WriteLongWord(4000000000u);
  m.WriteUInt64(UINT64_MAX);
  m.WriteShortInt(-100);
  m.WriteSmallInt(-30000);
  m.WriteInteger(-2000000000);
  m.WriteInt64(INT64_MIN);
  m.WriteDouble(2.5);
  m.WriteExtended(1.25L);
  m.WriteCurrency(-12345678);
  m.WriteBoolean(true);
  m.WriteAnsiString("ab");
  m.WriteWideString(u"Жx");
  m.WriteGUID(g);
  m.WriteCharSet(set);
  m.WriteBuffer(nullptr, 0);
  EXPECT_EQ(m.ItemCount(), 17);
  std::string msg = Bytes(a);
  EXPECT_EQ(static_cast<std::int64_t>(msg.size()), m.ReservedSize());

  TQXMessageAnalyser r;
  Receive(r, msg);
  EXPECT_EQ(r.Manager().MessageType(), 7);
  EXPECT_EQ(r.Manager().Subcode(), 300);
  EXPECT_EQ(r.Manager().ItemCount(), 17);
  EXPECT_EQ(r.ReadByte(), 200);
  EXPECT_EQ(r.ReadWord(), 60000);
  EXPECT_EQ(r.ReadLongWord(), 4000000000u);
  EXPECT_EQ(r.ReadUInt64(), UINT64_MAX);
  EXPECT_EQ(r.ReadShortInt(), -100);
  EXPECT_EQ(r.ReadSmallInt(), -30000);
  EXPECT_EQ(r.ReadInteger(), -2000000000);
  EXPECT_EQ(r.ReadInt64(), INT64_MIN);
  EXPECT_EQ(r.ReadDouble(), 2.5);
  EXPECT_EQ(r.ReadExtended(), 1.25L);
  EXPECT_EQ(r.ReadCurrency(), -12345678);
  // A Boolean reader refuses the string item and leaves it for the next read.
  EXPECT_TRUE(r.ReadBoolean());
  EXPECT_TRUE(Says(ErrorOf([&] { r.ReadBoolean(); }), "Types mismatch"));
  EXPECT_EQ(r.ReadString(), "ab");
  // A wide item: ReadAnsiString refuses it, ReadString converts it.
  EXPECT_TRUE(Says(ErrorOf([&] { r.ReadAnsiString(); }), "Types mismatch"));
  EXPECT_EQ(r.ReadString(), "\xC6x");  // Windows-1251
  EXPECT_EQ(r.ReadGUID(), g);
  EXPECT_EQ(r.ReadCharSet(), set);
  std::int64_t size = -1;
  EXPECT_EQ(r.ReadBuffer(size), nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_TRUE(Says(ErrorOf([&] { r.ReadByte(); }), "Out of memory buffer"));
}

// WriteItems runs one list of writes as both passes: the message, its
// reserved size (in the header) included, is the one the explicit passes
// build; a text variant reserves its stream size, four bytes more than it
// sends. An error in the sizing run leaves the manager writing normally.
TEST(MessageManagerTest, WriteItemsBuildsWhatTheTwoPassesBuild) {
  TQXCharSet set;
  set.Include('q');
  TQXFieldInfo field;
  field.Name = "PRICE";
  field.FieldNo = 3;
  TQXIndexInfo index;
  index.TagName = "BY_ID";
  const TVariant text = TVariant(std::string("ansi")), wide = TVariant(std::u16string(u"Жw"));
  const std::uint8_t block[3] = {1, 2, 3};

  TQXMessageAnalyser passes;
  TQXMessageManager& p = passes.Manager();
  p.BeginSend(4, 9, 77);
  p.RegisterVariant(text);
  p.RegisterVariant(wide);
  p.RegisterWideString(u"wide");
  p.RegisterExtended(0);
  p.RegisterCharSet(set);
  p.RegisterItem(3);
  // The field information's fourteen items, its name "PRICE" first.
  for (int size : {5, 1, 1, 1, 1, 2, 1, 2, 1, 2, 1, 2, 4, 2}) p.RegisterItem(size);
  p.RegisterAnsiString(index.FileName);
  p.RegisterAnsiString(index.TagName);
  p.RegisterAnsiString(index.Expression);
  p.RegisterIndexOptions(0);
  p.RegisterCharSet(index.StripSet);
  p.RegisterDeviceType(0);
  auto items = [&](TQXMessageManager& m) {
    m.WriteVariant(text);
    m.WriteVariant(wide);
    m.WriteWideString(u"wide");
    m.WriteExtended(2.5L);
    m.WriteCharSet(set);
    m.WriteBuffer(block, 3);
    m.WriteFieldInfo(field);
    m.WriteIndexInfo(index);
  };
  items(p);
  const std::string expected = Bytes(passes);
  // Each text variant reserved four bytes it does not send.
  EXPECT_EQ(GetLEI64(reinterpret_cast<const std::uint8_t*>(expected.data()) + 5),
            static_cast<std::int64_t>(expected.size()) - 1 + 8);

  TQXMessageAnalyser once;
  TQXMessageManager& m = once.Manager();
  m.BeginSend(4, 9, 77);
  EXPECT_TRUE(Says(ErrorOf([&] { m.WriteItems([&] { m.WriteVariant(TVariant::OfType(platform::varDispatch)); }); }),
                   "Not supported operation"));
  m.BeginSend(4, 9, 77);
  m.WriteItems([&] { items(m); });
  EXPECT_EQ(m.ItemCount(), 6 + 14 + 6);
  EXPECT_EQ(Bytes(once), expected);
}

TEST(MessageManagerTest, VariantsRoundTrip) {
  const TVariant values[] = {TVariant(),
                             TVariant::Null(),
                             TVariant::SmallInt(-5),
                             TVariant::Integer(123456),
                             TVariant::Single(1.5f),
                             TVariant::Double(-2.25),
                             TVariant::Currency(15000),
                             TVariant::Date(45000.5),
                             TVariant(std::u16string(u"wide Ж")),
                             TVariant::Boolean(true),
                             TVariant::ShortInt(-7),
                             TVariant::Byte(250),
                             TVariant::Word(65000),
                             TVariant::LongWord(4000000000u),
                             TVariant::Int64(-1234567890123LL),
                             TVariant::StrArg("arg"),
                             TVariant(std::string("ansi"))};
  TQXValues list(std::begin(values), std::end(values));
  TQXMessageAnalyser a;
  a.Manager().BeginSend(1, 9, 102);
  a.Manager().WriteItems([&] { a.WriteValues(list); });
  TQXMessageAnalyser r;
  Receive(r, Bytes(a));
  TQXValues back = r.ReadValues();
  ASSERT_EQ(back.size(), list.size());
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_TRUE(back[i].IdenticalTo(list[i])) << i;

  // An empty list is the SmallInt -1 alone.
  a.Manager().BeginSend(1, 9, 102);
  a.Manager().WriteItems([&] { a.WriteValues({}); });
  EXPECT_EQ(Bytes(a).substr(21), std::string("\x05\x02\0\0\0\xFF\xFF", 7));

  // A Variant without a wire form fails already in the sizing pass.
  a.Manager().BeginSend(1, 9, 102);
  EXPECT_TRUE(Says(ErrorOf([&] { a.Manager().RegisterVariant(TVariant::OfType(platform::varDispatch)); }),
                   "Not supported operation"));
}

TEST(MessageManagerTest, OrderOfUseIsChecked) {
  TQXMessageAnalyser a;
  std::string e = ErrorOf([&] { a.Manager().WriteBoolean(true); });
  EXPECT_TRUE(Says(e, "Out of memory buffer")) << e;
  a.Manager().BeginSend(1, 8, 1);
  a.WriteBoolean(true);
  EXPECT_TRUE(Says(ErrorOf([&] { a.ReadBoolean(); }), "Not in \"receive\" mode"));
  // Writing what was not reserved runs out of the reserved room.
  EXPECT_TRUE(Says(ErrorOf([&] { a.Manager().WriteInteger(1); }), "Out of memory buffer"));
  Receive(a, Bytes(a));
  EXPECT_TRUE(Says(ErrorOf([&] { a.Manager().WriteBoolean(true); }), "Not in \"send\" mode"));
}

// Hostile messages: sizes from the peer never reach past the message.
TEST(MessageManagerTest, ReadersStayInsideTheMessage) {
  auto header = [](std::uint16_t items) {
    std::string h(21, '\0');
    h[4] = 8;
    PutLE16(reinterpret_cast<std::uint8_t*>(h.data()) + 19, items);
    return h;
  };
  auto item = [](std::uint8_t kind, std::uint32_t size, const std::string& data) {
    std::string s(1, static_cast<char>(kind));
    AppendLE32(s, size);
    return s + data;
  };
  TQXMessageAnalyser a;
  // A message shorter than its header.
  EXPECT_TRUE(Says(ErrorOf([&] { Receive(a, std::string(10, '\0')); }), "Out of memory buffer"));
  // A buffer item claiming 4 GB in a message of a few bytes.
  Receive(a, header(1) + item(qikBuffer, 0xFFFFFFF0u, "abc"));
  std::int64_t size = 0;
  EXPECT_TRUE(Says(ErrorOf([&] { a.ReadBuffer(size); }), "Out of memory buffer"));
  Receive(a, header(1) + item(qikString, 1000, "abc"));
  EXPECT_TRUE(Says(ErrorOf([&] { a.ReadString(); }), "Out of memory buffer"));
  // Fixed kinds with another width, an odd wide string, a short Variant.
  Receive(a, header(1) + item(qikInteger, 2, "ab"));
  EXPECT_TRUE(Says(ErrorOf([&] { a.ReadInteger(); }), "Types mismatch"));
  Receive(a, header(1) + item(qikWideString, 3, "abc"));
  EXPECT_TRUE(Says(ErrorOf([&] { a.ReadWideString(); }), "Types mismatch"));
  Receive(a, header(1) + item(qikVariant, 3, std::string("\x03\0\x01", 3)));
  EXPECT_TRUE(Says(ErrorOf([&] { a.ReadVariant(); }), "Types mismatch"));
  Receive(a, header(1) + item(qikVariant, 2, std::string("\x09\0", 2)));
  EXPECT_TRUE(Says(ErrorOf([&] { a.ReadVariant(); }), "Not supported operation"));
  Receive(a, header(1) + item(45, 0, ""));
  EXPECT_TRUE(Says(ErrorOf([&] { a.ReadByte(); }), "Types mismatch"));
  // A view larger than the reader's room.
  Receive(a, header(1) + item(qikView, 8, "12345678"));
  char view[4];
  EXPECT_TRUE(Says(ErrorOf([&] { a.ReadView(view, sizeof view); }), "Out of memory buffer"));

  // A short message received after a long one does not show the long one's
  // bytes.
  TQXMessageAnalyser b;
  b.Manager().BeginSend(1, 8, 1);
  b.WriteAnsiString(std::string(500, 'z'));
  std::string longMessage = Bytes(b);
  Receive(b, longMessage);
  Receive(b, header(0));
  EXPECT_TRUE(Says(ErrorOf([&] { b.ReadString(); }), "Out of memory buffer"));
}

TEST(MessageManagerTest, ItemCountIsSixteenBits) {
  TQXMessageAnalyser a;
  a.Manager().BeginSend(1, 8, 1);
  for (int i = 0; i < 65536; ++i) a.Manager().RegisterBoolean(true);
  for (int i = 0; i < 65535; ++i) a.Manager().WriteBoolean(true);
  EXPECT_THROW(a.Manager().WriteBoolean(true), platform::EIntOverflow);
}

TEST(MessageManagerTest, ChunkRoutines) {
  std::int64_t rest = 0;
  std::int32_t count = 0;
  SplitIntoChunks(1000, 300, rest, count);
  EXPECT_EQ(rest, 100);
  EXPECT_EQ(count, 3);
  SplitIntoChunks(900, 300, rest, count);
  EXPECT_EQ(rest, 0);
  EXPECT_EQ(count, 3);
  std::uint8_t block[1000];
  EXPECT_EQ(TailChunkAddress(block, 1000, 100), block + 900);
  EXPECT_EQ(ChunkAddress(block, 2, 300), block + 600);
  EXPECT_THROW(SplitIntoChunks(INT64_MAX, 1, rest, count), platform::EIntOverflow);
}

}  // namespace
}  // namespace qx
