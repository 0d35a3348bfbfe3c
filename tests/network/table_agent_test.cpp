// The table agent in process: requests built as a client builds them,
// served by the agent of an objects manager, the replies read back as a
// client reads them and checked byte for byte. Local field objects stand in
// for the connection's field agents (each agent class is its field class).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/byte_order.h"
#include "net_test_support.h"
#include "network/method_codes.h"
#include "network/protocol.h"
#include "network/server_managers.h"
#include "network/table_agent.h"
#include "network/table_reply.h"
#include "platform/codepage.h"
#include "platform/os_error.h"
#include "scratch_dir.h"
#include "tables/datasets/calculated_fields.h"
#include "tables/datasets/data_fields.h"
#include "tables/datasets/lookup_field.h"

namespace qx {
namespace {

using platform::TVariant;
using test::Block;
using test::ErrorOf;
using test::Says;
namespace fs = std::filesystem;

using TItems = std::function<void(TQXMessageManager&)>;

constexpr std::int32_t kClient = 5;

// PARTS: ID (LongInt), NAME (LongString 6), PRICE (Currency); tag BY_ID.
// Rows 1..3 with IDs 10, 20, 30; row 2 has no name.
void MakeParts(const std::string& folder) {
  TQXDataSet ds;
  ds.SetLocation(folder);
  ds.SetTableName("PARTS");
  ds.CreateTable(qcpWindows1251, "PARTS", folder);
  ds.AddField("ID", qftLongInt, 0, false, false, 0);
  ds.AddField("NAME", qftLongString, 6, false, false, 0);
  ds.AddField("PRICE", qftCurrency, 0, false, false, 2);
  ds.SetExclusive(true);
  ds.OpenTable();
  ds.AddIndex("PARTSID", "BY_ID", "ID", 0, {}, 0, 0);
  for (int i = 1; i <= 3; ++i) {
    ds.Append();
    ds.SetFieldAsVariant(0, TVariant::Int64(10 * i));
    if (i != 2) ds.SetFieldAsVariant(1, TVariant("P" + std::to_string(i)));
    ds.SetFieldAsVariant(2, TVariant::Currency(15000 * i));
    ds.Post();
  }
  ds.CloseTable(true);
}

class TableAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterServerClasses();
    fs::create_directory(folder_ / "data");
    MakeParts(Data());
    settings_.DataFolder = folder_.Path();
    objects_.ServerSettings = &settings_;
    objects_.Analyser = &server_;
    agent_ = Create("TQXTableAgent");
  }

  std::string Data() const { return folder_ / "data"; }

  std::int32_t Create(const std::string& className) { return objects_.CreateAgent(className)->Handle; }
  // A field object in the next free slot, as a field agent would be.
  template <class F>
  F& AddField() {
    auto field = std::make_unique<F>();
    field->Create(objects_.GetCount());
    F& ref = *field;
    objects_.Objects.push_back(std::move(field));
    return ref;
  }
  TQXTableAgent& Agent(std::int32_t handle = -1) {
    return objects_.GetObjectAs<TQXTableAgent>(handle < 0 ? agent_ : handle, "Test");
  }

