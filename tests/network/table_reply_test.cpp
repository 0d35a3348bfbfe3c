// The table reply: the agent's state buffer checked byte for byte against
// hand-laid images, read back by the client's reader (also cut short at
// every length), and the items of the views-information reply, the
// property query, Locate and the counted lists, each through a message.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "net_test_support.h"
#include "network/method_codes.h"
#include "network/table_reply.h"
#include "platform/os_error.h"

namespace qx {
namespace {

using platform::TVariant;
using test::ErrorOf;
using test::Says;

using ByteList = std::vector<std::uint8_t>;

// Writes a message with write, then hands it to a second analyser as a
// received frame, ready for reading.
void RoundTrip(TQXMessageAnalyser& out, const std::function<void(TQXMessageAnalyser&)>& write) {
  // Despite their names, in is the sending side here and out the receiving one, so what a test
  // reads back has gone through a full frame and not through the writer's own state.
  TQXMessageAnalyser in;
  in.Manager().BeginSend(7, 8, 1);
  write(in);
  in.Manager().PrepareHeader();
  // The position left after PrepareHeader is taken as the length of the whole frame, so it must be
  // read after the header is done and before anything moves it.
  std::int64_t size = in.Buffer().GetPosition();
  out.Buffer().SetSize(size);
  out.Buffer().SetEndOffset(size);
  out.Buffer().Write(in.Buffer().GetDataStart(), size);
  // Comes last: the receiving side starts on a buffer that already holds the complete frame and
  // knows its end.
  out.Manager().BeginReceive();
}

TEST(TableMethodsTest, EveryCodeButTwoHasItsReportedName) {
  std::set<std::string> names;
  for (int code = kFirstTableMethod; code <= kLastTableMethod; ++code) {
    const char* name = TableMethodName(static_cast<std::uint16_t>(code));
    // These two codes lie inside the range but have no name. The lookup must answer null for them,
    // and they don't enter the set.
    if (code == 218 || code == 219) {
      EXPECT_EQ(name, nullptr) << code;
      continue;
    }
    // ASSERT and not EXPECT, because building a std::string from a null pointer in the insert
    // below would be undefined behaviour.
    ASSERT_NE(name, nullptr) << code;
    names.insert(name);
  }
  // Two codes are reported under the name of another.
  EXPECT_EQ(names.size(), 252u - 2u);
  // The first two codes answer a name shorter than their constant, the third answers its own. The
  // codes 100, 355 and 0 must give null instead of reading beside the table.
  EXPECT_STREQ(TableMethodName(qtmGotoSavedBookmark), "GotoBookmark");
  EXPECT_STREQ(TableMethodName(qtmSetFieldAsStringSafeByName), "SetFieldAsStringSafe");
  EXPECT_STREQ(TableMethodName(qtmAddGUIDView), "AddGUIDView");
  EXPECT_EQ(TableMethodName(100), nullptr);
  EXPECT_EQ(TableMethodName(355), nullptr);
  EXPECT_EQ(TableMethodName(0), nullptr);
}

// Three views: a stored 4-byte field, a calculated view of data size 0 and
// a lookup view of data size 2.
class StateBufferTest : public ::testing::Test {
 protected:
  // An entry takes 8 bytes in the layout, 24 for the three. A value takes a flag byte, its data
  // and, for a lookup view, an 8-byte record number: 1+4, 1+0 and 1+2+8, together 17 bytes.
  std::vector<TQXNWView> views_ = {
      {{5, 0, 4}, false},
      {{6, -1, 0}, false},
      {{7, -1, 2}, true},
  };
  // Only the password bit is given for the second flag byte. The bits telling that layout or
  // values follow are added by Update, from its arguments.
  TQXNWStateBlock block_{qdsBrowse, 0x0102030405060708LL, TQXNWStateBlock::kHasViews | TQXNWStateBlock::kEof,
                         TQXNWStateBlock::kPasswordAccepted};
  // Which views have a value.
  bool present_[3] = {true, true, true};

