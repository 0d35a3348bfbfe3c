/*
 * Checks how TCommonAnswer::Read and LoginClientID take values out of a workbook, by writing cells
 * at fixed positions and comparing what comes back. Row 0 holds the single values, row 2 the
 * information blocks and row 3 the login's client id. The fixture hands a test a blank "Common"
 * sheet, so it writes just the cells it is about. Read answers false when that sheet is missing,
 * but throws when a cell holds a type or size its field cannot take.
 */
#include "client/common_answer.h"

#include <gtest/gtest.h>

#include "foundation/memory_sheet.h"
#include "platform/conversion_error.h"

namespace qx::client {
namespace {

// An answer as the orders server sends it: a first sheet of the request's
// own and "Common" after it.
class CommonAnswer : public ::testing::Test {
 protected:
  void SetUp() override {
    answer.GetSheet(0)->SetName("Rate");
    common = answer.GetSheet(1);
    common->SetName("Common");
  }
  TQXMemoryCell* At(std::int32_t row, std::int32_t col) { return common->GetCell(row, col); }

  TQXMemoryBook answer;
  // Borrowed from answer and not deleted here. It is null until SetUp has run, so At must not be
  // called earlier.
  TQXMemorySheet* common = nullptr;
};

TEST_F(CommonAnswer, RowZeroIsReadCellByCellAndRowThreeGivesTheLogin) {
  At(0, 0)->SetAsString("2.5.1");
  At(0, 1)->SetAsString("shop.example.com");
  At(0, 2)->SetAsString("Alpha");
  At(0, 3)->SetAsDouble(41.25);
  At(0, 4)->SetAsInteger(30);
  At(0, 5)->SetAsSmallInt(20);
  At(0, 6)->SetAsDateTime(46000.5);
  // Columns 7 and 8 stay blank, and Read still succeeds.
  At(0, 9)->SetAsDateTime(46003.0);
  At(0, 10)->SetAsString("prepay");
  At(0, 11)->SetAsString("Hello");
  At(0, 12)->SetAsInteger(0x80FF80);
  At(0, 13)->SetAsBoolean(false);
  At(0, 14)->SetAsBoolean(true);
  At(0, 15)->SetAsBoolean(true);
  At(0, 16)->SetAsBoolean(false);
  // This id needs more than 32 bits; cut down to 32 it would come back as 0.
  At(3, 0)->SetAsInt64(std::int64_t{1} << 40);

  TCommonAnswer read;
  ASSERT_TRUE(read.Read(answer));
  EXPECT_EQ(read.Version, "2.5.1");
  EXPECT_EQ(read.Site, "shop.example.com");
  EXPECT_EQ(read.ClientName, "Alpha");
  EXPECT_DOUBLE_EQ(read.Rate, 41.25);
  EXPECT_EQ(read.DispDelMin, 30);
  EXPECT_EQ(read.DetCntMax, 20);
  EXPECT_DOUBLE_EQ(read.ServerNow, 46000.5);
  EXPECT_TRUE(read.HasPayment);
  EXPECT_DOUBLE_EQ(read.PaymentDate, 46003.0);
  EXPECT_EQ(read.Message, "Hello");
  EXPECT_EQ(read.MessageColor, 0x80FF80);
  EXPECT_FALSE(read.Restricted);
  EXPECT_TRUE(read.SortByPrice);
  EXPECT_TRUE(read.OrderLocked);
  EXPECT_FALSE(read.BacklogLocked);
  EXPECT_TRUE(read.Blocks.empty());
  EXPECT_EQ(LoginClientID(answer), std::int64_t{1} << 40);

  // A payment date without its condition is no payment.
  At(0, 10)->SetAsString("");
  // The same object is read again, so the earlier true must be cleared although column 9 still
  // holds its date.
  ASSERT_TRUE(read.Read(answer));
  EXPECT_FALSE(read.HasPayment);
}

TEST_F(CommonAnswer, AnAnswerWithoutTheSheetIsNoAnswer) {
  // The sheet keeps its second place, so the name alone decides whether it is found.
  common->SetName("Other");
  TCommonAnswer read;
  EXPECT_FALSE(read.Read(answer));
  EXPECT_EQ(LoginClientID(answer), 0);
}

TEST_F(CommonAnswer, EmptyCellsReadAsNothingAndTheLoginAsZero) {
  TCommonAnswer read;
  // Set beforehand to show that a blank cell overwrites an old true.
  read.Restricted = true;
  ASSERT_TRUE(read.Read(answer));
  EXPECT_EQ(read.Version, "");
  EXPECT_FALSE(read.Restricted);
  EXPECT_FALSE(read.HasPayment);
  EXPECT_EQ(LoginClientID(answer), 0);
}

TEST_F(CommonAnswer, InformationBlocksRunUntilTheFirstCellThatIsNoPositiveInteger) {
  struct Case {
    const char* Name;
    void (*Ender)(TQXMemoryCell*);
  };
  const Case enders[] = {
      {"empty", [](TQXMemoryCell*) {}},
      {"zero", [](TQXMemoryCell* c) { c->SetAsInteger(0); }},
      {"negative", [](TQXMemoryCell* c) { c->SetAsInteger(-1); }},
      {"text", [](TQXMemoryCell* c) { c->SetAsString("1"); }},
  };
  for (const Case& ender : enders) {
    SCOPED_TRACE(ender.Name);
    // A fresh book per case keeps one ender's cell out of the next.
    TQXMemoryBook book;
    TQXMemorySheet* sheet = book.GetSheet(0);
    sheet->SetName("Common");
    for (int block = 0; block < 2; ++block) {
      // A block takes four columns: number, title, subtitle, text. Blocks 0 and 1 fill columns 0
      // to 7, so the ender goes into column 8, where a third number would stand.
      sheet->GetCell(2, block * 4)->SetAsInteger(block + 1);
      sheet->GetCell(2, block * 4 + 1)->SetAsString("title" + std::to_string(block));
      sheet->GetCell(2, block * 4 + 2)->SetAsString("subtitle" + std::to_string(block));
      sheet->GetCell(2, block * 4 + 3)->SetAsString("text" + std::to_string(block));
    }
    ender.Ender(sheet->GetCell(2, 8));
    // A block past the end never counts.
    sheet->GetCell(2, 12)->SetAsInteger(1);
    sheet->GetCell(2, 13)->SetAsString("late");
    TCommonAnswer read;
    ASSERT_TRUE(read.Read(book));
    ASSERT_EQ(read.Blocks.size(), 2u);
    EXPECT_EQ(read.Blocks[1].Title, "title1");
    EXPECT_EQ(read.Blocks[1].Subtitle, "subtitle1");
    EXPECT_EQ(read.Blocks[1].Text, "text1");
  }
}

TEST_F(CommonAnswer, ACellThatDoesNotFitItsValueIsAnError) {
  At(0, 5)->SetAsInteger(70000);  // the lines per package are 16-bit
  TCommonAnswer read;
  EXPECT_THROW(read.Read(answer), platform::EConvertError);
  // The same cell type passes with 20, so the range decides. Mending each bad cell before spoiling
  // another ties the next throw to the cell just changed.
  At(0, 5)->SetAsInteger(20);
  At(0, 3)->SetAsString("forty");  // would pass for a rate of 0
  EXPECT_THROW(read.Read(answer), platform::EConvertError);
  At(0, 3)->SetAsDouble(41.2);
  At(0, 4)->SetAsString("30");
  EXPECT_THROW(read.Read(answer), platform::EConvertError);
  At(0, 4)->SetAsInteger(30);
  EXPECT_TRUE(read.Read(answer));
}

}  // namespace
}  // namespace qx::client