  // One request to an agent; the reply is left in reply_.
  void Request(std::uint16_t code, const TItems& items = nullptr, std::int32_t target = -1) {
    TQXMessageManager& m = client_.Manager();
    m.BeginSend(kClient, qnmObjectMethod, code);
    if (items) {
      // The sizing pass, then the writing pass, from one description.
      items(m);
    }
    m.PrepareHeader();
    m.SetTargetHandle(target < 0 ? agent_ : target);
    Move(client_, server_);
    objects_.GetObject(target < 0 ? agent_ : target)->ProcessRequest(&server_, &objects_);
    Move(server_, reply_);
    EXPECT_EQ(reply_.Manager().MessageType(), qnmReply);
  }
  // Items are described once and registered, then written.
  static TItems Items(const std::function<void(TQXMessageManager&, bool)>& each) {
    return [each](TQXMessageManager& m) {
      each(m, true);
      each(m, false);
    };
  }
  static TItems Strings(std::vector<std::string> texts) {
    return Items([texts](TQXMessageManager& m, bool reg) {
      for (const auto& t : texts) reg ? m.RegisterAnsiString(t) : m.WriteAnsiString(t);
    });
  }
  static TItems Boolean(bool v) {
    return Items([v](TQXMessageManager& m, bool reg) { reg ? m.RegisterBoolean(v) : m.WriteBoolean(v); });
  }
  static TItems Integers(std::vector<std::int32_t> values) {
    return Items([values](TQXMessageManager& m, bool reg) {
      for (auto v : values) reg ? m.RegisterInteger(v) : m.WriteInteger(v);
    });
  }
  // A view: the field object's handle, its name and an alias.
  static TItems View(std::int32_t handle, const std::string& name) {
    return Items([=](TQXMessageManager& m, bool reg) {
      if (reg) {
        m.RegisterInteger(handle);
        m.RegisterAnsiString(name);
        m.RegisterAnsiString("");
      } else {
        m.WriteInteger(handle);
        m.WriteAnsiString(name);
        m.WriteAnsiString("");
      }
    });
  }

  // The sent message, received by the other side as a frame would be.
  static void Move(TQXMessageAnalyser& from, TQXMessageAnalyser& to) {
    std::string bytes(reinterpret_cast<char*>(from.Buffer().GetDataStart()),
                      static_cast<std::size_t>(from.Buffer().GetPosition()));
    to.Buffer().SetSize(static_cast<std::int64_t>(bytes.size()));
    to.Buffer().SetEndOffset(static_cast<std::int64_t>(bytes.size()));
    to.Buffer().Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    to.Manager().BeginReceive();
  }

  // The View item of the reply.
  std::vector<std::uint8_t> ViewBytes() {
    std::string bytes = reply_.Manager().ReadBytes(ItemKinds({qikView}));
    return {bytes.begin(), bytes.end()};
  }

  // Opens PARTS with ID, NAME and PRICE as views (handles 1, 2, 3) and a
  // calculated view (handle 4); answers the full state reply's bytes.
  std::vector<std::uint8_t> OpenWithViews() {
    Request(qtmSetLocation, Strings({"data"}));
    Request(qtmSetTableName, Strings({"PARTS"}));
    id_ = &AddField<TQXLongIntDataField>();
    name_ = &AddField<TQXLongStringDataField>();
    price_ = &AddField<TQXCurrencyDataField>();
    calc_ = &AddField<TQXIntegerCalculatedField>();
    Request(qtmAddLongIntView, View(id_->Handle, "ID"));
    Request(qtmAddLongStringView, View(name_->Handle, "NAME"));
    Request(qtmAddCurrencyView, View(price_->Handle, "PRICE"));
    Request(qtmAddIntegerCalculatedView, View(calc_->Handle, "TWICE"));
    Agent().SetAutoCalcFields(true);
    Request(qtmSetActive, Boolean(true));
    Request(qtmGetView);
    return ViewBytes();
  }

  test::ScratchDir folder_;
  TQXServerSettings settings_;
  TQXObjectsManager objects_{kClient};
  TQXMessageAnalyser client_, server_, reply_;
  std::int32_t agent_ = -1;
  TQXField* id_ = nullptr;
  TQXField* name_ = nullptr;
  TQXField* price_ = nullptr;
  TQXField* calc_ = nullptr;
};

std::vector<std::uint8_t> Slot(const std::vector<std::uint8_t>& view, std::size_t at, std::size_t n) {
  if (at + n > view.size()) return {};
  return {view.begin() + static_cast<std::ptrdiff_t>(at), view.begin() + static_cast<std::ptrdiff_t>(at + n)};
}

