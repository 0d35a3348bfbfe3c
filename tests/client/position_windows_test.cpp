// The position windows against the real orders server (the sample
// catalogue the customer's creation makes): the card filled from the
// answer's twenty columns, its buttons opening the stock, expected and
// discount windows with real clicks, Escape closing each, and a stock
// answer without rows opening nothing. The card's memo and out-of-date
// price rules are checked on hand-made answers. Each window leaves its
// picture in the build folder.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "client/common_routines.h"
#include "client/position_windows.h"
#include "client/prices.h"
#include "foundation/memory_cell.h"
#include "modal_steps.h"
#include "orders_client_fixture.h"
#include "platform/locale_settings.h"
#include "platform/number_text.h"

namespace qx::client::orders_test {
namespace {

using testing::ModalSteps;

// Sample parts: 30 has stock in one store and an expected arrival; 7 has
// no stock and none expected.
constexpr std::int32_t kStockedPart = 30, kPartWithoutStock = 7;

class PositionWindows : public OrdersClientTest {
 protected:
  void Connect(const std::string& conf = "") {
    if (!conf.empty()) OrdersConf(conf);
    StartServer();
    PointAtServer();
    Window();
  }
  // The column texts of a grid's data row, as the grid shows them.
  static std::vector<std::string> RowTexts(controls::TQXDWGrid* grid, int dataRow) {
    std::vector<std::string> texts;
    for (int c = 0; c < grid->Columns()->Count(); ++c) texts.push_back(grid->Columns()->Items(c)->Text(dataRow));
    return texts;
  }
  static int Rows(components::TQXComTable* table) {
    int n = 0;
    for (table->First(); !table->Eof(); table->Next()) ++n;
    table->First();
    return n;
  }
};

TEST_F(PositionWindows, TheCardFillsFromTheTwentyColumnsAndItsButtonsOpenTheStockAndExpectedWindows) {
  Connect();
  ModalAnswerer answerer;
  ModalSteps steps;
  std::vector<TVariant> comp;  // row 0 of the answer as it came
  std::string name;
  steps.On<TFPosInfo>([&](TFPosInfo* card) {
    const TQXMemorySheet* sheet = Window().AnswerBook->FindSheetByName("Comp");
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->GetColCount(), 20);
    for (int c = 0; c < 20; ++c) comp.push_back(sheet->Entry(0, c) ? sheet->Entry(0, c)->GetAsVariant() : TVariant());
    EXPECT_EQ(card->Caption(), A("Информация"));
    TQXComTable* t = dm_->TempPosTable;
    const char* fields[] = {"GRP_ID", "GRP_NAME", "ID",    "INDEKS", "MAN_ID", "MAN_NAME", "MOD_ID",
                            "MOD_NAME", "NAZWA",  "Q_CAT", "REF_ID", nullptr,  nullptr,    "AMOUNT",
                            "AMT",    "EXP_DATE", "PRICE_EUR", "SIGN", "SUB_PRC", "INV_PRICE"};
    for (int c = 0; c < 20; ++c) {
      if (!fields[c]) continue;
      const TVariant got = dm_->Field(t, fields[c])->AsVariant();
      if (comp[c].IsText())
        EXPECT_EQ(got.ToString(), comp[c].ToString()) << fields[c];
      else
        EXPECT_DOUBLE_EQ(got.ToDouble(), comp[c].ToDouble()) << fields[c];
    }
    EXPECT_EQ(dm_->Field(t, "ID")->AsInteger(), kStockedPart);
    // What the card shows: the texts bound to the record, the stock
    // figure as its text, and both texts in the memo, the position's
    // first.
    auto shown = [&](const char* field) {
      for (controls::TQXDWText* text : card->DataTexts)
        if (text->Field() == dm_->Field(t, field)) return text->Caption();
      return std::string("<none>");
    };
    EXPECT_EQ(shown("INDEKS"), comp[3].ToString());
    EXPECT_EQ(shown("MAN_NAME"), comp[5].ToString());
    EXPECT_EQ(shown("NAZWA"), comp[8].ToString());
    EXPECT_EQ(shown("CAmount"), AmountText(static_cast<std::uint8_t>(comp[13].ToInt64())));
    EXPECT_EQ(card->Memo->Text(), A(" --- Информация о позиции:\r\n") + comp[12].ToString() + "\r\n\r\n" +
                                      A(" --- Информация о производителе:\r\n") + comp[11].ToString());
    EXPECT_TRUE(card->AmtSpeedButton->Enabled());
    EXPECT_TRUE(card->CAmtDWText->Visible());
    EXPECT_FALSE(card->CCliPriceEURPanel->Visible());  // Settings CliPriceEUR is not set
    name = dm_->FormatTempPosName();
    SavePicture(card, "QX_POSITION_CARD_PNG", "client_position_card.png");
    ModalSteps::Click(card->AmtSpeedButton);
  });
  steps.On<TFPres>([&](TFPres* pres) {
    EXPECT_EQ(pres->Caption(), name + A(" - наличие"));
    EXPECT_EQ(pres->ID, kStockedPart);
    const TQXMemorySheet* sheet = Window().AnswerBook->FindSheetByName("Comp");
    ASSERT_NE(sheet, nullptr);
    ASSERT_GT(sheet->GetRowCount(), 0);
    EXPECT_EQ(Rows(dm_->SPresTable), sheet->GetRowCount());
    // City, store, stock figure.
    EXPECT_EQ(RowTexts(pres->DWGrid, 0),
              (std::vector<std::string>{sheet->Entry(0, 1)->GetAsString(), sheet->Entry(0, 2)->GetAsString(),
                                        AmountText(static_cast<std::uint8_t>(sheet->Entry(0, 0)->ConvertToInt64()))}));
    SavePicture(pres, "QX_PRESENCE_PNG", "client_presence_window.png");
    ModalSteps::Key(pres, Qt::Key_Escape);
  });
  steps.On<TFPosInfo>([&](TFPosInfo* card) { ModalSteps::Click(card->ExpDateSpeedButton); });
  steps.On<TFExpect>([&](TFExpect* expect) {
    EXPECT_EQ(expect->Caption(), name + A(" - ожидается"));
    const TQXMemorySheet* sheet = Window().AnswerBook->FindSheetByName("Comp");
    ASSERT_NE(sheet, nullptr);
    ASSERT_GT(sheet->GetRowCount(), 0);
    EXPECT_EQ(Rows(dm_->ExpectTable), sheet->GetRowCount());
    const std::vector<std::string> row = RowTexts(expect->DWGrid, 0);
    ASSERT_EQ(row.size(), 4u);
    EXPECT_EQ(row[0], sheet->Entry(0, 0)->GetAsString());
    EXPECT_EQ(row[1], sheet->Entry(0, 1)->GetAsString());
    EXPECT_EQ(row[2], AmountText(static_cast<std::uint8_t>(sheet->Entry(0, 2)->ConvertToInt64())));
    SavePicture(expect, "QX_EXPECTED_PNG", "client_expected_window.png");
    ModalSteps::Key(expect, Qt::Key_Escape);
  });
  steps.On<TFPosInfo>([&](TFPosInfo* card) {
    // The sample's discount kinds are 0 to 2: no quantity discount, so the
    // discount button opens nothing.
    ASSERT_NE(dm_->Field(dm_->TempPosTable, "SIGN")->AsInteger(), kQuantityDiscount);
    const int forms = TScreen::Instance().FormCount();
    ModalSteps::Click(card->SignSpeedButton);
    QApplication::processEvents();
    EXPECT_EQ(TScreen::Instance().FormCount(), forms);
    ModalSteps::Key(card, Qt::Key_Escape);
  });
  const int before = TScreen::Instance().FormCount();
  ShowPositionInfo(kStockedPart, &Window());
  EXPECT_EQ(steps.Done(), steps.Count());
  EXPECT_EQ(TScreen::Instance().FormCount(), before);  // every window freed
  EXPECT_EQ(answerer.CountOf("message"), 0);  // no error reported
}

TEST_F(PositionWindows, TheDiscountWindowShowsEachStepsPriceInHryvnia) {
  Connect();
  ModalAnswerer answerer;  // the server's information blocks on the first answer
  ModalSteps steps;
  steps.On<TFDiscAmount>([&](TFDiscAmount* window) {
    EXPECT_EQ(window->Caption(), "caption");
    const TQXMemorySheet* sheet = Window().AnswerBook->FindSheetByName("Comp");
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->GetRowCount(), 4);  // the catalogue's four quantity steps
    TQXComTable* t = dm_->DiscAmountTable;
    // The rate the server's answer brought into the settings.
    const long double rate = params_->ReadValue("Settings", "Rate").ToDouble();
    ASSERT_GT(rate, 1);
    int r = 0;
    for (t->First(); !t->Eof(); t->Next(), ++r) {
      EXPECT_EQ(dm_->Field(t, "AMOUNT")->AsInteger(), sheet->Entry(r, 0)->ConvertToInt64());
      // CLI_PRICE_EUR x Rate, rounded to the currency's decimals, in the
      // currency form.
      const long double euro = CurrencyOf(dm_->Field(t, "CLI_PRICE_EUR"));
      const std::string expected = CurrToStrCurrency(
          FloatToCurr(RoundThroughText(FormatSettings().CurrencyDecimals, euro * rate)), FormatSettings().CurrencyDecimals);
      EXPECT_EQ(window->DWGrid->Columns()->Items(1)->Text(r), expected) << r;
      EXPECT_EQ(window->DWGrid->Columns()->Items(0)->Text(r), dm_->Field(t, "AMOUNT")->AsString());
    }
    EXPECT_EQ(r, 4);
    SavePicture(window, "QX_DISCOUNTS_PNG", "client_discount_window.png");
    ModalSteps::Key(window, Qt::Key_Escape);
  });
  ShowDiscAmount(kStockedPart, "caption", &Window());
  EXPECT_EQ(steps.Done(), 1u);
}

