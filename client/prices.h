// The prices the client shows. The server sends list prices in euro with
// the client's discount in percent; the client's purchase price in euro and
// in hryvnia and its own sale price (with the user's markup, Settings
// AddPercent) are worked out here at each recalculation of a record, from
// the settings store read afresh each time.
//
// Currency values are fixed-point with four decimals; every computed value
// given to a currency field is rounded to four decimals, halves to even.
#pragma once

#include "components/fields.h"
#include "platform/variant.h"

namespace qx::client {

using components::TQXCustomField;
using platform::TCurrencyValue;

// Settings Rate (hryvnia per euro); 0 when missing or no number.
double SettingsRate();
// Settings AddPercent; a value that is no number or lies outside
// kMinAddPercent..kMaxAddPercent reads as 0, so a damaged settings file
// cannot turn sale prices into nonsense.
double SettingsAddPercent();
inline constexpr double kMinAddPercent = -100;
inline constexpr double kMaxAddPercent = 1000;
// Settings DispDelMin (minutes); 0 when missing or no number.
std::int64_t SettingsDispDelMin();

// price x (1 - discount / 100); the price alone without a discount field.
TCurrencyValue DiscountedPrice(TQXCustomField* price, TQXCustomField* discount);
// DiscountedPrice x Rate, rounded through its decimal text to the system's
// currency decimal places, half away from zero.
TCurrencyValue OwnPriceInLocalCurrency(TQXCustomField* price, TQXCustomField* discount);
// target = source x (1 + AddPercent / 100).
void CalcClientPrice(TQXCustomField* source, TQXCustomField* target);
// A purchase price with the user's markup: purchase x (1 + AddPercent /
// 100), rounded to four decimals.
TCurrencyValue SalePrice(TCurrencyValue purchase);
// purchase = OwnPriceInLocalCurrency; sale = purchase with the markup.
void CalcPriceFields(TQXCustomField* price, TQXCustomField* discount, TQXCustomField* sale,
                     TQXCustomField* purchase);

// The hryvnia prices of an offer (PRICE_EUR with its SUB_PRC): what the
// basket takes whatever currency the offer window shows.
struct TOfferPrices {
  TCurrencyValue Purchase = 0;  // the client's purchase price
  TCurrencyValue Sale = 0;      // with the user's markup
};
TOfferPrices OfferPricesInHryvnia(TQXCustomField* price, TQXCustomField* discount);
// A hryvnia amount in the currency of the offer window: divided by Rate
// (hryvnia per euro) times the currency's value in euro, once, and rounded
// to four decimals; unchanged when either is not above 0. One division, so
// that the hryvnia row of the rate table shows the hryvnia figure itself.
TCurrencyValue InOfferCurrency(TCurrencyValue hryvnia, double rate, double value);

// A currency field's value as a number (0 for an empty one).
long double CurrencyOf(TQXCustomField* field);
// Rounds to four decimals (halves to even) and stores it; raises the
// platform's conversion error outside the currency range.
void SetCurrency(TQXCustomField* field, long double value);

}  // namespace qx::client