  TQXNWStateBuffer::TValueWriter Writer() {
    // The slot starts after the flag byte. Returning false marks the value as empty. The lambda
    // looks at present_ when it is called, so a test can change the array between updates.
    return [this](std::size_t i, std::span<std::uint8_t> slot) {
      if (!present_[i]) return false;
      if (i == 0) PutLE32(slot.data(), 0xA1A2A3A4u);
      if (i == 2) {
        // Two data bytes plus the 8 of the record number. The record number goes at offset 2,
        // right after the data.
        EXPECT_EQ(slot.size(), 10u);
        PutLE16(slot.data(), 0xB1B2);
        PutLE64(slot.data() + 2, 99);
      }
      // View 1 gets here without writing anything: with a data size of 0 it still has a value,
      // told by its flag byte alone.
      return true;
    };
  }
};

TEST_F(StateBufferTest, TheImageIsLaidOutByteForByte) {
  TQXNWStateBuffer buffer;
  // Before any Resize there is room for the block only.
  EXPECT_EQ(buffer.Size(), 11u);
  buffer.Resize(views_);
  // Each view costs 9 bytes, 8 of layout and 1 flag; 6 is the sum of the data sizes 4, 0 and 2,
  // and 8 is the lookup record number. That makes 52.
  ASSERT_EQ(buffer.Size(), 11u + 9u * 3u + 6u + 8u);
  buffer.Update(block_, views_, true, true, Writer());
  const ByteList expected = {
      3, 8, 7, 6, 5, 4, 3, 2, 1, 0x81, 0x04 | 0x08 | 0x10,  // the block
      5, 0, 0, 0, 0, 0, 4, 0,                               // stored view
      6, 0, 0, 0, 0xFF, 0xFF, 0, 0,                         // calculated, size 0
      7, 0, 0, 0, 0xFF, 0xFF, 2, 0,                         // lookup
      0, 0xA4, 0xA3, 0xA2, 0xA1,                            // stored value
      0,                                                    // flag byte only
      0, 0xB2, 0xB1, 99, 0, 0, 0, 0, 0, 0, 0,               // lookup value, record
  };
  // The iterators come from two separate calls, which works because both replies view the same
  // bytes of the buffer.
  EXPECT_EQ(ByteList(buffer.StateReply(3).begin(), buffer.StateReply(3).end()), expected);

  // Without the layout the values follow the block, and the reply leaves
  // the layout's room out.
  buffer.Update(block_, views_, false, true, Writer());
  auto reply = buffer.StateReply(3);
  // 52 less the 24 bytes of layout leaves 28: the block's 11 and the values' 17.
  ASSERT_EQ(reply.size(), expected.size() - 24);
  // Compared with the first image, 0x10 is gone: this bit tells the reader whether a layout stands
  // between the block and the values.
  EXPECT_EQ(reply[10], 0x04 | 0x08);
  // Offset 35 is 11 + 24, where the values begin in the full image. In the short reply they begin
  // at 11.
  EXPECT_TRUE(std::equal(expected.begin() + 35, expected.end(), reply.begin() + 11));
}

TEST_F(StateBufferTest, EmptyValuesKeepTheirDataSizeButNoRecordNumber) {
  TQXNWStateBuffer buffer;
  buffer.Resize(views_);
  // Without this first pass the slots would be zero anyway, and the blanks checked below would not
  // show that old values are wiped.
  buffer.Update(block_, views_, false, true, Writer());  // fill with values first
  present_[0] = false;
  present_[1] = false;
  present_[2] = false;
  buffer.Update(block_, views_, false, true, Writer());
  auto reply = buffer.StateReply(3);
  // Flag and 4 blank bytes, the flag alone, flag and 2 blank bytes.
  const ByteList values = {0x80, 0, 0, 0, 0, 0x80, 0x80, 0, 0};
  EXPECT_TRUE(std::equal(values.begin(), values.end(), reply.begin() + 11));

  std::vector<TQXNWViewEntry> layout = {views_[0].Entry, views_[1].Entry, views_[2].Entry};
  // The reply says nothing about which views are lookups, so the caller tells the reader, which
  // needs it to know where a record number follows the data.
  TQXNWRecordView view = ReadRecordView(reply, layout, [](std::size_t i) { return i == 2; });
  ASSERT_TRUE(view.HasValues);
  for (const auto& v : view.Values) {
    EXPECT_TRUE(v.Empty);
    // The blank bytes are in the reply, but the reader steps over them and hands out no slot for
    // an empty value.
    EXPECT_TRUE(v.Slot.empty());
  }
}

TEST_F(StateBufferTest, AClosedTableSendsNoValuesAndKeepsTheUnusedBits) {
  TQXNWStateBuffer buffer;
  buffer.Resize(views_);
  TQXNWStateBlock closed{qdsInactive, 0, TQXNWStateBlock::kHasViews, 0x03};
  buffer.Update(closed, views_, false, false, Writer());
  auto reply = buffer.StateReply(3);
  // The 17 bytes of the value slots are still part of the reply. What tells the client to ignore
  // them is the cleared kValuesFollow bit, not a shorter length.
  EXPECT_EQ(reply.size(), 11u + 3u + 6u + 8u);
  EXPECT_EQ(buffer.Block().RecordNo, 0);
  EXPECT_FALSE(buffer.Block().Has2(TQXNWStateBlock::kValuesFollow));
  // Bits 0 and 1 of byte 10 are nobody's: the agent leaves them as they were.
  EXPECT_EQ(reply[10] & 0x03, 0);
  std::vector<TQXNWViewEntry> layout(3);
  // No lookup test is passed: with the values bit clear, no value is read and there is nothing to
  // ask it.
  TQXNWRecordView view = ReadRecordView(reply, layout, nullptr);
  EXPECT_FALSE(view.HasValues);
  EXPECT_EQ(view.Block.State, qdsInactive);
}

TEST_F(StateBufferTest, ATableWithoutViewsAnswersTheBlockAlone) {
  TQXNWStateBuffer buffer;
  buffer.Resize({});
  TQXNWStateBlock b{qdsBrowse, 12, 0, TQXNWStateBlock::kValuesFollow};
  // Both layout and values are asked for, yet with no views neither is added and the reply stays
  // at 11 bytes.
  buffer.Update(b, {}, true, true, Writer());
  ASSERT_EQ(buffer.StateReply(0).size(), 11u);
  std::vector<TQXNWViewEntry> layout;
  TQXNWRecordView view = ReadRecordView(buffer.StateReply(0), layout, nullptr);
  EXPECT_EQ(view.Block.RecordNo, 12);
  EXPECT_FALSE(view.HasValues);
  // Without views the values bit is nobody's to set: it stays as it was.
  EXPECT_FALSE(buffer.Block().Has2(TQXNWStateBlock::kValuesFollow));
}

TEST_F(StateBufferTest, ViewsAddedWithoutAResizeAreRefused) {
  TQXNWStateBuffer buffer;
  // Room for the first view only: 11 + 9 + 4 = 24 bytes, where the three views of the update need
  // 52. Update must throw before it writes past the end.
  buffer.Resize({views_.begin(), views_.begin() + 1});
  EXPECT_NE(ErrorOf([&] { buffer.Update(block_, views_, true, true, Writer()); }).find("not sized"),
            std::string::npos);
}

TEST_F(StateBufferTest, TheClientReadsWhatTheAgentWrote) {
  TQXNWStateBuffer buffer;
  buffer.Resize(views_);
  buffer.Update(block_, views_, true, true, Writer());
  std::vector<TQXNWViewEntry> layout(3);  // the client's, not yet known
  auto isLookup = [](std::size_t i) { return i == 2; };
  TQXNWRecordView view = ReadRecordView(buffer.StateReply(3), layout, isLookup);
  // Compared with the buffer's block and not with block_, since Update has set the follow bits in
  // the buffer's copy.
  EXPECT_EQ(view.Block, buffer.Block());
  EXPECT_EQ(view.Block.State, qdsBrowse);
  EXPECT_EQ(view.Block.RecordNo, 0x0102030405060708LL);
  ASSERT_EQ(layout.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(layout[i], views_[i].Entry) << i;
  ASSERT_EQ(view.Values.size(), 3u);
  EXPECT_FALSE(view.Values[0].Empty);
  EXPECT_EQ(GetLE32(view.Values[0].Slot.data()), 0xA1A2A3A4u);
  EXPECT_TRUE(view.Values[1].Slot.empty());
  // An empty slot does not mean an empty value: view 1 has a value of no bytes. Callers must go by
  // Empty.
  EXPECT_FALSE(view.Values[1].Empty);
  // The writer's 10-byte slot comes back in two parts, 2 bytes of data in Slot and the rest
  // decoded into LookupRecordNo.
  ASSERT_EQ(view.Values[2].Slot.size(), 2u);
  EXPECT_EQ(GetLE16(view.Values[2].Slot.data()), 0xB1B2);
  EXPECT_EQ(view.Values[2].LookupRecordNo, 99);

  // A client that keeps no values reads the block and the layout only.
  TQXNWRecordView local = ReadRecordView(buffer.StateReply(3), layout, isLookup, false);
  EXPECT_FALSE(local.HasValues);

  // The plain reply is read against the layout the client holds.
  buffer.Update(block_, views_, false, true, Writer());
  // This reply carries no layout, so the data sizes that locate each value must already be in the
  // client's entries.
  layout = {views_[0].Entry, views_[1].Entry, views_[2].Entry};
  view = ReadRecordView(buffer.StateReply(3), layout, isLookup);
  EXPECT_EQ(view.Values[2].LookupRecordNo, 99);
}

TEST_F(StateBufferTest, AViewCutShortIsRefusedAndChangesNothing) {
  TQXNWStateBuffer buffer;
  buffer.Resize(views_);
  buffer.Update(block_, views_, true, true, Writer());
  auto whole = buffer.StateReply(3);
  auto isLookup = [](std::size_t i) { return i == 2; };
  for (std::size_t n = 0; n < whole.size(); ++n) {
    // The odd starting entries make any overwriting visible. From 35 bytes on the layout itself is
    // complete, but it must still not be stored while the values behind it are cut short.
    std::vector<TQXNWViewEntry> layout(3, TQXNWViewEntry{1, 2, 3});
    const auto before = layout;
    std::string error = ErrorOf([&] { ReadRecordView(whole.first(n), layout, isLookup); });
    EXPECT_TRUE(Says(error, "Record view is truncated")) << n << ": " << error;
    EXPECT_EQ(layout, before) << n;
  }
  // A layout that does not match the agent's sizes reads other slots, but
  // never past the bytes.
  std::vector<TQXNWViewEntry> layout(3);
  buffer.Update(block_, views_, false, true, Writer());
  // The first value would now end far behind the 28 bytes of the reply, so the size taken from the
  // client's layout has to be checked against what is left.
  layout[0].DataSize = 60000;
  EXPECT_TRUE(Says(ErrorOf([&] { ReadRecordView(buffer.StateReply(3), layout, isLookup); }),
                   "Record view is truncated"));
}

TEST(ViewsInfoTest, EntriesTravelOnlyWhenLoaded) {
  const std::vector<TQXNWViewEntry> entries = {{3, 0, 8}, {4, -1, 255}};
  TQXMessageAnalyser a;
  RoundTrip(a, [&](TQXMessageAnalyser& w) { WriteViewsInfo(w, true, entries); });
  // The loaded flag, the count and one item for each of the two entries.
  EXPECT_EQ(a.Manager().ItemCount(), 4);
  TQXNWViewsInfo info = ReadViewsInfo(a);
  EXPECT_TRUE(info.Loaded);
  EXPECT_EQ(info.Count, 2);
  EXPECT_EQ(info.Entries, entries);

  TQXMessageAnalyser b;
  RoundTrip(b, [&](TQXMessageAnalyser& w) { WriteViewsInfo(w, false, entries); });
  EXPECT_EQ(b.Manager().ItemCount(), 2);
  info = ReadViewsInfo(b);
  EXPECT_FALSE(info.Loaded);
  // The count is sent even when the entries are not, so a reader must not expect Entries to have
  // Count elements unless Loaded is true.
  EXPECT_EQ(info.Count, 2);
  EXPECT_TRUE(info.Entries.empty());

  TQXMessageAnalyser c;
  RoundTrip(c, [&](TQXMessageAnalyser& w) {
    // Written by hand, as WriteViewsInfo takes its count from a list and can't produce a negative
    // one. The items are registered first and then written in the same order.
    w.Manager().RegisterBoolean(true);
    w.Manager().RegisterSmallInt(-2);
    w.Manager().WriteBoolean(true);
    w.Manager().WriteSmallInt(-2);
  });
  EXPECT_TRUE(Says(ErrorOf([&] { ReadViewsInfo(c); }), "Negative count of items"));

  // A count the entries do not back runs out of items.
  TQXMessageAnalyser d;
  RoundTrip(d, [&](TQXMessageAnalyser& w) {
    w.Manager().RegisterBoolean(true);
    w.Manager().RegisterSmallInt(3);
    w.Manager().WriteBoolean(true);
    w.Manager().WriteSmallInt(3);
  });
  EXPECT_NE(ErrorOf([&] { ReadViewsInfo(d); }), "<no error>");
}

TEST(TablePropertiesTest, TheQueryAndItsReplyTravelWhole) {
  TQXNWPropertiesQuery q{"TQXTableAgent", "ORDERS", "CLIENTS", "secret"};
  TQXMessageAnalyser a;
  RoundTrip(a, [&](TQXMessageAnalyser& w) { q.Write(w); });
  TQXNWPropertiesQuery q2 = TQXNWPropertiesQuery::Read(a);
  EXPECT_EQ(q2.AgentClass, q.AgentClass);
  EXPECT_EQ(q2.Location, q.Location);
  EXPECT_EQ(q2.TableName, q.TableName);
  EXPECT_EQ(q2.Password, q.Password);

  TQXNWTableProperties p;
  p.Exists = true;
  p.CodePage = 2;
  p.FileName = "orders/clients.qd";
  p.GUID.D1 = 0x12345678;
  p.PrimaryFieldName = "ID";
  // 1.5 has an exact binary form, so the plain equality check below is sound.
  p.Version = 1.5;
  p.Fields.resize(2);
  p.Fields[0].Name = "ID";
  p.Fields[0].FieldType = 7;
  p.Fields[1].Name = "NAME";
  p.Fields[1].Size = 40;
  p.Indexes.resize(1);
  p.Indexes[0].TagName = "BYNAME";
  p.Indexes[0].Expression = "NAME";
  TQXMessageAnalyser b;
  RoundTrip(b, [&](TQXMessageAnalyser& w) { p.Write(w); });
  TQXNWTableProperties r = TQXNWTableProperties::Read(b);
  EXPECT_TRUE(r.Exists);
  EXPECT_EQ(r.CodePage, 2);
  EXPECT_EQ(r.FileName, p.FileName);
  EXPECT_EQ(r.GUID.D1, 0x12345678u);
  EXPECT_EQ(r.PrimaryFieldName, "ID");
  EXPECT_EQ(r.Version, 1.5);
  ASSERT_EQ(r.Fields.size(), 2u);
  // The second field is the one checked, as it only comes out right if the first was read to its
  // exact end.
  EXPECT_EQ(r.Fields[1].Name, "NAME");
  EXPECT_EQ(r.Fields[1].Size, 40);
  ASSERT_EQ(r.Indexes.size(), 1u);
  EXPECT_EQ(r.Indexes[0].Expression, "NAME");

  // The field count stands before the runs it announces.
  TQXNWTableProperties none;
  TQXMessageAnalyser c;
  RoundTrip(c, [&](TQXMessageAnalyser& w) { none.Write(w); });
  // With no fields and no indexes the reply still has its 8 items, so a reader can take this fixed
  // part without looking ahead.
  EXPECT_EQ(c.Manager().ItemCount(), 8);
}

TEST(LocateRequestTest, CountsAreCountsAndEmptyListsCarryNoStrings) {
  TQXNWLocateRequest empty;
  TQXMessageAnalyser a;
  RoundTrip(a, [&](TQXMessageAnalyser& w) { empty.Write(w); });
  EXPECT_EQ(a.Manager().ItemCount(), 4);
  // Read as a raw item, not through Read, to show that an empty list sends 0 as its count. The 4
  // items are two counts, the flag and the options.
  EXPECT_EQ(a.ReadSmallInt(), 0);

  TQXNWLocateRequest r{{"NAME", "CITY"}, {"Ivanov"}, 1, 3};
  TQXMessageAnalyser b;
  RoundTrip(b, [&](TQXMessageAnalyser& w) { r.Write(w); });
  // Two counts, two names, one text, then flag and options: 7. The lists have separate counts and
  // may differ in length, as here.
  EXPECT_EQ(b.Manager().ItemCount(), 2 + 2 + 1 + 2);
  TQXNWLocateRequest back = TQXNWLocateRequest::Read(b);
  EXPECT_EQ(back.FieldNames, r.FieldNames);
  EXPECT_EQ(back.Texts, r.Texts);
  EXPECT_EQ(back.Flag, 1);
  EXPECT_EQ(back.Options, 3);
}

TEST(CountedListsTest, FieldNumbersAndValuesAfterTheirCount) {
  const std::vector<std::int16_t> fields = {4, 0, 7};
  const TQXValues values = {TVariant::Integer(5), TVariant::String("x")};
  TQXMessageAnalyser a;
  RoundTrip(a, [&](TQXMessageAnalyser& w) {
    TQXMessageManager& m = w.Manager();
    m.WriteItems([&] {
      WriteSmallIntList(m, fields);
      WriteSmallIntList(m, {});
      WriteCountedValues(m, values);
    });
  });
  // Each list costs one item for its count plus its elements: 1+3, 1+0 and 1+2. They are read back
  // below in the order written.
  EXPECT_EQ(a.Manager().ItemCount(), 4 + 1 + 3);
  EXPECT_EQ(ReadSmallIntList(a), fields);
  EXPECT_TRUE(ReadSmallIntList(a).empty());
  TQXValues back = ReadCountedValues(a);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].ToInteger(), 5);
  EXPECT_EQ(back[1].ToString(), "x");

  // The count travels as a 16-bit signed number, at most 32767. Cut to 16 bits, 40000 would become
  // -25536, so the writer must throw instead of sending it.
  std::vector<std::int16_t> tooMany(40000);
  TQXMessageAnalyser b;
  b.Manager().BeginSend(1, 8, 1);
  EXPECT_THROW(b.Manager().WriteItems([&] { WriteSmallIntList(b.Manager(), tooMany); }), platform::EIntOverflow);
}

}  // namespace
}  // namespace qx
