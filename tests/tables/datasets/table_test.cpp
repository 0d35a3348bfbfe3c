// The table object: its lifecycle, the automatic-update counter and
// switches, the record-update cycle and the event-wrapped operations.
#include "data_set_test_support.h"
#include "platform/os_error.h"
#include "tables/datasets/table.h"

namespace qx {
namespace {

using test::DataSetTest;
using test::RaisedText;
using test::Mentions;

// Nine parts: PRC_ID 101..109, ANALOG i % 3, PARTNER i % 2; tags BY_PRC
// and BY_AN. The table counts its calculation passes (AutoCalcFields on)
// and logs its events.
class TableTest : public DataSetTest {
 protected:
  void SetUp() override {
    {
      // The block ends this data set's life before the table under test is bound. Both open the
      // file exclusively, so the first must have closed it.
      TQXDataSet ds;
      Create(ds, "PARTS", test::PartFields());
      OpenExclusive(ds, "PARTS");
      ds.AddIndex("PARTSBY_PRC", "BY_PRC", "PRC_ID", 0, {}, 0, 0);
      ds.AddIndex("PARTSAN", "BY_AN", "ANALOG", 0, {}, 0, 0);
      // Record i carries PRC_ID 100 + i, so tests can go from one to the other: record 4 is part
      // 104 with ANALOG 1 and PARTNER 0.
      for (int i = 1; i <= 9; ++i) AddPart(ds, 100 + i, "P" + std::to_string(i), i % 2, i % 3, 1000 * i);
      ds.CloseTable(true);
    }
    Bind(table);
  }

  void Bind(TQXTable& t) {
    t.SetLocation(Dir());
    t.SetTableName("PARTS");
    t.SetExclusive(true);
    t.OnCalcFields = [this] { ++calcs; };
    LogEvents(t);
  }

  void LogEvents(TQXTable& t) {
    auto before = [this](const char* name) {
      // The event is logged before the veto, so a refused step leaves its B entry without an A
      // entry. The names are compared by content, and allow is lowered but never raised.
      return [this, name](bool& allow) {
        log += std::string("B") + name + " ";
        if (refuse == name) allow = false;
      };
    };
    auto after = [this](const char* name) { return [this, name] { log += std::string("A") + name + " "; }; };
    t.OnBeforeScroll = before("Scroll");
    t.OnAfterScroll = after("Scroll");
    t.OnBeforePost = before("Post");
    t.OnAfterPost = after("Post");
    t.OnBeforeCancel = before("Cancel");
    t.OnAfterCancel = after("Cancel");
    t.OnBeforeEdit = before("Edit");
    t.OnAfterEdit = after("Edit");
    t.OnBeforeInsert = before("Insert");
    t.OnAfterInsert = after("Insert");
    t.OnBeforeDelete = before("Delete");
    t.OnAfterDelete = after("Delete");
    t.OnBeforeRefresh = before("Refresh");
    t.OnAfterRefresh = after("Refresh");
    // The open and close events carry no allow flag, so setting refuse has no effect on them.
    t.OnBeforeOpen = [this] { log += "BOpen "; };
    t.OnAfterOpen = [this] { log += "AOpen "; };
    t.OnBeforeClose = [this] { log += "BClose "; };
    t.OnAfterClose = [this] { log += "AClose "; };
  }

  // Opened with the calculation switch on; the log and counts cleared.
  void Open() {
    table.SetAutoCalcFields(true);
    table.OpenTable();
    // Along BY_PRC the rows come in record order, 101 to 109, which the expected positions after
    // each move rely on.
    table.TQXSoftDataSet::SetIndexName("BY_PRC");
    Reset();
  }

  void Reset() {
    log.clear();
    calcs = 0;
  }

  std::int64_t Prc() { return Int(table, "PRC_ID"); }

