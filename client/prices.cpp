/*
 * Turns a price and its discount percentage into purchase and sale prices, and fills calculated
 * fields of the data module's tables with them. The chain is: take off the discount, multiply by
 * the Rate setting, round, then add the AddPercent markup; one handler goes on to divide the
 * results into a chosen currency. Amounts travel as integers scaled by 10000, are divided down for
 * long double arithmetic and return through FloatToCurr. Settings are looked up again on each
 * calculation and no copy is kept here, so a changed setting takes effect when the fields are next
 * calculated.
 */
#include "client/prices.h"

#include <cmath>
#include <exception>

#include "client/common_routines.h"
#include "client/data_module.h"
#include "client/params_list.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/locale_settings.h"
#include "platform/number_text.h"

namespace qx::client {

using platform::TVariant;

namespace {

// Currency integers hold four decimals: 12.5 is stored as 125000.
constexpr long double kCurrencyScale = 10000.0L;

// A setting as a number; missing or not convertible reads as 0.
double SettingNumber(const char* name) {
  const TParamsList* params = Params();
  if (!params) return 0;
  const TVariant value = params->ReadValue("Settings", name);
  if (value.IsEmptyOrNull()) return 0;
  try {
    const double d = value.ToDouble();
    // Infinity and NaN also become 0, so the range checks and the integer cast in the callers get
    // a finite number.
    return std::isfinite(d) ? d : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// Unlike SettingNumber, this lets a failed conversion raise; only an empty or null field counts as
// 0.
double NumberOf(TQXCustomField* field) {
  const TVariant v = field->AsVariant();
  return v.IsEmptyOrNull() ? 0 : v.ToDouble();
}

}  // namespace

double SettingsRate() { return SettingNumber("Rate"); }

// A percentage outside the bounds is dropped to 0, not clamped to the nearest bound, so the sale
// price then equals the purchase price.
double SettingsAddPercent() {
  const double percent = SettingNumber("AddPercent");
  return percent >= kMinAddPercent && percent <= kMaxAddPercent ? percent : 0;
}

// The range is tested before the cast, which drops any fraction of a minute. Negative values
// within a week pass too.
std::int64_t SettingsDispDelMin() {
  const double minutes = SettingNumber("DispDelMin");
  // A day has 1440 minutes; more than a week before departure is no setting.
  return std::fabs(minutes) <= 7 * 1440 ? static_cast<std::int64_t>(minutes) : 0;
}

// Gives whole currency units, not the scaled integer; SetCurrency is the way back.
long double CurrencyOf(TQXCustomField* field) {
  const TVariant v = field->AsVariant();
  return v.IsEmptyOrNull() ? 0 : static_cast<long double>(v.ToCurrency()) / kCurrencyScale;
}

void SetCurrency(TQXCustomField* field, long double value) {
  field->SetAsVariant(TVariant::Currency(platform::FloatToCurr(value)));
}

// The result is scaled again: 200.00 (2000000) less 15 percent gives 170.00 (1700000). A null
// discount pointer returns the price untouched, an empty discount field counts as 0 percent, and a
// negative discount raises the price.
TCurrencyValue DiscountedPrice(TQXCustomField* price, TQXCustomField* discount) {
  const TVariant p = price->AsVariant();
  const TCurrencyValue scaled = p.IsEmptyOrNull() ? 0 : p.ToCurrency();
  if (!discount) return scaled;
  const long double d = NumberOf(discount);
  return platform::FloatToCurr(static_cast<long double>(scaled) / kCurrencyScale * (1 - d / 100));
}

TCurrencyValue OwnPriceInLocalCurrency(TQXCustomField* price, TQXCustomField* discount) {
  const long double p = static_cast<long double>(DiscountedPrice(price, discount)) / kCurrencyScale;
  const long double x = p * static_cast<long double>(SettingsRate());
  // Rounding to the locale's currency decimals happens here, before any markup, so the sale price
  // builds on the rounded purchase price. With no Rate setting the product is 0.
  return platform::FloatToCurr(RoundThroughText(platform::FormatSettings().CurrencyDecimals, x));
}

// The markup is applied without rounding to the locale's decimals; only the four of the currency
// type remain.
TCurrencyValue SalePrice(TCurrencyValue purchase) {
  const long double m = static_cast<long double>(SettingsAddPercent()) / 100;
  return platform::FloatToCurr(static_cast<long double>(purchase) / kCurrencyScale * (1 + m));
}

// An empty source writes a price of 0 to the target instead of leaving it empty.
void CalcClientPrice(TQXCustomField* source, TQXCustomField* target) {
  const TVariant v = source->AsVariant();
  target->SetAsVariant(TVariant::Currency(SalePrice(v.IsEmptyOrNull() ? 0 : v.ToCurrency())));
}

TOfferPrices OfferPricesInHryvnia(TQXCustomField* price, TQXCustomField* discount) {
  TOfferPrices prices;
  prices.Purchase = OwnPriceInLocalCurrency(price, discount);
  prices.Sale = SalePrice(prices.Purchase);
  return prices;
}

TCurrencyValue InOfferCurrency(TCurrencyValue hryvnia, double rate, double value) {
  // Written as negated comparisons so that NaN also falls through to the unchanged hryvnia amount,
  // as zero and negative factors do. This also keeps the divisor below from being zero for
  // ordinary rates.
  if (!(rate > 0) || !(value > 0)) return hryvnia;
  // For example 410.00 hryvnia with rate 41 and value 0.5 is divided by 20.5 and gives 20.00.
  const long double divisor = static_cast<long double>(rate) * static_cast<long double>(value);
  return platform::FloatToCurr(static_cast<long double>(hryvnia) / kCurrencyScale / divisor);
}

void CalcPriceFields(TQXCustomField* price, TQXCustomField* discount, TQXCustomField* sale,
                     TQXCustomField* purchase) {
  // The purchase field must be written first, because CalcClientPrice reads it back to work out
  // the sale price. Note that the parameters name sale before purchase.
  purchase->SetAsVariant(TVariant::Currency(OwnPriceInLocalCurrency(price, discount)));
  CalcClientPrice(purchase, sale);
}

// ---------------------------------------------------------------------------
// The data module's handlers: each works on the table that sent it.

namespace {
// The cast is unchecked, so these handlers may be attached only to events whose sender is a
// TQXComTable.
TQXComTable* TableOf(TObject* sender) { return static_cast<TQXComTable*>(sender); }
}  // namespace

void TFDM::PositionCalcFields(TObject* sender) {
  TQXComTable* t = TableOf(sender);
  TQXCustomField* price = Field(t, "PRICE_EUR");
  // Without a price every calculated field stays empty.
  if (price->AsString().empty()) return;
  TQXCustomField* discount = Field(t, "SUB_PRC");
  Field(t, "CCliPriceEUR")->SetAsVariant(TVariant::Currency(DiscountedPrice(price, discount)));
  CalcPriceFields(price, discount, Field(t, "CKesPrice"), Field(t, "CCliPrice"));
  Field(t, "CAmount")->SetAsString(AmountText(static_cast<std::uint8_t>(Field(t, "AMOUNT")->AsInteger())));
  Field(t, "CAmt")->SetAsString(AmountText(static_cast<std::uint8_t>(Field(t, "AMT")->AsInteger())));
  Field(t, "CSignStr")->SetAsString(DiscountKindTextEx(static_cast<std::int32_t>(Field(t, "SIGN")->AsInteger()), true, true));
}

// There is no early return for an empty price here: it counts as 0 and the price fields are still
// written.
void TFDM::CRDetailsTableCalcFields(TObject* sender) {
  TQXComTable* t = TableOf(sender);
  TQXCustomField* price = Field(t, "PRICE_EUR");
  TQXCustomField* discount = Field(t, "SUB_PRC");
  TQXCustomField* sale = Field(t, "CKesPrice");
  TQXCustomField* purchase = Field(t, "CCliPrice");
  Field(t, "CCliPriceEUR")->SetAsVariant(TVariant::Currency(DiscountedPrice(price, discount)));
  // Shown in the currency the settings record chose, when it has a rate.
  const TOfferPrices hryvnia = OfferPricesInHryvnia(price, discount);
  const double r = SettingsRate();
  // Stays 0 when the settings table is closed or has no record, which makes InOfferCurrency keep
  // the hryvnia amounts.
  double v = 0;
  if (SettingsTable->Active() && !SettingsTable->Empty()) v = NumberOf(Field(SettingsTable, "LRateValue"));
  purchase->SetAsVariant(TVariant::Currency(InOfferCurrency(hryvnia.Purchase, r, v)));
  // The markup was already added in hryvnia; both prices are divided by the same factor.
  sale->SetAsVariant(TVariant::Currency(InOfferCurrency(hryvnia.Sale, r, v)));
  Field(t, "CSignStr")->SetAsString(DiscountKindTextEx(static_cast<std::int32_t>(Field(t, "SIGN")->AsInteger()), false, true));
  const std::int64_t days = Field(t, "SUP_DAYS")->AsInteger();
  std::string daysText;
  // Negative days show the in-stock text, 0 leaves the text empty, and a positive count is shown
  // as a number.
  if (days < 0)
    daysText = platform::Utf8ToAnsi("в наличии");
  else if (days > 0)
    daysText = std::to_string(days);
  Field(t, "CSupDaysStr")->SetAsString(daysText);
}

// Uses the same formula as CCliPrice in PositionCalcFields, so both hold the same amount for a
// priced row; a row without a price gets 0 here.
void TFDM::SortPriceReadDumpRecord(TObject* sender) {
  TQXComTable* t = TableOf(sender);
  Field(t, "SORT_PRICE")
      ->SetAsVariant(TVariant::Currency(OwnPriceInLocalCurrency(Field(t, "PRICE_EUR"), Field(t, "SUB_PRC"))));
}

void TFDM::AmountCalcFields(TObject* sender) {
  TQXComTable* t = TableOf(sender);
  Field(t, "CAmount")->SetAsString(AmountText(static_cast<std::uint8_t>(Field(t, "AMOUNT")->AsInteger())));
}

void TFDM::TimeRouteTableCalcFields(TObject* sender) {
  TQXComTable* t = TableOf(sender);
  const TVariant out = Field(t, "TIME_OUT")->AsVariant();
  if (out.IsEmptyOrNull()) {
    Field(t, "EndOrdTime")->SetAsString("");
    return;
  }
  // A departure sooner after midnight than the ordering lead shows the
  // wrapped time of the previous day.
  long double day = std::fmod(static_cast<long double>(out.ToDate()), 1.0L) -
                    static_cast<long double>(SettingsDispDelMin()) / 1440.0L;
  // A lead may span several days, so whole days are removed before the single correction by 1.
  // Departure at 01:00 with a lead of 90 minutes gives -30 minutes, which becomes 23:30.
  day = std::fmod(day, 1.0L);
  if (day < 0) day += 1;
  Field(t, "EndOrdTime")
      ->SetAsString(platform::FormatDateTime(platform::FormatSettings().LongTimeFormat, static_cast<double>(day)));
}

void TFDM::ClientPriceCalcFields(TObject* sender) {
  TQXComTable* t = TableOf(sender);
  CalcClientPrice(Field(t, "CLI_PRICE_UAH"), Field(t, "AddCliPriceUAH"));
}

// The base is the row's own hryvnia price, so the Rate setting plays no part here; only AddPercent
// does.
void TFDM::OrdersStateTableCalcFields(TObject* sender) {
  TQXComTable* t = TableOf(sender);
  CalcClientPrice(Field(t, "PRICE_GRN"), Field(t, "CKesPrice"));
}

void TFDM::OSDetHistTableCalcFields(TObject* sender) {
  TQXComTable* t = TableOf(sender);
  const long double n = static_cast<long double>(Field(t, "NUMB")->AsInteger());
  SetCurrency(Field(t, "SumDM"), n * CurrencyOf(Field(t, "PRICE_DM")));
  SetCurrency(Field(t, "SumGRN"), n * CurrencyOf(Field(t, "PRICE_GRN")));
}

void TFDM::OBDetHistTableCalcFields(TObject* sender) {
  TQXComTable* t = TableOf(sender);
  const long double n = static_cast<long double>(Field(t, "NUMB")->AsInteger());
  SetCurrency(Field(t, "SumEUR"), n * CurrencyOf(Field(t, "PRICE_EUR")));
  SetCurrency(Field(t, "SumGRN"), n * CurrencyOf(Field(t, "PRICE_GRN")));
}

}  // namespace qx::client
