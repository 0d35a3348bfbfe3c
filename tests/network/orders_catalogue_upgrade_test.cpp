// The orders catalogue of an older build at the first start of this one.
// That build kept the delivery's and the meeting's comments in 80
// characters and the package lines without their day of ordering; the
// start widens the comments and adds the day, each change a rebuild of its
// table. A start killed right before any of its file operations in the
// folder leaves every table whole (old or new, every record and value it
// held, its tags agreeing with its records), and the next start finishes
// the change, which a later start then leaves alone.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "child_process.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "scratch_dir.h"
#include "server/orders_catalogue.h"
#include "tables/datasets/data_set_test_support.h"

namespace qx::catalogue_upgrade {
namespace {

constexpr std::uint16_t kOldWidth = 80;

// What the upgrade must keep of a table and how wide its field is.
struct TableView {
  std::int64_t Records = 0;
  std::vector<std::string> Texts;  // the field's value in each record, in file order
  std::uint16_t Width = 0;         // 0: no such field
  bool operator==(const TableView&) const = default;
};

TableView Read(const std::string& folder, const char* table, const char* field) {
  TableView view;
  TQXDataSet ds;
  ds.SetLocation(folder);
  ds.SetTableName(table);
  ds.SetExclusive(true);
  ds.OpenTable();
  EXPECT_FALSE(ds.IndexesOutOfDate()) << table;
  test::ExpectTagsConsistent(ds);
  view.Records = ds.GetFileRecordCount(true);
  bool text = false;
  for (int i = 0; i < ds.GetLoadedFieldCount(); ++i) {
    TQXFieldInfo info;
    ds.GetFieldInfo(i, info);
    if (info.Name != field) continue;
    text = info.FieldType == qftLongString;
    view.Width = text ? info.CharCount : 1;
  }
  if (text) {
    ds.SetIndexName("");
    for (ds.First(); !ds.GetEof(); ds.Next()) {
      std::string text;
      ds.GetFieldString(field, text, -1);
      view.Texts.push_back(text);
    }
  }
  ds.CloseTable(true);
  return view;
}

void Alter(const std::string& folder, const char* table, const std::function<void(TQXDataSet&)>& change) {
  TQXDataSet ds;
  ds.SetLocation(folder);
  ds.SetTableName(table);
  change(ds);
}

void Append(TQXDataSet& ds, std::initializer_list<std::pair<const char*, platform::TVariant>> values) {
  ds.Append();
  for (const auto& [name, value] : values) ds.SetFieldAsVariantByName(name, value);
  ds.Post();
}

// The sample catalogue as the older build left it, with a meeting and a
// package whose comments fill the 80 characters (Cyrillic bytes) and an
// ordered line. The tables of this build differ from the older one's in
// these three fields alone: the older ones are made by narrowing and
// dropping them again.
void MakeOldCatalogue(const std::string& folder, const std::string& comment) {
  TQXOrdersCatalogue(folder).AddCustomer("alpha", "alpha's secret");
  TQXOrdersCatalogue catalogue(folder);
  catalogue.Open();
  using platform::TVariant;
  Append(catalogue.Table(orders::kMeetings),
         {{"CLI_ID", TVariant(1001)}, {"ROUTE_ID", TVariant(7)}, {"COMMENT", TVariant(comment)}});
  Append(catalogue.Table(orders::kKits), {{"ID", TVariant(77)}, {"CLI_ID", TVariant(1001)}, {"DCOMMENT", TVariant(comment)}});
  Append(catalogue.Table(orders::kLines),
         {{"KIT_ID", TVariant(77)}, {"REC_NO", TVariant(1)}, {"PART_ID", TVariant(3)}, {"OFFER_ID", TVariant(21)}});
  catalogue.Close();
  Alter(folder, orders::kMeetings,
        [](TQXDataSet& ds) { ds.AlterField("COMMENT", "COMMENT", qftLongString, kOldWidth, false, false, 0); });
  Alter(folder, orders::kKits,
        [](TQXDataSet& ds) { ds.AlterField("DCOMMENT", "DCOMMENT", qftLongString, kOldWidth, false, false, 0); });
  Alter(folder, orders::kLines, [](TQXDataSet& ds) { ds.DropField("ORD_DATE"); });
}

// The module's start over the folder (the tables brought in line with
// this build's, then opened); the fault hook kills the process right
// before its kill-th file operation in folder (never with 0). The number
// of operations it made goes to operations.
int Start(const std::string& folder, int kill, int* operations = nullptr) {
  int seen = 0;
  platform::SetFileFaultHook([&](const char*, const std::string& name, std::int64_t) {
    if (name.rfind(folder, 0) == 0 && ++seen == kill) raise(SIGKILL);
    return platform::FileFault{};
  });
  {
    TQXOrdersCatalogue catalogue(folder);
    catalogue.CreateTables();
    catalogue.Open();
  }
  platform::SetFileFaultHook(nullptr);
  if (operations) *operations = seen;
  return 0;
}

int RunChild(const std::function<int()>& body) {
  test::ChildProcess child([&](test::ChildProcess&) { return body(); });
  if (!child.Started()) return -1000;
  return child.Join();
}

struct Views {
  TableView Meetings, Kits, Lines;
  bool operator==(const Views&) const = default;
};

Views ReadAll(const std::string& folder) {
  return {Read(folder, orders::kMeetings, "COMMENT"), Read(folder, orders::kKits, "DCOMMENT"),
          Read(folder, orders::kLines, "ORD_DATE")};
}

void CopyFolder(const std::string& from, const std::string& to) {
  std::filesystem::remove_all(to);
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

TEST(OrdersCatalogueUpgrade, AStartKilledAnywhereLeavesOldOrNewTablesAndTheNextStartWidens) {
  test::ScratchDir scratch;
  const std::string old = scratch.Path() + "/old";
  std::string comment;
  for (int i = 0; comment.size() < kOldWidth; ++i) comment += platform::Utf8ToAnsi("Ж", 1251) + std::to_string(i % 10);
  comment.resize(kOldWidth);
  MakeOldCatalogue(old, comment);
  const Views before = ReadAll(old);
  ASSERT_EQ(before.Meetings.Width, kOldWidth);
  ASSERT_EQ(before.Kits.Width, kOldWidth);
  ASSERT_EQ(before.Lines.Width, 0);
  ASSERT_EQ(before.Meetings.Texts, std::vector<std::string>{comment});
  ASSERT_EQ(before.Kits.Texts.back(), comment);
  ASSERT_GT(before.Lines.Records, 0);

  // The whole start, and the number of file operations it takes.
  const std::string whole = scratch.Path() + "/whole";
  CopyFolder(old, whole);
  int operations = 0;
  Start(whole, 0, &operations);
  Views after = before;
  after.Meetings.Width = after.Kits.Width = orders::kCommentLength;
  after.Lines.Width = 1;
  ASSERT_EQ(ReadAll(whole), after);
  ASSERT_GT(operations, 3);
  std::cout << "[ upgrade ] " << operations << " file operations" << std::endl;
  // Brought in line once: the next start writes nothing.
  int again = -1;
  Start(whole, 0, &again);
  EXPECT_EQ(again, 0);
  EXPECT_EQ(ReadAll(whole), after);

  int sawOld = 0, sawNew = 0;
  for (int k = 1; k <= operations; ++k) {
    SCOPED_TRACE("killed before file operation " + std::to_string(k) + " of " + std::to_string(operations));
    const std::string folder = scratch.Path() + "/k";
    CopyFolder(old, folder);
    ASSERT_EQ(RunChild([&] { return Start(folder, k); }), -SIGKILL);
    // Each table is the old one or the new one, whatever the others are.
    const Views now = ReadAll(folder);
    EXPECT_TRUE(now.Meetings == before.Meetings || now.Meetings == after.Meetings);
    EXPECT_TRUE(now.Kits == before.Kits || now.Kits == after.Kits);
    EXPECT_TRUE(now.Lines == before.Lines || now.Lines == after.Lines);
    sawOld += now == before;
    sawNew += now.Meetings == after.Meetings || now.Kits == after.Kits || now.Lines == after.Lines;
    ASSERT_EQ(RunChild([&] { return Start(folder, 0); }), 0);
    EXPECT_EQ(ReadAll(folder), after);
    if (HasFailure()) break;
  }
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);
  std::cout << "[ kill points ] " << operations << "; the old catalogue after " << sawOld << std::endl;
}

}  // namespace
}  // namespace qx::catalogue_upgrade
