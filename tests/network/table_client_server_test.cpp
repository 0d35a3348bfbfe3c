// The remote table client against the real data server (a second process on
// 127.0.0.1): a table made, filled, walked, searched, ranged, bookmarked,
// edited in transactions and described through its agent, with field
// clients for its views.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data_server_process.h"
#include "net_test_support.h"
#include "network/data_field_clients.h"
#include "network/table_client.h"
#include "scratch_dir.h"

namespace qx {
namespace {

using test::ErrorOf;
using test::Says;

class TableClientServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ServerOptions options;
    options.extra = "data_folder = " + folder_.Path() + "\nalias = PARTS=" + folder_.Path() + "\n";
    server_ = std::make_unique<test::DataServerProcess>(options);
    ASSERT_TRUE(server_->Running()) << server_->Log();
    server_->SetUp(client_);
    client_.Connect();
  }
  void TearDown() override {
    fields_.clear();
    table_.reset();
    client_.Disconnect();
  }

  // The parts table through the client: ID LongInt, CODE LongString 12, QTY
  // LongInt; tags BY_ID and BY_CODE; rows (id, "c" id, 10 id) in the order
  // of ids.
  TQXTableClient& Parts(const std::vector<std::int32_t>& ids) {
    table_ = std::make_unique<TQXTableClient>();
    TQXTableClient& t = *table_;
    t.SetClient(&client_);
    t.SetLocation("PARTS");
    t.SetTableName("PARTS");
    t.CreateTable(qcpWindows1251, "PARTS", "PARTS");
    t.AddField("ID", qftLongInt, 0, false, false, 0);
    t.AddField("CODE", qftLongString, 12, false, false, 0);
    t.AddField("QTY", qftLongInt, 0, false, false, 0);
    AddViews(t);
    t.SetExclusive(true);  // tags are added in exclusive mode
    t.OpenTable();
    EXPECT_TRUE(t.GetActive());
    t.AddIndex({"PARTSID", "BY_ID", "ID", 0, {}, 0, 0});
    t.AddIndex({"PARTSCD", "BY_CODE", "CODE", 0, {}, 0, 0});
    for (std::int32_t id : ids) {
      t.Append();
      Id().SetAsInteger(id);
      Code().SetAsString("c" + std::to_string(id));
      Qty().SetAsInteger(10 * id);
      t.Post();
    }
    return t;
  }
  void AddViews(TQXTableClient& t) {
    fields_.clear();
    fields_.push_back(std::make_unique<TQXLongIntDataFieldClient>());
    fields_.push_back(std::make_unique<TQXLongStringDataFieldClient>());
    fields_.push_back(std::make_unique<TQXLongIntDataFieldClient>());
    const char* names[] = {"ID", "CODE", "QTY"};
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      // As the table provider binds a field: the definition goes out in
      // one request (the agent's field starts read-only).
      fields_[i]->SetDataSet(&t);
      fields_[i]->RequireInitialize();
      fields_[i]->SetName(names[i]);
      fields_[i]->Initialize();
      t.AddView(fields_[i].get(), names[i], "");
    }
  }
  TQXFieldClient& Id() { return *fields_[0]; }
  TQXFieldClient& Code() { return *fields_[1]; }
  TQXFieldClient& Qty() { return *fields_[2]; }
  // The ids from the current record to the end.
  std::vector<std::int64_t> Walk() {
    std::vector<std::int64_t> ids;
    for (; !table_->GetEof(); table_->Next()) ids.push_back(Id().GetAsInteger());
    return ids;
  }

  test::ScratchDir folder_;
  std::unique_ptr<test::DataServerProcess> server_;
  TQXClient client_;
  std::unique_ptr<TQXTableClient> table_;
  std::vector<std::unique_ptr<TQXFieldClient>> fields_;
};