TEST_F(PositionWindows, APresenceAnswerWithoutRowsOpensNoWindowAndIdsBelowOneSendNothing) {
  Connect();
  ModalAnswerer answerer;  // the server's information blocks on the first answer
  ModalSteps steps;
  steps.On<TFPres>([](TFPres* pres) { ModalSteps::Key(pres, Qt::Key_Escape); });
  const int before = TScreen::Instance().FormCount();
  // The stocked part first, so that the table holds rows before the empty
  // answer replaces them.
  ShowPresence(kStockedPart, "x", &Window());
  ASSERT_EQ(steps.Done(), 1u);
  ASSERT_FALSE(dm_->SPresTable->Empty());
  // Nothing is asked for an ID of 0 or less (an answer for such an ID
  // would have emptied the table).
  for (std::int32_t id : {0, -5}) {
    ShowPresence(id, "x", &Window());
    ShowPositionInfo(id, &Window());
  }
  EXPECT_FALSE(dm_->SPresTable->Empty());
  ShowPresence(kPartWithoutStock, "x", &Window());
  EXPECT_TRUE(dm_->SPresTable->Empty());
  EXPECT_EQ(TScreen::Instance().FormCount(), before);
  EXPECT_EQ(steps.Done(), 1u);
}

TEST_F(PositionWindows, WhileRestrictedTheStockFiguresAreHiddenAndTheStockButtonIsOff) {
  Connect("restricted = yes\n");
  ModalAnswerer answerer;
  ModalSteps steps;
  steps.On<TFPosInfo>([&](TFPosInfo* card) {
    EXPECT_TRUE(Window().Restricted);
    EXPECT_FALSE(card->AmtSpeedButton->Enabled());
    EXPECT_FALSE(card->CAmountDWText->Visible());
    EXPECT_FALSE(card->CAmtDWText->Visible());
    EXPECT_FALSE(card->CAmountLabel->Enabled());
    EXPECT_FALSE(card->CAmtLabel->Enabled());
    const int forms = TScreen::Instance().FormCount();
    ModalSteps::Click(card->AmtSpeedButton);
    QApplication::processEvents();
    EXPECT_EQ(TScreen::Instance().FormCount(), forms);
    ModalSteps::Key(card, Qt::Key_Escape);
  });
  ShowPositionInfo(kStockedPart, &Window());
  EXPECT_EQ(steps.Done(), 1u);
}