TEST_F(TableAgentTest, ATableWithoutViewsAnswersTheBlockAlone) {
  // The location is a folder of the data folder as the client names it;
  // the views information: field information loaded, no views.
  Request(qtmSetLocation, Strings({"data"}));
  Request(qtmSetTableName, Strings({"PARTS"}));
  EXPECT_TRUE(reply_.ReadBoolean());
  EXPECT_EQ(reply_.ReadSmallInt(), 0);
  EXPECT_EQ(reply_.Manager().ItemCount(), 2);
  EXPECT_EQ(Agent().GetDescription(), "TQXTableAgent");

  Request(qtmSetExclusive, Boolean(true));
  Request(qtmOpenTable);
  std::vector<std::uint8_t> view = ViewBytes();
  ASSERT_EQ(view.size(), 11u);
  EXPECT_EQ(view[0], qdsBrowse);
  EXPECT_EQ(GetLE64(view.data() + 1), 1u);
  EXPECT_EQ(view[10] & (TQXNWStateBlock::kPasswordAccepted | TQXNWStateBlock::kLayoutFollows),
            TQXNWStateBlock::kPasswordAccepted);
  EXPECT_EQ(Agent().GetDescription(), "TQXTableAgent E  \"PARTS\" at \"data\"");
  Request(qtmStartTransaction, Boolean(true));
  EXPECT_TRUE(reply_.ReadBoolean());
  EXPECT_EQ(Agent().GetDescription(), "TQXTableAgent ET \"PARTS\" at \"data\"");
  Request(qtmRollbackTransaction);

  Request(qtmLast);
  Request(qtmNext);
  view = ViewBytes();
  EXPECT_EQ(GetLE64(view.data() + 1), 3u);
  EXPECT_TRUE(view[9] & TQXNWStateBlock::kEof);

  Request(qtmCloseTable, Boolean(true));
  view = ViewBytes();
  // Closed: no record, Bof and Eof (empty), nothing else.
  EXPECT_EQ(view, Block(qdsInactive, 0, TQXNWStateBlock::kEof,
                        TQXNWStateBlock::kEmpty | TQXNWStateBlock::kBof | TQXNWStateBlock::kPasswordAccepted));
}

