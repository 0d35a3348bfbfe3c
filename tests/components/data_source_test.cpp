// The data source over a real file table: the codes its linked components
// hear, the veto rule, the controls level, links changed during a
// broadcast, and the suspend/restore pairs on error paths.
#include "components/data_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/abstract_error.h"
#include "components/table_data_source.h"
#include "tables/datasets/table_test_support.h"

namespace qx::components {
namespace {

using Codes = std::vector<int>;

// A linked component that writes down every code it hears.
class Spy : public TComponent {
 public:
  explicit Spy(TQXComDataSource& source) : source_(source) {}
  void Link() { source_.AddLinkComponent(this, Callback()); }
  TQXLinkCallback Callback() { return TQXLinkCallback(this, &Spy::Heard); }
  void Heard(TComponent* component) {
    EXPECT_EQ(component, this);
    heard.push_back(source_.NotifyCode());
    if (during) during();
  }
  Codes Take() { return std::exchange(heard, {}); }

  Codes heard;
  std::function<void()> during;

 private:
  TQXComDataSource& source_;
};

// A handler object for the Before events: answers as told and counts calls.
struct Gate {
  bool allow = true;
  int calls = 0;
  void Ask(TObject* sender, bool& canExecute) {
    EXPECT_NE(sender, nullptr);
    ++calls;
    canExecute = allow;
  }
  void Other(TObject*, bool&) {}
};

class DataSourceTest : public test::DataSetTest {
 protected:
  void SetUp() override {
    std::vector<std::vector<TVariant>> rows;
    for (int i = 1; i <= 6; ++i) rows.push_back({test::I(i * 10), test::S("part " + std::to_string(i))});
    test::MakeTable(Dir(), "PARTS", {{"ID", qftLongInt}, {"NAME", qftLongString, 20}}, {{"BY_ID", "ID"}}, rows);
    table.SetLocation(Dir());
    table.SetTableName("PARTS");
    table.SetExclusive(true);
  }

  std::int64_t Id() { return Int(table, "ID"); }