// The card's memo and look on hand-made answers: the main window is made
// without a server, only to lend the card its data module and the contact
// telephone.
class PositionCard : public OrdersClientTest {
 protected:
  void SetUp() override {
    OrdersClientTest::SetUp();
    TDeploymentSettings deployment;
    deployment.ContactPhone = "+380 44 000-00-00";
    main_.reset(Construct<TFMain>(nullptr, dm_.get(), deployment));
  }
  void TearDown() override {
    main_.reset();
    OrdersClientTest::TearDown();
  }
  // A "GetPosInfo" row: texts in columns 11 and 12, the stock figure, the
  // position kind and the out-of-date flag.
  static std::unique_ptr<TQXMemorySheet> Answer(const std::string& maker, const std::string& position,
                                                int amount, int kind, bool invalid) {
    auto sheet = std::make_unique<TQXMemorySheet>(1, 20, 1, 1);
    const TVariant row[20] = {TVariant(3),        TVariant("Group"), TVariant(42),         TVariant("AB-1"),
                              TVariant(2),        TVariant("Maker"), TVariant(4),          TVariant("Model"),
                              TVariant("Thing"),  TVariant(kind),    TVariant(11),         TVariant(maker),
                              TVariant(position), TVariant(amount),  TVariant(0),          TVariant::Date(46000),
                              TVariant::Currency(1234500), TVariant(1), TVariant(0.0),     TVariant::Boolean(invalid)};
    for (int c = 0; c < 20; ++c) sheet->GetCell(0, c)->SetAsVariant(row[c]);
    return sheet;
  }
  std::unique_ptr<TFMain> main_;
};

