// The request packet of a client table and the values property of remote
// calls.
#include <gtest/gtest.h>

#include <stdexcept>

#include "components/table_request.h"
#include "network/advance_protocol.h"

namespace qx::components {
namespace {

using platform::TVariant;

// FlagsOf and the expected values in the tests fill this struct by position, and since every
// member is a bool, reordering them would still compile while comparing the wrong flags.
struct Flags {
  bool present, reset, second, first;
};

Flags FlagsOf(const TQXTableRequest& r) {
  return {r.Flag(0), r.Flag(3), r.Flag(4), r.Flag(5)};
}

// Uses EXPECT rather than ASSERT, so one wrong step reports all its differing flags, each tagged
// with the step's text.
void ExpectFlags(const TQXTableRequest& r, Flags want, const char* step) {
  Flags got = FlagsOf(r);
  EXPECT_EQ(got.present, want.present) << step;
  EXPECT_EQ(got.reset, want.reset) << step;
  EXPECT_EQ(got.second, want.second) << step;
  EXPECT_EQ(got.first, want.first) << step;
}

TEST(TableRequest, OperationsSetTheHeaderFlagsAndTheDataSheet) {
  TQXTableRequest r;
  ExpectFlags(r, {false, true, false, false}, "created");
  // There is no data sheet until one of the Select calls picks one, so the cell write further down
  // depends on SelectFirstSheet having run.
  EXPECT_EQ(r.DataSheet(), nullptr);
  r.SelectSecondSheet();
  EXPECT_EQ(r.DataSheetIndex(), 2);
  ExpectFlags(r, {false, true, true, false}, "second sheet");
  // IsSecondMode goes with the first sheet's flag, not the second's: false here, true after
  // SelectFirstSheet.
  EXPECT_FALSE(r.IsSecondMode());
  r.SelectSheet1();
  EXPECT_EQ(r.DataSheetIndex(), 1);
  ExpectFlags(r, {false, true, true, false}, "sheet 1 keeps the flags");
  r.SelectFirstSheet();
  ExpectFlags(r, {false, true, false, true}, "first sheet");
  EXPECT_TRUE(r.IsSecondMode());
  r.MarkPresent();
  EXPECT_TRUE(r.IsPresent());
  // Gives the sheet a row, so that the row count of 0 after Reset proves the cells are cleared
  // along with the flags.
  r.DataSheet()->GetCell(0, 0)->SetAsString("ABC");
  r.Reset();
  ExpectFlags(r, {false, true, false, false}, "reset");
  EXPECT_EQ(r.Book().GetSheet(1)->GetRowCount(), 0);
}

TEST(TableRequest, TheImageCarriesFlagsAndRowsAndAnEmptyTextResets) {
  TQXTableRequest r;
  r.SelectFirstSheet();
  r.MarkPresent();
  // A new request starts with this flag on. Turning it off makes the loaded copy differ from a
  // fresh one, so the check cannot pass on defaults.
  r.SetResetFlag(false);
  // 1LL << 40 does not fit in 32 bits, so a cell narrowed on its way through the image would show
  // up.
  r.DataSheet()->GetCell(2, 1)->SetAsInt64(1LL << 40);
  const std::string image = r.SaveToString();
  EXPECT_EQ(static_cast<std::int64_t>(image.size()), r.Book().GetStreamSize());

  TQXTableRequest copy;
  copy.LoadFromString(image);
  ExpectFlags(copy, {true, false, false, true}, "loaded");
  EXPECT_EQ(copy.Book().GetSheet(1)->Entry(2, 1)->GetAsInt64(), 1LL << 40);

  copy.LoadFromString("");
  ExpectFlags(copy, {false, true, false, false}, "empty text");
}

TEST(TableRequest, BytesThatAreNoImageRaiseAndLeaveAResetRequest) {
  TQXTableRequest r;
  r.MarkPresent();
  std::string image = r.SaveToString();
  for (const std::string& bad : {image.substr(0, image.size() - 1), std::string("\x01\xFF\x7F", 3)}) {
    // The failed load of the previous pass cleared this flag. Setting it again gives each bad
    // image something to reset.
    r.MarkPresent();
    EXPECT_ANY_THROW(r.LoadFromString(bad));
    ExpectFlags(r, {false, true, false, false}, "after a bad image");
    r.SelectFirstSheet();  // still usable
    EXPECT_NE(r.DataSheet(), nullptr);
  }
}

class FakeRequestTable : public TQXRequestTable {
 public:
  bool Loading() const override { return loading; }
  void SetLoading(bool on) override { loading = on; }
  void Refresh() override {
    // Set before the possible throw and never cleared here, so putting the old value back is left
    // to the request, on success and on failure.
    loading = true;  // a refresh loads
    calls += "R";
    if (failRefresh) throw std::runtime_error("no server");
  }
  void First() override { calls += "F"; }
  bool loading = false;
  bool failRefresh = false;
  std::string calls;
};

TEST(ClientTableRequest, MarkingAndResettingRefetchTheTableFromItsFirstRecordKeepingItsLoadingFlag) {
  FakeRequestTable table;
  TQXClientTableRequest r(&table);
  EXPECT_EQ(table.calls, "") << "creating the request leaves the table alone";
  r.MarkPresent();
  EXPECT_TRUE(r.IsPresent());
  r.Reset();
  EXPECT_FALSE(r.IsPresent());
  // One refresh, then one move to the first record, for each of the two calls: RF from MarkPresent
  // and RF from Reset.
  EXPECT_EQ(table.calls, "RFRF");
  EXPECT_FALSE(table.loading);
  table.loading = true;
  // Starting from true shows that the earlier value is restored, not simply set to false.
  r.Reset();
  EXPECT_TRUE(table.loading);
  table.loading = false;
  table.failRefresh = true;
  EXPECT_THROW(r.MarkPresent(), std::runtime_error);
  EXPECT_FALSE(table.loading) << "restored on errors too";
}

TEST(ValuesProperty, SetValueGrowsTheArrayAndIgnoresNegativeIndexes) {
  TQXClientParameters p;
  p.SetValue(5, TVariant::Integer(7));
  // Writing index 5 makes the count 5 + 1 = 6, and the skipped indexes 0 to 4 hold empty values.
  ASSERT_EQ(p.Count(), 6);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(p[i].IsEmpty()) << i;
  EXPECT_EQ(p[5].ToInteger(), 7);
  p.SetValue(-1, TVariant::Integer(1));
  EXPECT_EQ(p.Count(), 6);
  p.SetValue(2, TVariant("x"));
  EXPECT_EQ(p.Count(), 6);
  EXPECT_EQ(p[2].ToString(), "x");
}

TEST(ValuesProperty, CopiesBothWaysAndTheLockKeepsResultsAsTheyAre) {
  TQXClientParameters p;
  p.AssignValues({TVariant::Integer(1), TVariant("a")});
  // Starts with one element to show that AssignToValues replaces the contents: the size ends as 2,
  // not 3.
  TQXValues out{TVariant::Integer(9)};
  p.AssignToValues(out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].ToString(), "a");