  TQXProviderTable provider{false};
  TQXTable& table = *provider.LocalTable();
  TableDataSource source{provider};
  Spy spy{source};
};

TEST_F(DataSourceTest, CodesOverAFileTable) {
  spy.Link();
  source.Open();
  EXPECT_EQ(spy.Take(), (Codes{qncControlsEnabled, qncOpened}));
  EXPECT_EQ(source.ControlsLevel(), 0);
  source.Open();  // open already: nothing
  EXPECT_TRUE(spy.Take().empty());

  source.Next();
  EXPECT_EQ(spy.Take(), Codes{qncNext});
  source.Prior();
  EXPECT_EQ(spy.Take(), Codes{qncPrior});

  // From the second-to-last record Next moves; on the last one it reaches
  // the end, which the navigator shows, so it is told; at the end Next is
  // silent.
  source.Last();
  EXPECT_EQ(spy.Take(), Codes{qncScrolled});
  EXPECT_EQ(Id(), 60);
  source.Prior();
  spy.Take();
  source.Next();
  EXPECT_EQ(spy.Take(), Codes{qncNext});
  EXPECT_FALSE(source.Eof());
  source.Next();
  EXPECT_EQ(spy.Take(), Codes{qncNext});
  ASSERT_TRUE(source.Eof());
  source.Next();
  EXPECT_TRUE(spy.Take().empty());
  EXPECT_EQ(Id(), 60);

  // First from the first record: no change, no code.
  source.First();
  spy.Take();
  source.First();
  EXPECT_TRUE(spy.Take().empty());
  EXPECT_EQ(table.AutoUpdateCount, -1 + 1);  // the suspension was undone

  // A move over several records: everything on screen may have changed.
  EXPECT_EQ(source.MoveBy(3), 3);
  EXPECT_EQ(spy.Take(), Codes{qncRefreshed});
  EXPECT_EQ(Id(), 40);
  EXPECT_EQ(source.MoveBy(1), 1);
  EXPECT_EQ(spy.Take(), Codes{qncNext});

  source.GotoRecordNo(2);
  EXPECT_EQ(spy.Take(), Codes{qncScrolled});
  source.GotoRecordNo(0);
  EXPECT_TRUE(spy.Take().empty());
  source.Refresh();
  EXPECT_EQ(spy.Take(), Codes{qncRefreshed});

  // A vetoed delete: the record stays and nobody hears of it.
  Gate gate;
  gate.allow = false;
  source.SetOnBeforeDelete(TQXExecuteQuery(&gate, &Gate::Ask));
  const std::int64_t count = table.GetRecordCount();
  source.Delete();
  EXPECT_EQ(gate.calls, 1);
  EXPECT_FALSE(source.ExecuteFlag());
  EXPECT_TRUE(spy.Take().empty());
  EXPECT_EQ(table.GetRecordCount(), count);
  gate.allow = true;
  source.Delete();
  EXPECT_EQ(spy.Take(), Codes{qncDeleted});
  EXPECT_EQ(table.GetRecordCount(), count - 1);

  // A vetoed post: the engine drops the change and the controls are told.
  source.First();
  spy.Take();
  source.Edit(false);
  EXPECT_EQ(spy.Take(), Codes{qncEditStarted});
  source.Edit(false);  // editing already: nothing
  EXPECT_TRUE(spy.Take().empty());
  table.SetFieldInteger("ID", -1, 99);
  gate.allow = false;
  gate.calls = 0;
  source.SetOnBeforePost(TQXExecuteQuery(&gate, &Gate::Ask));
  source.Post();
  EXPECT_EQ(gate.calls, 1);
  EXPECT_EQ(spy.Take(), Codes{qncRecordChanged});
  EXPECT_EQ(Id(), 10);
  gate.allow = true;

  source.Edit(false);
  source.Cancel();
  EXPECT_EQ(spy.Take(), (Codes{qncEditStarted, qncCancelled}));

  source.Close();
  EXPECT_EQ(spy.Take(), Codes{qncClosed});
  EXPECT_EQ(source.ControlsLevel(), -1);
  EXPECT_FALSE(source.Active());
  // Closing again neither tells anyone nor lowers the level, so the next
  // Open still reaches the controls.
  source.Close();
  EXPECT_EQ(source.ControlsLevel(), -1);
  source.Open();
  EXPECT_EQ(spy.Take(), (Codes{qncControlsEnabled, qncOpened}));
}

TEST_F(DataSourceTest, AppendAndPostOverTheEngine) {
  spy.Link();
  source.Open();
  spy.Take();
  source.Append(false);
  EXPECT_EQ(spy.Take(), Codes{qncAppended});
  EXPECT_EQ(source.State(), qdsInsert);
  EXPECT_FALSE(StartEditing(source));  // inserting already
  table.SetFieldInteger("ID", -1, 70);
  source.Post();
  EXPECT_EQ(spy.Take(), Codes{qncRecordChanged});
  EXPECT_EQ(table.GetRecordCount(), 7);
  // Browsing a table with records: StartEditing edits.
  EXPECT_TRUE(StartEditing(source));
  EXPECT_EQ(spy.Take(), Codes{qncEditStarted});
  source.CheckBrowseMode();
  EXPECT_EQ(source.State(), qdsBrowse);
}

TEST_F(DataSourceTest, KeyPostsAndDeletedRecordsShown) {
  spy.Link();
  source.Open();
  source.Edit(false);
  table.SetFieldInteger("ID", -1, 15);
  source.keyChanged = true;
  spy.Take();
  source.Post();
  EXPECT_EQ(spy.Take(), Codes{qncKeyPosted});
  source.keyChanged = false;

  // With deleted records shown a delete only marks the record: the row
  // stays and its values changed.
  table.SetDeletedRecords(true);
  source.First();
  spy.Take();
  source.Delete();
  EXPECT_EQ(spy.Take(), Codes{qncRecordChanged});
  ASSERT_TRUE(source.RecordDeleted());
  source.Delete();  // marked already: nothing
  EXPECT_TRUE(spy.Take().empty());
  source.Recall();
  EXPECT_EQ(spy.Take(), Codes{qncRecordChanged});
  EXPECT_FALSE(source.RecordDeleted());
  source.Recall();  // not marked: nothing
  EXPECT_TRUE(spy.Take().empty());

  source.Last();
  spy.Take();
  EXPECT_EQ(source.MoveBy(-1), -1);
  EXPECT_EQ(spy.Take(), Codes{qncPrior});
  // Standing on the end already, Last is told only when the record changed.
  source.Last();
  spy.Take();
  source.Next();
  spy.Take();
  source.Last();
  EXPECT_TRUE(spy.Take().empty());
}

// Components owned by the data source may report changes while they go:
// nobody hears them, because the registry goes first.
TEST_F(DataSourceTest, NothingIsToldWhileTheDataSourceGoesAway) {
  struct Chatty : TComponent {
    explicit Chatty(TQXComDataSource* owner) : TComponent(owner), source(owner) {}
    ~Chatty() override { source->NotifyLinks(qncRecordChanged); }
    TQXComDataSource* source;
  };
  auto* doomed = new TableDataSource(provider);
  Spy listener(*doomed);
  listener.Link();
  doomed->Open();
  listener.Take();
  new Chatty(doomed);
  delete doomed;
  EXPECT_TRUE(listener.heard.empty());
}

TEST_F(DataSourceTest, NeverOpenedNotifiesNobody) {
  spy.Link();
  source.NotifyLinks(qncRefreshed);
  source.NotifyFieldChanged();
  EXPECT_TRUE(spy.heard.empty());
  EXPECT_EQ(source.ControlsLevel(), -1);
  EXPECT_EQ(source.NotifyCode(), 0);
}

TEST_F(DataSourceTest, ControlsLevelPairs) {
  spy.Link();
  source.Open();
  spy.Take();
  const std::int32_t first = source.DisableControls(false);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(source.DisableControls(false), -2);
  source.EnableControls(kControlsCountUp);
  source.Next();
  EXPECT_TRUE(spy.Take().empty());  // still disabled
  source.EnableControls(first);
  EXPECT_EQ(spy.Take(), Codes{qncControlsEnabled});
  EXPECT_EQ(source.ControlsLevel(), 0);

  // Reset takes the level to -1 whatever it was; the answer restores it.
  source.DisableControls(false);
  const std::int32_t saved = source.DisableControls(true);
  EXPECT_EQ(source.ControlsLevel(), -1);
  source.EnableControls(saved);
  EXPECT_EQ(source.ControlsLevel(), -1);
  source.EnableControls(kControlsCountUp);
  EXPECT_EQ(source.ControlsLevel(), 0);
  spy.Take();

  // Work that fails leaves the level as it found it, and its error is the
  // one that comes out.
  EXPECT_THROW(source.WithControlsDisabled([&] {
    EXPECT_FALSE(source.ControlsEnabled());
    source.Next();
    throw std::runtime_error("load failed");
  }),
               std::runtime_error);
  EXPECT_EQ(source.ControlsLevel(), 0);
  EXPECT_EQ(spy.Take(), Codes{qncControlsEnabled});
  EXPECT_THROW(source.WithEventsLocked([&] {
    EXPECT_TRUE(source.EventsDisabled());
    throw std::runtime_error("x");
  }),
               std::runtime_error);
  EXPECT_EQ(source.EventsLevel(), 0);
}

TEST_F(DataSourceTest, KeyEntryIsSilent) {
  spy.Link();
  source.Open();
  spy.Take();
  table.TQXSoftDataSet::SetIndexName("BY_ID");
  table.SetKey();
  ASSERT_EQ(source.State(), qdsSetKey);
  source.NotifyLinks(qncRefreshed);
  EXPECT_TRUE(spy.heard.empty());
  EXPECT_FALSE(StartEditing(source));
}

TEST_F(DataSourceTest, LinksChangedDuringABroadcastWaitForItsEnd) {
  Spy late{source};
  Spy second{source};
  spy.Link();
  second.Link();
  source.Open();
  spy.Take();
  second.Take();
  spy.during = [&] {
    late.Link();
    source.RemoveLinkComponent(&second);  // not yet told: skipped
    source.RemoveLinkComponent(&spy);
    EXPECT_EQ(source.NotifyCode(), qncRefreshed);
  };
  source.Refresh();
  EXPECT_EQ(spy.Take(), Codes{qncRefreshed});
  EXPECT_TRUE(second.heard.empty());
  EXPECT_TRUE(late.heard.empty());
  EXPECT_EQ(source.NotifyCode(), 0);
  source.Refresh();
  EXPECT_TRUE(spy.heard.empty());
  EXPECT_EQ(late.Take(), Codes{qncRefreshed});
}

TEST_F(DataSourceTest, LinkRegistrationCountsAndForgetsFreedComponents) {
  source.AddLinkComponent(nullptr, spy.Callback());
  source.AddLinkComponent(&spy, nullptr);
  EXPECT_TRUE(source.Links()->Entries().empty());
  spy.Link();
  spy.Link();
  ASSERT_EQ(source.Links()->Entries().size(), 1u);
  EXPECT_EQ(source.Links()->Entries()[0].Count, 2u);
  source.Open();
  source.RemoveLinkComponent(&spy);
  spy.Take();
  source.Refresh();
  EXPECT_EQ(spy.Take(), Codes{qncRefreshed});
  source.RemoveLinkComponent(&spy);
  source.Refresh();
  EXPECT_TRUE(spy.heard.empty());

  // A linked component freed without unlinking leaves the registry.
  auto* gone = new Spy(source);
  gone->Link();
  gone->Link();
  delete gone;
  EXPECT_TRUE(source.Links()->Entries().empty());
  source.Refresh();
}

TEST_F(DataSourceTest, ErrorPathsRestoreWhatTheyChanged) {
  spy.Link();
  // The engine refuses to append to a closed table; the held field
  // notifications are released all the same.
  EXPECT_ANY_THROW(source.Append(false));
  EXPECT_FALSE(source.HoldFieldNotify());

  source.Open();
  spy.Take();
  // A component that fails on "closed" does not keep the controls enabled.
  spy.during = [&] {
    if (source.NotifyCode() == qncClosed) throw std::runtime_error("control failed");
  };
  EXPECT_THROW(source.Close(), std::runtime_error);
  EXPECT_EQ(source.ControlsLevel(), -1);
  EXPECT_EQ(source.NotifyCode(), 0);
  EXPECT_FALSE(source.Active());
}

TEST_F(DataSourceTest, QueryActionAsksTheMatchingBeforeEvent) {
  Gate gate;
  gate.allow = false;
  const TQXExecuteQuery ask(&gate, &Gate::Ask);
  source.SetOnBeforeDelete(ask);
  source.SetOnBeforeScroll(ask);
  EXPECT_FALSE(source.QueryAction(qncDeleted));
  EXPECT_FALSE(source.ExecuteFlag());
  EXPECT_FALSE(source.QueryAction(qncNext));
  EXPECT_EQ(gate.calls, 2);
  // Codes without an event call nothing and answer True.
  for (std::uint8_t code : {1, 2, 3, 4, 14, 15}) EXPECT_TRUE(source.QueryAction(code)) << int(code);
  EXPECT_TRUE(source.QueryAction(qncEditStarted));  // no edit handler assigned
  EXPECT_EQ(gate.calls, 2);
  // Locked events call no handler; the answer stays True.
  source.LockEvents(true);
  EXPECT_TRUE(source.QueryAction(qncDeleted));
  source.LockEvents(false);
  EXPECT_EQ(gate.calls, 2);

  // Handlers compare: assigned, this one, the same routine elsewhere.
  Gate other;
  EXPECT_TRUE(source.OnBeforeDelete().Assigned());
  EXPECT_FALSE(source.OnBeforeEdit().Assigned());
  EXPECT_TRUE(source.OnBeforeDelete() == ask);
  EXPECT_FALSE(source.OnBeforeDelete() == TQXExecuteQuery(&other, &Gate::Ask));
  EXPECT_TRUE(source.OnBeforeDelete().SameCode(TQXExecuteQuery(&other, &Gate::Ask)));
  EXPECT_FALSE(source.OnBeforeDelete() == TQXExecuteQuery(&gate, &Gate::Other));
  source.SetOnBeforeDelete(nullptr);
  EXPECT_FALSE(source.OnBeforeDelete().Assigned());
}

TEST_F(DataSourceTest, TheEngineSideIsAbstractInTheBase) {
  TQXComDataSource bare;
  EXPECT_THROW(bare.Open(), platform::EAbstractError);
  EXPECT_EQ(bare.State(), 0);
  EXPECT_EQ(bare.GetCodePage(), qcpDefault);
  EXPECT_TRUE(bare.GetReadOnly());
  EXPECT_EQ(bare.FieldByName("ID"), nullptr);
  EXPECT_EQ(bare.FrameSize(), 0);
  bare.SetFrameSize(12);
  EXPECT_EQ(bare.FrameSize(), 12);
}

// Closing through the data source drops a memory table's rows with it:
// server data must not land in the program's folder unless a caller asks.
TEST_F(DataSourceTest, ClosingAMemoryTableWritesNothingToDisk) {
  for (const TQXCloseMode mode : {qcmDiscard, qcmSave}) {
    SCOPED_TRACE(int(mode));
    const std::string name = mode == qcmSave ? "SAVED" : "ANSWER";
    TQXProviderTable memoryProvider{false};
    TQXTable& memory = *memoryProvider.LocalTable();
    memory.SetDevice(qdtMemory);
    memory.SetLocation(Dir());
    memory.SetTableName(name);
    memory.CreateTable(qcpWindows1251, name, Dir());
    memory.AddField("ID", qftLongInt, 0, false, false, 0);
    memory.SetExclusive(true);
    memory.OpenTable();
    memory.Append();
    memory.SetFieldInteger("ID", -1, 1);
    memory.Post();
    TableDataSource memorySource(memoryProvider);
    ASSERT_TRUE(memorySource.Active());
    if (mode == qcmSave)
      memorySource.InternalClose(qcmSave);  // the caller that asks
    else
      memorySource.Close();
    EXPECT_FALSE(memory.GetActive());

    if (mode == qcmSave) {
      TQXDataSet onDisk;
      OpenExclusive(onDisk, name);
      EXPECT_EQ(onDisk.GetRecordCount(), 1);
    } else {
      // Neither its rows nor its structure: the folder holds nothing of it.
      for (const char* ext : {".QS", ".QD"}) EXPECT_FALSE(std::filesystem::exists(Dir() + "/" + name + ext)) << ext;
    }
  }
}

}  // namespace
}  // namespace qx::components