TEST_F(PositionCard, TheMemoShowsTheTextsThatCameUnderTheirHeadings) {
  struct Case {
    const char* maker;
    const char* position;
    std::string memo;
  };
  const std::string p = A(" --- Информация о позиции:\r\n"), m = A(" --- Информация о производителе:\r\n");
  for (const Case& c : {Case{"", "", ""}, Case{"made by", "", m + "made by"}, Case{"", "a part", p + "a part"},
                        Case{"made by", "a part", p + "a part\r\n\r\n" + m + "made by"}}) {
    std::unique_ptr<TFPosInfo> card(Construct<TFPosInfo>(main_.get()));
    card->Fill(*Answer(c.maker, c.position, 5, 2, false));
    EXPECT_EQ(card->Memo->Text(), c.memo) << c.maker << "/" << c.position;
    EXPECT_EQ(card->PositionID(), 42);
    EXPECT_EQ(dm_->FormatTempPosName(), "AB-1 - Maker");
  }
}

TEST_F(PositionCard, AnOutOfDatePriceReplacesTheMemoWithTheWarningAndTheLookFollowsTheRecord) {
  std::unique_ptr<TFPosInfo> card(Construct<TFPosInfo>(main_.get()));
  card->Fill(*Answer("made by", "a part", 0, 3, true));
  EXPECT_EQ(card->Memo->Text(), A("Цена неактуальная\r\n\r\nПожалуйста, сообщите об этой ситуации по телефону\r\n") +
                                    "+380 44 000-00-00");
  EXPECT_EQ(card->Memo->Color(), clYellow);
  EXPECT_EQ(card->Memo->Font()->Color(), clRed);
  EXPECT_TRUE(card->Memo->Font()->Bold());
  // No stock: the texts lose their bold; all take the colour of kind 3.
  for (controls::TQXDWText* text : card->DataTexts) {
    EXPECT_FALSE(text->Font()->Bold()) << text->Name();
    EXPECT_EQ(text->Font()->Color(), KindColor(3)) << text->Name();
  }
  card->Show();
  SavePicture(card.get(), "QX_POSITION_CARD_INVALID_PNG", "client_position_card_invalid.png");
  // As painted: the yellow ground below the text.
  const QImage memo = Grab(card->Memo);
  EXPECT_EQ(platform::testing::PixelOf(memo, memo.width() / 2, memo.height() - 24), clYellow);

  // With stock they stay bold; an ordinary card keeps its memo plain.
  card.reset();
  std::unique_ptr<TFPosInfo> stocked(Construct<TFPosInfo>(main_.get()));
  stocked->Fill(*Answer("", "a part", 4, 1, false));
  for (controls::TQXDWText* text : stocked->DataTexts) EXPECT_TRUE(text->Font()->Bold()) << text->Name();
  EXPECT_NE(stocked->Memo->Color(), clYellow);
}