TEST_F(TableAgentTest, ViewsCarryTheirLayoutAndValuesByteForByte) {
  std::vector<std::uint8_t> full = OpenWithViews();
  const bool calcEmpty = calc_->IsEmpty();
  const std::size_t nameSize = name_->DataSize;
  ASSERT_EQ(id_->DataSize, 4);
  ASSERT_EQ(price_->DataSize, 8);
  ASSERT_EQ(calc_->DataSize, 8);
  const std::size_t total = 11 + 9 * 4 + 4 + nameSize + 8 + 8;
  ASSERT_EQ(full.size(), total);
  EXPECT_EQ(Agent().StateBuffer.Size(), total);
  EXPECT_EQ(full[0], qdsBrowse);
  EXPECT_EQ(GetLE64(full.data() + 1), 1u);
  EXPECT_EQ(full[9], TQXNWStateBlock::kHasViews);
  EXPECT_EQ(full[10] & 0x1C, TQXNWStateBlock::kPasswordAccepted | TQXNWStateBlock::kLayoutFollows |
                                 TQXNWStateBlock::kValuesFollow);
  // Layout: handle, field number (-1 calculated), data size.
  std::vector<std::uint8_t> layout;
  auto entry = [&](std::uint32_t handle, std::int16_t no, std::uint16_t size) {
    std::uint8_t e[8];
    TQXNWViewEntry{handle, no, size}.Encode(e);
    layout.insert(layout.end(), e, e + 8);
  };
  entry(1, 0, 4);
  entry(2, 1, static_cast<std::uint16_t>(nameSize));
  entry(3, 2, 8);
  entry(4, -1, 8);
  EXPECT_EQ(Slot(full, 11, 32), layout);
  // Values: a flag byte, then the native value of the view's data size.
  std::vector<std::uint8_t> values;
  auto value = [&](std::uint64_t v, std::size_t size) {
    values.push_back(0);
    for (std::size_t i = 0; i < size; ++i) values.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  value(10, 4);
  values.push_back(0);
  values.push_back('P');
  values.push_back('1');
  values.resize(values.size() + nameSize - 2, 0);
  value(15000, 8);
  // The calculated view, never calculated: its flag and blank room.
  values.push_back(calcEmpty ? 0x80 : 0);
  values.resize(values.size() + 8, 0);
  EXPECT_EQ(Slot(full, 43, total - 43), values);

  // A plain state leaves the layout's room out; an empty value keeps its
  // data size, blank, behind its flag.
  Request(qtmNext);
  std::vector<std::uint8_t> plain = ViewBytes();
  ASSERT_EQ(plain.size(), total - 32);
  EXPECT_EQ(plain[10] & TQXNWStateBlock::kLayoutFollows, 0);
  EXPECT_EQ(GetLE64(plain.data() + 1), 2u);
  EXPECT_EQ(plain[11 + 5], 0x80);
  EXPECT_EQ(Slot(plain, 11 + 6, nameSize), std::vector<std::uint8_t>(nameSize, 0));
  EXPECT_EQ(GetLE64(plain.data() + 11 + 6 + nameSize + 1), 30000u);

  // The searches answer their result and the whole buffer.
  Request(qtmSetIndexName, Strings({"BY_ID"}));
  Request(qtmFindKey, Items([](TQXMessageManager& m, bool reg) {
            // A value, its type, and an odd item that makes no pair.
            TVariant key = TVariant::Int64(30);
            if (reg) {
              m.RegisterVariant(key);
              m.RegisterFieldType(qftLongInt);
              m.RegisterVariant(key);
            } else {
              m.WriteVariant(key);
              m.WriteFieldType(qftLongInt);
              m.WriteVariant(key);
            }
          }));
  EXPECT_TRUE(reply_.ReadBoolean());
  std::vector<std::uint8_t> found = ViewBytes();
  ASSERT_EQ(found.size(), total);
  EXPECT_EQ(GetLE64(found.data() + 1), 3u);
  EXPECT_EQ(GetLE32(found.data() + 11 + 1), 30u);
  Request(qtmMoveBy, Items([](TQXMessageManager& m, bool reg) { reg ? m.RegisterInt64(5) : m.WriteInt64(5); }));
  EXPECT_EQ(reply_.ReadInt64(), 0);
  std::vector<std::uint8_t> moved = ViewBytes();
  ASSERT_EQ(moved.size(), total);
  EXPECT_TRUE(moved[9] & TQXNWStateBlock::kEof);

  // A closed table: record 0, no values; the values' room is still sent.
  Request(qtmCloseTable, Boolean(true));
  std::vector<std::uint8_t> closed = ViewBytes();
  ASSERT_EQ(closed.size(), total - 32);
  EXPECT_EQ(closed[0], qdsInactive);
  EXPECT_EQ(GetLE64(closed.data() + 1), 0u);
  EXPECT_EQ(closed[10] & TQXNWStateBlock::kValuesFollow, 0);

  // The client's reader takes the full reply back into its layout.
  std::vector<TQXNWViewEntry> clientLayout(4);
  TQXNWRecordView read = ReadRecordView(full, clientLayout, [](std::size_t) { return false; });
  EXPECT_EQ(clientLayout[1].DataSize, nameSize);
  ASSERT_EQ(read.Values.size(), 4u);
  EXPECT_FALSE(read.Values[0].Empty);
  EXPECT_EQ(read.Values[3].Empty, calcEmpty);
}

TEST_F(TableAgentTest, RequestsNamingWhatTheAgentCannotUseAreRefused) {
  OpenWithViews();
  for (std::uint16_t code : {100, 218, 219, 355, 999}) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(Says(ErrorOf([&] { Request(code); }), kUndefinedObjectMessage));
  }
  // Handles: another field class, the agent itself, a slot outside the
  // table, a freed slot.
  TQXField& spare = AddField<TQXLongStringDataField>();
  EXPECT_THROW(Request(qtmAddLongIntView, View(spare.Handle, "X")), platform::EInvalidCast);
  EXPECT_THROW(Request(qtmAddLongIntView, View(agent_, "X")), platform::EInvalidCast);
  EXPECT_TRUE(Says(ErrorOf([&] { Request(qtmAddLongIntView, View(99, "X")); }), kIndexOutOfBounds));
  objects_.FreeAgent(spare.Handle);
  EXPECT_TRUE(Says(ErrorOf([&] { Request(qtmDeleteView, Integers({5})); }), kUndefinedObjectHandle));
  EXPECT_THROW(Request(qtmRestoreLinks, Integers({id_->Handle})), platform::EInvalidCast);
  EXPECT_THROW(Request(qtmAddMaster, Items([&](TQXMessageManager& m, bool reg) {
                         std::int32_t h = id_->Handle;
                         if (reg) {
                           m.RegisterInteger(h);
                           for (int i = 0; i < 3; ++i) m.RegisterAnsiString("ID");
                         } else {
                           m.WriteInteger(h);
                           for (int i = 0; i < 3; ++i) m.WriteAnsiString("ID");
                         }
                       })),
               platform::EInvalidCast);
  EXPECT_EQ(Agent().GetFieldCount(), 4);

  // A key image shorter than the key is never read past its end.
  Request(qtmSetIndexName, Strings({"BY_ID"}));
  EXPECT_NE(ErrorOf([&] {
              Request(qtmFindKeyData, Items([](TQXMessageManager& m, bool reg) {
                        std::uint8_t two[2] = {1, 2};
                        reg ? m.RegisterItem(2) : m.WriteBuffer(two, 2);
                      }));
            }).find("Key image is shorter than the key"),
            std::string::npos);
  // A state only between those of an open table.
  auto state = [](std::uint8_t s) {
    return Items([s](TQXMessageManager& m, bool reg) { reg ? m.RegisterDataSetState(s) : m.WriteDataSetState(s); });
  };
  EXPECT_NE(ErrorOf([&] { Request(qtmSetInnerState, state(qdsInactive)); }).find("cannot be set"), std::string::npos);
  EXPECT_NE(ErrorOf([&] { Request(qtmSetInnerState, state(9)); }).find("cannot be set"), std::string::npos);
  EXPECT_TRUE(Agent().GetActive());

  // In advanced mode the error goes to the client as a callback (none is
  // connected here) and the request still gets its one reply, an empty one.
  Request(qtmSetAdvancedMode, Boolean(true));
  Request(qtmAddLongIntView, View(99, "X"));
  EXPECT_EQ(reply_.Manager().ItemCount(), 0);
}