  TQXClientResults results;
  EXPECT_TRUE(results.Locked());
  // Results are locked from creation, and a locked array ignores a resize or an assignment without
  // raising, so the count stays 0.
  results.SetCountChecked(4);
  EXPECT_EQ(results.Count(), 0);
  AssignResults(results, p);
  EXPECT_EQ(results.Count(), 0);
  TQXClientResults open;
  open.SetLocked(false);
  AssignResults(open, p);
  EXPECT_EQ(open.Count(), 2);
  open.SetCountChecked(1);
  EXPECT_EQ(open.Count(), 1);
  open.Clear();
  EXPECT_EQ(open.Count(), 0);

  // ApplyTo hands the property itself, with the argument, to the target.
  struct Target : TQXValuesPropertyTarget {
    // Not owned. It points at p, which is declared before target and so outlives it.
    const TQXValuesProperty* got = nullptr;
    std::int32_t argument = 0;
    void TakeValuesProperty(const TQXValuesProperty& values, std::int32_t arg) override {
      got = &values;
      argument = arg;
    }
  } target;
  p.ApplyTo(target, 3);
  EXPECT_EQ(target.got, &p);
  EXPECT_EQ(target.argument, 3);
}

TEST(AdvanceProtocol, AReflectedTableAnswersInTheSheetNamedAfterItsAlias) {
  // The alias follows the prefix directly, with no separator.
  EXPECT_EQ(advance::ReflectionSheetName("PARTS"), "RPC_AdvanceReflectionPARTS");
}

}  // namespace
}  // namespace qx::components