TEST_F(TableClientServerTest, ATableIsMadeFilledAndWalkedThroughItsAgent) {
  TQXTableClient& t = Parts({5, 3, 1, 4, 2});
  EXPECT_EQ(t.GetRecordCount(), 5);
  EXPECT_EQ(t.GetFieldsCount(), 3);
  EXPECT_EQ(t.IndexOfFields("QTY"), 2);
  EXPECT_EQ(t.GetLayout().size(), 3u);
  EXPECT_EQ(Code().MaxLength, 12);

  t.First();
  EXPECT_EQ(Walk(), (std::vector<std::int64_t>{5, 3, 1, 4, 2}));
  EXPECT_TRUE(t.GetEof());
  t.SetIndexName("BY_ID");
  t.First();
  EXPECT_TRUE(t.GetBof());
  EXPECT_EQ(Walk(), (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
  t.Last();
  t.Prior();
  EXPECT_EQ(Id().GetAsInteger(), 4);
  EXPECT_EQ(Code().GetAsString(), "c4");
  EXPECT_EQ(Qty().GetAsInteger(), 40);
  EXPECT_EQ(t.MoveBy(-2), -2);
  EXPECT_EQ(Id().GetAsInteger(), 2);
  EXPECT_EQ(t.MoveBy(10), 3);
  EXPECT_TRUE(t.GetEof());
  t.GotoRecordNo(2);
  EXPECT_EQ(Id().GetAsInteger(), 3);
  EXPECT_TRUE(t.RecordExists(5));
  EXPECT_FALSE(t.RecordExists(9));

  // The client's own filter steps over what it rejects, on the server's
  // order.
  t.SetFilteredRecords(true);
  t.OnFilteredRecords = [&](bool& accept) { accept = Id().GetAsInteger() % 2 == 1; };
  t.First();
  EXPECT_EQ(Walk(), (std::vector<std::int64_t>{1, 3, 5}));
}

TEST_F(TableClientServerTest, KeysRangesBookmarksAndLocate) {
  TQXTableClient& t = Parts({5, 3, 1, 4, 2});
  t.SetIndexName("BY_ID");
  t.SetKey();
  Id().SetAsInteger(4);
  EXPECT_TRUE(t.GotoKey());
  EXPECT_EQ(Code().GetAsString(), "c4");
  t.SetKey();
  Id().SetAsInteger(9);
  EXPECT_FALSE(t.GotoKey());

  t.EditRangeStart();
  Id().SetAsInteger(2);
  t.EditRangeEnd();
  Id().SetAsInteger(4);
  t.ApplyRange();
  EXPECT_TRUE(t.GetRanged());
  t.First();
  EXPECT_EQ(Walk(), (std::vector<std::int64_t>{2, 3, 4}));
  t.CancelRange();
  EXPECT_FALSE(t.GetRanged());

  t.GotoRecordNo(2);  // id 3
  TQXNWBookmark mark;
  ASSERT_TRUE(t.GetBookmark(mark));
  EXPECT_EQ(mark.RecNo, 2);
  EXPECT_EQ(mark.TagName, "BY_ID");
  t.First();
  EXPECT_TRUE(t.BookmarkValid(mark));
  t.GotoBookmark(mark);
  EXPECT_EQ(Id().GetAsInteger(), 3);

  EXPECT_TRUE(t.Locate({"CODE"}, 0, 0, {"c1"}));
  EXPECT_EQ(Id().GetAsInteger(), 1);
  EXPECT_FALSE(t.Locate({"CODE"}, 0, 0, {"c7"}));
}

TEST_F(TableClientServerTest, EditsTransactionsAndARefusedDelete) {
  TQXTableClient& t = Parts({1, 2, 3});
  t.GotoRecordNo(2);
  t.Edit();
  Qty().SetAsInteger(77);
  t.Post();
  t.First();
  t.GotoRecordNo(2);
  EXPECT_EQ(Qty().GetAsInteger(), 77);

  ASSERT_TRUE(t.StartTransaction(false));
  t.Edit();  // the state block says so with the next view
  EXPECT_TRUE(t.InTransaction());
  Qty().SetAsInteger(99);
  t.Post();
  t.RollbackTransaction();
  t.Refresh();
  EXPECT_FALSE(t.InTransaction());
  EXPECT_EQ(Qty().GetAsInteger(), 77);

  TVariant v;
  t.GetFieldAsVariant(1, v);
  EXPECT_EQ(v.ToString(), "c2");
  std::int64_t qty = 0;
  EXPECT_EQ(t.GetFieldInteger("QTY", qty, 2), 4);
  EXPECT_EQ(qty, 77);

  t.Delete();
  EXPECT_EQ(t.GetRecordCount(), 2);

  // A read-only table refuses the delete: the refusal reaches the caller.
  t.CloseTable();
  t.SetReadOnly(true);
  t.OpenTable();
  t.First();
  EXPECT_NE(ErrorOf([&] { t.Delete(); }), "<no error>");
}

TEST_F(TableClientServerTest, ALocalOnlyClientDescribesTheTableFromOneQuery) {
  Parts({1, 2});
  TQXTableClient local;
  local.SetLocalOnly(true);
  local.SetClient(&client_);
  local.SetLocation("PARTS");
  local.SetTableName("PARTS");
  EXPECT_FALSE(local.HasHandle());
  EXPECT_TRUE(local.GetExists());
  EXPECT_EQ(local.GetFieldsCount(), 3);
  EXPECT_EQ(local.IndexOfFields("code"), 1);
  EXPECT_EQ(local.GetIndexesCount(), 2);
  EXPECT_EQ(local.IndexOfIndexes("BY_CODE"), 1);
  TQXFieldInfo info;
  ASSERT_TRUE(local.GetFieldsInfo(1, info));
  EXPECT_EQ(info.FieldType, qftLongString);
  local.SetTableName("NOTHERE");
  EXPECT_FALSE(local.GetExists());
}

}  // namespace
}  // namespace qx