TEST_F(TableAgentTest, LocationsAndFileNamesStayInsideTheDataFolder) {
  settings_.EnvVariables.Add(u"PARTSDIR", platform::AnsiToWide(Data()));
  for (const char* outside : {"../data", "/tmp", "C:\\data", "data/../.."}) {
    SCOPED_TRACE(outside);
    EXPECT_NE(ErrorOf([&] { Request(qtmSetLocation, Strings({outside})); }).find("is outside the data folder"),
              std::string::npos);
  }
  // An alias names its folder; the location text stays as the client sent
  // it.
  Request(qtmSetLocation, Strings({"PARTSDIR"}));
  EXPECT_EQ(Agent().GetLocation(), Data());
  EXPECT_EQ(Agent().LocationText, "PARTSDIR");
  EXPECT_NE(ErrorOf([&] { Request(qtmSetTableName, Strings({"../PARTS"})); }).find("is not a file name"),
            std::string::npos);
  Request(qtmSetTableName, Strings({"PARTS"}));
  for (const char* target : {"../COPY", "/tmp/COPY", "data\\..\\..\\COPY", "sub/"}) {
    SCOPED_TRACE(target);
    EXPECT_NE(ErrorOf([&] { Request(qtmCopyTable, Strings({target})); }), "<no error>");
  }
  fs::create_directory(Data() + "/sub");
  Request(qtmCopyTable, Strings({"data/sub\\COPY"}));
  EXPECT_TRUE(fs::exists(Data() + "/sub/COPY.QS"));
  EXPECT_NE(ErrorOf([&] {
              Request(qtmCreateTable, Items([](TQXMessageManager& m, bool reg) {
                        if (reg) {
                          m.RegisterCodePage(qcpWindows1251);
                          m.RegisterAnsiString("NEW");
                          m.RegisterAnsiString("/tmp");
                        } else {
                          m.WriteCodePage(qcpWindows1251);
                          m.WriteAnsiString("NEW");
                          m.WriteAnsiString("/tmp");
                        }
                      }));
            }).find("is outside the data folder"),
            std::string::npos);
  for (const char* sent : {"../EVIL", "/tmp/EVIL"}) {
    EXPECT_NE(ErrorOf([&] {
                Request(qtmSetExclusive, Boolean(true));
                Request(qtmSetActive, Boolean(true));
                Request(qtmAddIndex, Items([sent](TQXMessageManager& m, bool reg) {
                          if (reg) {
                            for (const char* s : {sent, "EVIL", "ID"}) m.RegisterAnsiString(s);
                            m.RegisterIndexOptions(0);
                            m.RegisterCharSet({});
                            m.RegisterDeviceType(0);
                            m.RegisterIndexFlags(0);
                          } else {
                            for (const char* s : {sent, "EVIL", "ID"}) m.WriteAnsiString(s);
                            m.WriteIndexOptions(0);
                            m.WriteCharSet({});
                            m.WriteDeviceType(0);
                            m.WriteIndexFlags(0);
                          }
                        }));
              }).find("is not a file name"),
              std::string::npos);
  }
}