  TQXTable table;
  std::string log;
  std::string refuse;
  int calcs = 0;
};

TEST_F(TableTest, ANewTableRunsNoUpdatesUntilOpenedWithItsRelations) {
  // A counter below zero means that updates are off; a new table starts at -1.
  EXPECT_EQ(table.AutoUpdateCount, -1);
  EXPECT_FALSE(table.GetAutoLinks() || table.GetAutoMasters() || table.AutoCalcFields || table.AutoLookupFields);
  table.RecordChanged();
  EXPECT_EQ(calcs, 0);

  table.SetAutoCalcFields(true);
  table.SetAutoLookupFields(true);
  table.OpenTable();
  EXPECT_EQ(log, "BOpen AOpen AScroll ");
  EXPECT_EQ(table.AutoUpdateCount, 0);
  EXPECT_TRUE(table.AutoCalcFields);
  EXPECT_TRUE(table.AutoLookupFields);
  EXPECT_FALSE(table.GetAutoLinks());
  EXPECT_EQ(calcs, 1);  // the opening's RecordChanged

  // Closing keeps the switches aside and stops the cycle; reopening puts
  // them back.
  table.CloseTable(true);
  EXPECT_EQ(table.AutoUpdateCount, -1);
  // The switch itself reads false while the table is closed. The wish to have it on is kept
  // elsewhere and comes back with the next opening.
  EXPECT_FALSE(table.AutoCalcFields);
  table.OpenTable();
  EXPECT_EQ(table.AutoUpdateCount, 0);
  EXPECT_TRUE(table.AutoCalcFields);
  EXPECT_TRUE(table.AutoLookupFields);
}

TEST_F(TableTest, WithoutAutoOpenRelationsOpeningStartsNoUpdates) {
  table.AutoOpenRelations = false;
  table.SetAutoCalcFields(true);
  table.OpenTable();
  EXPECT_EQ(table.AutoUpdateCount, -1);
  table.Next();
  EXPECT_EQ(calcs, 0);
  // Counts from -1 up to 0, and reaching zero runs the one calculation that the opening left out.
  table.EnableAutoUpdate(kAutoUpdateCountUp);
  EXPECT_EQ(table.AutoUpdateCount, 0);
  EXPECT_EQ(calcs, 1);
}

// The counter table of the update cycle: each step is a DisableAutoUpdate
// (D force) or EnableAutoUpdate (E value) with the answer, counter, whether
// the calculation switch is on, and the RecordChanged runs it caused.
struct CounterStep {
  char op;
  // For D any value but 0 means force. For E it is the value handed to EnableAutoUpdate, and
  // answer is not looked at.
  std::int32_t arg;
  std::int32_t answer;  // of D
  std::int32_t counter;
  bool switchOn;
  int recordChanges;
};

struct CounterCase {
  const char* name;
  std::int32_t start;  // forced through EnableAutoUpdate(start - 1)
  std::vector<CounterStep> steps;
};

class TableCounterTest : public TableTest, public ::testing::WithParamInterface<CounterCase> {};

// Disabling lowers the counter by one; with force it goes to -1 from anywhere. The answer is the
// former counter less one, and EnableAutoUpdate(v) sets v + 1, so handing the answer back restores
// the former count: from 3 the answer is 2, and 2 gives 3 again. The switches are off below zero,
// and RecordChanged runs when the counter climbs back to zero or more.
TEST_P(TableCounterTest, NestsAndRestoresTheSwitches) {
  Open();
  const CounterCase& c = GetParam();
  if (c.start != 0) {
    table.EnableAutoUpdate(c.start - 1);
    ASSERT_EQ(table.AutoUpdateCount, c.start);
  }
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const CounterStep& s = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    // Cleared for every step, so the count shows what this step alone caused.
    calcs = 0;
    if (s.op == 'D')
      EXPECT_EQ(table.DisableAutoUpdate(s.arg != 0), s.answer);
    else
      table.EnableAutoUpdate(s.arg);
    EXPECT_EQ(table.AutoUpdateCount, s.counter);
    EXPECT_EQ(table.AutoCalcFields, s.switchOn);
    EXPECT_EQ(calcs, s.recordChanges);
  }
}

// This argument is a request to add one to the counter, not a value to set.
constexpr std::int32_t kUp = kAutoUpdateCountUp;

// Two plain brackets need two counted ends, -2 to -1 to 0, but a single -1 sets the counter to 0
// and closes both. Counting between 0 and 1 changes no switch and runs nothing.
INSTANTIATE_TEST_SUITE_P(
    Counter, TableCounterTest,
    ::testing::Values(
        CounterCase{"BracketsNest",
                    0,
                    {{'D', 0, -1, -1, false, 0},
                     {'D', 0, -2, -2, false, 0},
                     {'E', kUp, 0, -1, false, 0},
                     {'E', kUp, 0, 0, true, 1}}},
        CounterCase{"MinusOneRestoresAtOnce", 0, {{'D', 0, -1, -1, false, 0}, {'D', 0, -2, -2, false, 0},
                                                 {'E', -1, 0, 0, true, 1}}},
        CounterCase{"AnyValueFromBelowZeroRestores", 0, {{'D', 0, -1, -1, false, 0}, {'E', 5, 0, 6, true, 1},
                                                        {'D', 0, 5, 5, true, 0}}},
        CounterCase{"ForceFromThree", 3, {{'D', 1, 2, -1, false, 0}, {'E', kUp, 0, 0, true, 1}}},
        // A forced bracket (a move to the first row) inside a held one: the
        // switches come back when the held one ends.
        CounterCase{"ForceInsideAHoldKeepsTheSwitches", 0, {{'D', 0, -1, -1, false, 0}, {'D', 1, -2, -1, false, 0},
                                                           {'E', -2, 0, -1, false, 0}, {'E', -1, 0, 0, true, 1}}},
        CounterCase{"CountingAboveZero", 0, {{'E', kUp, 0, 1, true, 0}, {'D', 0, 0, 0, true, 0}}}),
    [](const ::testing::TestParamInfo<CounterCase>& info) { return std::string(info.param.name); });

TEST_F(TableTest, CountingPastTheLargestValueOverflows) {
  Open();
  // Sets the counter to the largest value itself, as one is added to the argument. The next call
  // counts up from there and must throw instead of wrapping round.
  table.EnableAutoUpdate(kUp - 1);
  EXPECT_EQ(table.AutoUpdateCount, kUp);
  EXPECT_THROW(table.EnableAutoUpdate(kUp), platform::EIntOverflow);
}

TEST_F(TableTest, TheCycleIsSuspendedWhileDisabledAndInSetKeyState) {
  Open();
  table.DisableAutoUpdate(false);
  table.Next();
  EXPECT_EQ(calcs, 0);
  // The move made while updates were off is caught up by one pass when they come back.
  table.EnableAutoUpdate(kUp);
  EXPECT_EQ(calcs, 1);
  calcs = 0;
  // In this state the fields hold a search key and not a record, so there is nothing to calculate
  // from.
  table.SetKey();
  table.RecordChanged();
  EXPECT_EQ(calcs, 0);
  table.TQXSoftDataSet::Cancel();
}

TEST_F(TableTest, ScrollsFireAroundTheMoveAndRecalculate) {
  Open();
  table.First();
  EXPECT_EQ(log, "BScroll AScroll ");
  EXPECT_EQ(calcs, 1);
  table.Next();
  EXPECT_EQ(Prc(), 102);
  EXPECT_EQ(table.MoveBy(2), 2);
  EXPECT_EQ(Prc(), 104);
  // One pass each for First, Next and MoveBy; a move over two rows does not calculate for the row
  // in between.
  EXPECT_EQ(calcs, 3);

  // A refused scroll moves nothing.
  Reset();
  refuse = "Scroll";
  EXPECT_EQ(table.MoveBy(2), 0);
  table.Last();
  // Part 107 exists, so false can also mean that the scroll was refused, not just that the key is
  // missing.
  EXPECT_FALSE(table.FindKey({{TVariant::Int64(107), qftLongInt}}));
  EXPECT_EQ(Prc(), 104);
  EXPECT_EQ(log, "BScroll BScroll BScroll ");
  EXPECT_EQ(calcs, 0);
  refuse.clear();
  EXPECT_TRUE(table.FindKey({{TVariant::Int64(107), qftLongInt}}));
  EXPECT_EQ(Prc(), 107);
}

TEST_F(TableTest, GotoRecordNoOnTheCurrentRecordRereadsItWithoutRecalculating) {
  Open();
  table.GotoRecordNo(3);
  EXPECT_EQ(calcs, 1);
  Reset();
  // The events fire although the position stays the same. Calculation depends on the record having
  // changed.
  table.GotoRecordNo(3);
  EXPECT_EQ(log, "BScroll AScroll ");
  EXPECT_EQ(calcs, 0);
  // Numbers below 1 name no record: the table stays on 103 without an error, yet each call still
  // fires its pair of scroll events.
  table.GotoRecordNo(0);
  table.GotoRecordNo(-4);
  EXPECT_EQ(log, "BScroll AScroll BScroll AScroll BScroll AScroll ");
  EXPECT_EQ(calcs, 0);
  EXPECT_EQ(Prc(), 103);
}

TEST_F(TableTest, ARefusedPostDiscardsTheEdit) {
  Open();
  table.GotoRecordNo(2);
  table.Edit();
  table.SetFieldInteger("ANALOG", -1, 77);
  Reset();
  refuse = "Post";
  table.Post();
  EXPECT_EQ(log, "BPost ");
  EXPECT_EQ(calcs, 0);
  // A refused post does not keep the edit open: the table returns to browsing and 77 is lost.
  // Record 2 shows its stored ANALOG again, 2 % 3 = 2.
  EXPECT_EQ(table.GetState(), qdsBrowse);
  EXPECT_EQ(Int(table, "ANALOG"), 2);
  table.TQXSoftDataSet::Refresh();
  EXPECT_EQ(Int(table, "ANALOG"), 2);
}

TEST_F(TableTest, ARefusedCancelKeepsTheEditPending) {
  Open();
  table.GotoRecordNo(2);
  Reset();
  table.Edit();
  EXPECT_EQ(log, "BEdit AEdit ");
  table.SetFieldInteger("ANALOG", -1, 77);
  refuse = "Cancel";
  table.Cancel();
  // The opposite of a refused post: the state and the edited value both stay, so the caller can
  // still post, as happens next.
  EXPECT_EQ(table.GetState(), qdsEdit);
  EXPECT_EQ(Int(table, "ANALOG"), 77);
  refuse.clear();
  table.Post();
  // Leaving the record and coming back makes the table read the posted value anew.
  table.First();
  table.GotoRecordNo(2);
  EXPECT_EQ(Int(table, "ANALOG"), 77);
  // An allowed cancel drops the changes and recalculates.
  table.Edit();
  table.SetFieldInteger("ANALOG", -1, 5);
  Reset();
  table.Cancel();
  EXPECT_EQ(log, "BCancel ACancel ");
  EXPECT_EQ(calcs, 1);
  EXPECT_EQ(Int(table, "ANALOG"), 77);
}

TEST_F(TableTest, AppendDeleteAndRefreshAreWrapped) {
  Open();
  table.Append();
  // A new record counts as an insert, with no scroll events, though one calculation runs for it.
  EXPECT_EQ(log, "BInsert AInsert ");
  EXPECT_EQ(calcs, 1);
  table.SetFieldInteger("PRC_ID", -1, 200);
  table.Post();
  EXPECT_EQ(table.GetRecordCount(), 10);
  Reset();
  refuse = "Delete";
  table.Delete();
  EXPECT_EQ(table.GetRecordCount(), 10);
  refuse.clear();
  table.Delete();
  EXPECT_EQ(table.GetRecordCount(), 9);
  // The first BDelete belongs to the refused attempt, which removed nothing.
  EXPECT_EQ(log, "BDelete BDelete ADelete ");
  Reset();
  table.Refresh();
  EXPECT_EQ(log, "BRefresh ARefresh ");
  EXPECT_EQ(calcs, 1);
}

TEST_F(TableTest, WithEventsDisabledEverythingRunsAndCalculationsStillFire) {
  Open();
  table.EventsDisabled = true;
  // Has no effect now: the veto sits in the handler, and the handler is not called.
  refuse = "Scroll";
  table.Last();
  EXPECT_EQ(Prc(), 109);
  table.Edit();
  table.SetFieldInteger("ANALOG", -1, 9);
  table.Post();
  EXPECT_EQ(log, "");
  EXPECT_EQ(calcs, 2);
}

TEST_F(TableTest, AnExceptionInAStepSkipsTheAfterEventAndTheCalculation) {
  Open();
  table.GotoRecordNo(2);
  Reset();
  // GotoKey without a SetKey before it raises inside the step, after the before event has gone
  // out. Code that pairs the two events can't count on the second one.
  EXPECT_TRUE(Mentions(RaisedText([&] { table.GotoKey(); }), "SetKey"));
  EXPECT_EQ(log, "BScroll ");
  EXPECT_EQ(calcs, 0);
}

TEST_F(TableTest, AFailingCalculationPutsTheStateBack) {
  Open();
  table.GotoRecordNo(2);
  table.Edit();
  table.OnCalcFields = [] { throw std::runtime_error("calc failed"); };
  // RecordChanged puts the table into the calculating state while the handler runs. After the
  // throw it must be back in the edit state, or the pending edit could be neither posted nor
  // cancelled.
  EXPECT_TRUE(Mentions(RaisedText([&] { table.RecordChanged(); }), "calc failed"));
  EXPECT_EQ(table.GetState(), qdsEdit);
  EXPECT_EQ(table.AutoUpdateCount, 0);
  // Cancel recalculates too and would throw again with this handler still in place.
  table.OnCalcFields = nullptr;
  table.Cancel();
  EXPECT_EQ(table.GetState(), qdsBrowse);
}

TEST_F(TableTest, TheCalculationDuringAnEditSeesTheEditedValues) {
  Open();
  table.GotoRecordNo(2);
  std::int64_t seen = -1;
  int state = -1;
  table.OnCalcFields = [&] {
    seen = Int(table, "ANALOG");
    state = table.GetState();
  };
  table.Edit();
  table.SetFieldInteger("ANALOG", -1, 55);
  table.RecordChanged();
  EXPECT_EQ(state, qdsCalculating);
  // The value 55 has not been posted, so the handler reads the edit buffer and not the stored
  // record.
  EXPECT_EQ(seen, 55);
  EXPECT_EQ(table.GetState(), qdsEdit);
  table.Cancel();
  EXPECT_EQ(seen, 2);  // the cancel's recalculation reads the stored record
}

TEST_F(TableTest, ClosingInEditStatePostsFirstAndClosesEvenWhenThePostIsRefused) {
  Open();
  table.GotoRecordNo(3);
  table.Edit();
  table.SetFieldInteger("ANALOG", -1, 31);
  Reset();
  table.CloseTable(true);
  EXPECT_FALSE(table.GetActive());
  // The post is finished before the close begins, because it needs the table open.
  EXPECT_EQ(log, "BPost APost BClose AClose ");
  table.OpenTable();
  table.GotoRecordNo(3);
  EXPECT_EQ(Int(table, "ANALOG"), 31);

  table.Edit();
  table.SetFieldInteger("ANALOG", -1, 32);
  refuse = "Post";
  // Refusing the post throws the 32 away but does not stop the close, so the reopened table still
  // has 31.
  table.CloseTable(true);
  EXPECT_FALSE(table.GetActive());
  refuse.clear();
  table.OpenTable();
  table.GotoRecordNo(3);
  EXPECT_EQ(Int(table, "ANALOG"), 31);
}

TEST_F(TableTest, ANameThatDiffersOnlyInCaseOrBlanksChangesNothing) {
  Open();
  // An index other than the one Open chose serves as the witness: a real change of table would not
  // be expected to keep it.
  table.TQXSoftDataSet::SetIndexName("BY_AN");
  table.SetTableName("  parts ");
  EXPECT_EQ(table.GetIndexName(), "BY_AN");
  EXPECT_TRUE(table.GetActive());
}

TEST_F(TableTest, SafeCloseAndOpenReturnToTheSameView) {
  Open();
  table.SetAutoLookupFields(true);
  table.TQXSoftDataSet::SetIndexName("BY_AN");
  table.EditRangeStart();
  table.SetFieldInteger("ANALOG", -1, 1);
  table.EditRangeEnd();
  table.SetFieldInteger("ANALOG", -1, 2);
  table.ApplyRange();
  // Odd parts are partners, and of these 101 and 107 have ANALOG 1, 105 has 2, while 103 and 109
  // have 0 and fall outside the range.
  table.SetFilter("PARTNER");
  table.ApplyFilter();
  // BY_AN in 1..2, partners only: 1, 7, 5.
  table.First();
  table.Next();
  // The second row of the view, so that coming back to the first row after reopening would be
  // noticed.
  ASSERT_EQ(Prc(), 107);
  table.SafeCloseTable();
  EXPECT_FALSE(table.GetActive());
  table.SafeOpenTable();
  EXPECT_EQ(Prc(), 107);
  EXPECT_EQ(table.GetIndexName(), "BY_AN");
  EXPECT_TRUE(table.GetRanged());
  EXPECT_TRUE(table.Filtered);
  EXPECT_TRUE(table.AutoLookupFields);
  EXPECT_TRUE(table.AutoCalcFields);
  std::vector<std::int64_t> seen;
  // The flags alone would not prove it: walking the rows shows that range, filter and index order
  // really work again.
  table.First();
  while (!table.GetEof()) {
    seen.push_back(Prc());
    table.Next();
  }
  EXPECT_EQ(seen, (std::vector<std::int64_t>{101, 107, 105}));
}

TEST_F(TableTest, SavedCursorsMoveThroughTheTable) {
  Open();
  table.GotoRecordNo(4);
  const std::string cursor = table.GetCursor();
  table.GotoRecordNo(8);
  Reset();
  table.SetCursor(cursor);
  EXPECT_EQ(Prc(), 104);
  // The checks allow for more than one scroll or calculation, since just the final position and at
  // least one of each matter here.
  EXPECT_TRUE(Mentions(log, "BScroll AScroll"));
  EXPECT_GE(calcs, 1);
}

TEST_F(TableTest, DetailCallbacksAreCountedPerObjectAndRoutine) {
  Open();
  // Static, so that the lambda can use it without a capture and still serve as a plain function.
  // It is cleared below because a static is set up once, even if the test is run repeatedly.
  static int calls;
  calls = 0;
  auto proc = [](void* object) { calls += *static_cast<int*>(object); };
  int one = 1, ten = 10;
  table.RegisterDetail(&one, proc);
  table.RegisterDetail(&one, proc);
  table.RegisterDetail(&ten, proc);
  // A null object or a null routine is not registered; the routine reads through its object, so a
  // call with null would crash.
  table.RegisterDetail(nullptr, proc);
  table.RegisterDetail(&ten, nullptr);
  table.Next();
  // The pair registered twice is still called once per move: 1 + 10 = 11.
  EXPECT_EQ(calls, 11);
  table.UnregisterDetail(&one, proc);
  table.Next();
  // The double registration is counted, so one removal leaves the pair in place and the next move
  // adds 11 again. It takes the second removal to drop it.
  EXPECT_EQ(calls, 22);
  table.UnregisterDetail(&one, proc);
  table.UnregisterDetail(&ten, proc);
  table.Next();
  EXPECT_EQ(calls, 22);
}

}  // namespace
}  // namespace qx