// An empty cell reads as its field's empty value: the out-of-date flag (a
// Boolean) and the expected date (a date) missing, left without a value or
// sent as an empty text open an ordinary card with those fields empty.
TEST_F(PositionCard, EmptyCellsReadAsTheFieldsEmptyValues) {
  const std::vector<std::pair<const char*, std::function<void(TQXMemorySheet&, int)>>> emptyings = {
      {"missing", [](TQXMemorySheet& sheet, int col) { sheet.FreeCell(0, col); }},
      {"without a value", [](TQXMemorySheet& sheet, int col) { sheet.GetCell(0, col)->Clear(); }},
      {"an empty text", [](TQXMemorySheet& sheet, int col) { sheet.GetCell(0, col)->SetAsAnsiString(""); }},
  };
  for (const auto& [how, empty] : emptyings) {
    std::unique_ptr<TQXMemorySheet> answer = Answer("made by", "a part", 5, 2, true);
    for (int col : {15, 19}) empty(*answer, col);  // EXP_DATE, INV_PRICE
    std::unique_ptr<TFPosInfo> card(Construct<TFPosInfo>(main_.get()));
    EXPECT_NO_THROW(card->Fill(*answer)) << how;
    EXPECT_TRUE(dm_->Field(dm_->TempPosTable, "INV_PRICE")->IsEmpty()) << how;
    EXPECT_TRUE(dm_->Field(dm_->TempPosTable, "EXP_DATE")->IsEmpty()) << how;
    EXPECT_EQ(card->PositionID(), 42) << how;
    EXPECT_EQ(card->Memo->Text(), A(" --- Информация о позиции:\r\na part\r\n\r\n --- Информация о производителе:\r\nmade by"))
        << how;
    EXPECT_NE(card->Memo->Color(), clYellow) << how;
  }
}

TEST_F(PositionCard, TheEuroPriceShowsOnlyWhenTheSettingsAskForIt) {
  for (bool euro : {false, true}) {
    params_->WriteValue("Settings", "CliPriceEUR", TVariant(euro));
    std::unique_ptr<TFPosInfo> card(Construct<TFPosInfo>(main_.get()));
    EXPECT_EQ(card->CCliPriceEURLabel->Visible(), euro);
    EXPECT_EQ(card->CCliPriceEURPanel->Visible(), euro);
  }
}

}  // namespace
}  // namespace qx::client::orders_test