TEST_F(TableAgentTest, AFreedObjectIsNeverReachedAgain) {
  OpenWithViews();
  // A view's field agent freed: the table drops the view.
  objects_.FreeAgent(name_->Handle);
  Request(qtmGetView);
  std::vector<std::uint8_t> view = ViewBytes();
  EXPECT_EQ(view.size(), 11u + 9 * 3 + 4 + 8 + 8);
  EXPECT_EQ(Agent().GetFieldCount(), 3);

  // A master table and a linked table freed: the relations to them go
  // (the master relation signs off from its master first), and so do the
  // stored copies that name them.
  std::int32_t master = Create("TQXTableAgent");
  std::int32_t linked = Create("TQXTableAgent");
  for (std::int32_t h : {master, linked}) {
    Request(qtmSetLocation, Strings({"data"}), h);
    Request(qtmSetTableName, Strings({"PARTS"}), h);
    Request(qtmSetActive, Boolean(true), h);
  }
  auto keys = [](std::int32_t handle, bool masterFirst) {
    return Items([=](TQXMessageManager& m, bool reg) {
      if (!masterFirst) reg ? m.RegisterAnsiString("ID") : m.WriteAnsiString("ID");
      reg ? m.RegisterInteger(handle) : m.WriteInteger(handle);
      for (int i = 0; i < 2; ++i) reg ? m.RegisterAnsiString(i == 0 ? "BY_ID" : "ID") : m.WriteAnsiString(i == 0 ? "BY_ID" : "ID");
      if (masterFirst) reg ? m.RegisterAnsiString("ID") : m.WriteAnsiString("ID");
    });
  };
  Request(qtmAddMaster, keys(master, true));
  Request(qtmAddLink, keys(linked, false));
  EXPECT_TRUE(reply_.ReadBoolean());
  Request(qtmStoreLinks);
  std::int32_t stored = reply_.ReadInteger();
  ASSERT_EQ(Agent().Links.GetCount(), 1);
  ASSERT_EQ(Agent().Masters.Items.size(), 1u);
  objects_.FreeAgent(master);
  objects_.FreeAgent(linked);
  EXPECT_TRUE(Agent().Masters.Items.empty());
  EXPECT_EQ(Agent().Links.GetCount(), 0);
  Request(qtmRestoreLinks, Integers({stored}));
  EXPECT_EQ(Agent().Links.GetCount(), 0);
  EXPECT_EQ(objects_.GetObject(stored), nullptr);
  Request(qtmNext);
}

TEST_F(TableAgentTest, ValueCodesAnswerTheirItems) {
  OpenWithViews();
  auto nameAndNo = [](const std::string& name, std::int16_t no) {
    return Items([=](TQXMessageManager& m, bool reg) {
      if (reg) {
        m.RegisterAnsiString(name);
        m.RegisterSmallInt(no);
      } else {
        m.WriteAnsiString(name);
        m.WriteSmallInt(no);
      }
    });
  };
  Request(qtmGetFieldInteger, nameAndNo("ID", -1));
  EXPECT_EQ(reply_.ReadInt64(), 10);
  EXPECT_EQ(reply_.ReadInt64(), 4);
  Request(qtmGetFieldString, nameAndNo("", 1));
  EXPECT_EQ(reply_.ReadAnsiString(), "P1");
  Request(qtmGetFieldCurrency, nameAndNo("PRICE", -1));
  EXPECT_EQ(reply_.ReadCurrency(), 15000);
  Request(qtmViewByName, Strings({"NAME"}));
  EXPECT_EQ(reply_.ReadInteger(), name_->Handle);
  Request(qtmViewByName, Strings({"NOPE"}));
  EXPECT_EQ(reply_.ReadInteger(), -1);
  Request(qtmLinkIndex, Integers({-1, 12345}));
  EXPECT_EQ(reply_.ReadSmallInt(), -1);
  Request(qtmGetVersion);
  EXPECT_GT(reply_.ReadDouble(), 0);

  // A bookmark travels as four items and brings the table back.
  Request(qtmGetBookmark);
  std::int64_t recNo = reply_.ReadInt64();
  std::string tag = reply_.ReadString();
  std::int64_t leaf = reply_.ReadInt64();
  std::int16_t item = reply_.ReadSmallInt();
  EXPECT_EQ(recNo, 1);
  Request(qtmLast);
  Request(qtmGotoBookmark, Items([&](TQXMessageManager& m, bool reg) {
            if (reg) {
              m.RegisterInt64(recNo);
              m.RegisterAnsiString(tag);
              m.RegisterInt64(leaf);
              m.RegisterSmallInt(item);
            } else {
              m.WriteInt64(recNo);
              m.WriteAnsiString(tag);
              m.WriteInt64(leaf);
              m.WriteSmallInt(item);
            }
          }));
  EXPECT_EQ(GetLE64(ViewBytes().data() + 1), 1u);

  // Locate: counts, names, texts and the two option bytes.
  Request(qtmLocate, [&](TQXMessageManager& m) {
    m.RegisterSmallInt(1);
    m.RegisterAnsiString("NAME");
    m.RegisterSmallInt(1);
    m.RegisterAnsiString("P3");
    m.RegisterLocateFlag(0);
    m.RegisterLocateOptions(0);
    m.WriteSmallInt(1);
    m.WriteAnsiString("NAME");
    m.WriteSmallInt(1);
    m.WriteAnsiString("P3");
    m.WriteLocateFlag(0);
    m.WriteLocateOptions(0);
  });
  EXPECT_TRUE(reply_.ReadBoolean());
  EXPECT_EQ(GetLE64(ViewBytes().data() + 1), 3u);

  // Setting a value through the table, then reading it as a variant.
  id_->SetReadOnly(false);
  Request(qtmEdit, Boolean(false));
  Request(qtmSetFieldInteger, Items([](TQXMessageManager& m, bool reg) {
            if (reg) {
              m.RegisterAnsiString("ID");
              m.RegisterInt64(77);
              m.RegisterSmallInt(-1);
            } else {
              m.WriteAnsiString("ID");
              m.WriteInt64(77);
              m.WriteSmallInt(-1);
            }
          }));
  EXPECT_EQ(reply_.Manager().ItemCount(), 0);
  Request(qtmPost);
  Request(qtmGetFieldAsVariantByName, Strings({"ID"}));
  EXPECT_EQ(reply_.ReadVariant().ToInt64(), 77);
}

// Code 349 returns to the position SetBookmark remembered while it is
// still valid; record numbers from the client are checked against the
// table before they reach the file (209 and 168).
TEST_F(TableAgentTest, SavedBookmarksAndRecordNumbersFromTheClient) {
  OpenWithViews();
  auto int64 = [](std::int64_t v) {
    return Items([v](TQXMessageManager& m, bool reg) { reg ? m.RegisterInt64(v) : m.WriteInt64(v); });
  };
  Request(qtmSetIndexName, Strings({"BY_ID"}));
  Request(qtmGotoRecordNo, int64(2));
  Request(qtmSetBookmark);
  Request(qtmLast);
  EXPECT_EQ(GetLE64(ViewBytes().data() + 1), 3u);
  Request(qtmTryGotoSavedBookmark);
  EXPECT_TRUE(reply_.ReadBoolean());
  EXPECT_EQ(GetLE64(ViewBytes().data() + 1), 2u);
  Request(qtmSetIndexName, Strings({""}));
  Request(qtmLast);
  Request(qtmTryGotoSavedBookmark);
  EXPECT_FALSE(reply_.ReadBoolean());
  EXPECT_EQ(GetLE64(ViewBytes().data() + 1), 3u);

  const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (std::int64_t recNo : {std::int64_t{1}, std::int64_t{3}}) {
    Request(qtmRecordExists, int64(recNo));
    EXPECT_TRUE(reply_.ReadBoolean()) << recNo;
  }
  for (std::int64_t recNo : {std::int64_t{0}, std::int64_t{4}, kMax, kMax / 16, kMax / 16 + 1, kMin, kMin + 1}) {
    Request(qtmRecordExists, int64(recNo));
    EXPECT_FALSE(reply_.ReadBoolean()) << recNo;
  }
  for (std::int64_t recNo : {std::int64_t{4}, kMax, kMax / 16 + 1}) {
    const std::string error = ErrorOf([&] { Request(qtmGotoRecordNo, int64(recNo)); });
    EXPECT_NE(error.find("Record #" + std::to_string(recNo) + " not exists"), std::string::npos) << error;
  }
  Request(qtmGotoRecordNo, int64(kMin));  // no record number below 1: nothing happens
  Request(qtmGetView);
  EXPECT_EQ(GetLE64(ViewBytes().data() + 1), 3u);
}

TEST_F(TableAgentTest, AProcedureFromALibraryTheServerDoesNotListIsNotLoaded) {
  OpenWithViews();
  // The count announces two handles that are not there: they are not read.
  Request(qtmSetFilterProc, Items([](TQXMessageManager& m, bool reg) {
            if (reg) {
              m.RegisterAnsiString("libc.so.6");
              m.RegisterAnsiString("abs");
              m.RegisterSmallInt(2);
            } else {
              m.WriteAnsiString("libc.so.6");
              m.WriteAnsiString("abs");
              m.WriteSmallInt(2);
            }
          }));
  EXPECT_FALSE(reply_.ReadBoolean());
  EXPECT_FALSE(Agent().OnFilterRecord);
  Request(qtmClearFilterProc);
  EXPECT_EQ(reply_.Manager().ItemCount(), 0);
}

}  // namespace
}  // namespace qx
