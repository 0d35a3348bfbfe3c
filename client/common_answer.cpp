/*
 * Fills a TCommonAnswer from the answer's "Common" sheet and reads single cells of other sheets.
 * Cell lookups pass through Filled, which turns a missing cell and one without a value into the
 * same null, so the readers need one check for both. Number and Integer add checks on top of it
 * that throw, while Text, Flag and the AnswerText and AnswerInt helpers fall back to an empty or
 * zero result. Read takes the settings of row 0 first and then walks the blocks.
 */
#include "client/common_answer.h"

#include <limits>

#include "foundation/memory_sheet.h"
#include "platform/conversion_error.h"

namespace qx::client {

namespace {

const TQXMemoryCell* Filled(const TQXMemorySheet& sheet, std::int32_t row, std::int32_t col) {
  const TQXMemoryCell* cell = sheet.Entry(row, col);
  return cell && cell->HasValue() ? cell : nullptr;
}

std::string Text(const TQXMemorySheet& sheet, std::int32_t row, std::int32_t col) {
  return AnswerText(&sheet, row, col);
}

// A number cell: a text there would convert to 0 and pass for a rate or a
// limit of 0, so anything but a number is an error.
const TQXMemoryCell* Number(const TQXMemorySheet& sheet, std::int32_t row, std::int32_t col) {
  const TQXMemoryCell* cell = Filled(sheet, row, col);
  // An empty cell passes as null and is no error; the caller puts 0 in its place.
  if (cell && !cell->IsNumeric())
    throw platform::EConvertError("Common: column " + std::to_string(col) + " holds no number");
  return cell;
}

// An integer cell checked against the range of the value it lands in, so a
// wider number is an error rather than a silently cut one.
template <typename T>
T Integer(const TQXMemorySheet& sheet, std::int32_t row, std::int32_t col) {
  const TQXMemoryCell* cell = Number(sheet, row, col);
  if (!cell) return 0;
  // The value stays 64 bits wide until the range check is done; for a 16-bit field 40000 throws
  // here, where a cast first would have turned it into -25536.
  const std::int64_t value = cell->ConvertToInt64();
  if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
    throw platform::EConvertError("Common: the value " + std::to_string(value) + " of column " +
                                  std::to_string(col) + " is out of range");
  return static_cast<T>(value);
}

bool Flag(const TQXMemorySheet& sheet, std::int32_t col) {
  const TQXMemoryCell* cell = Filled(sheet, 0, col);
  return cell && cell->ConvertToBoolean();
}

}  // namespace

bool TCommonAnswer::Read(const TQXMemoryBook& answer) {
  const TQXMemorySheet* found = answer.FindSheetByName(kCommonSheet);
  if (!found) return false;
  const TQXMemorySheet& sheet = *found;
  Version = Text(sheet, 0, kVersion);
  Site = Text(sheet, 0, kSite);
  ClientName = Text(sheet, 0, kClientName);
  const TQXMemoryCell* rate = Number(sheet, 0, kRate);
  Rate = rate ? static_cast<double>(rate->ConvertToExtended()) : 0;
  DispDelMin = Integer<std::int16_t>(sheet, 0, kDispDelMin);
  DetCntMax = Integer<std::int16_t>(sheet, 0, kDetCntMax);
  const TQXMemoryCell* now = Filled(sheet, 0, kServerNow);
  ServerNow = now ? now->ConvertToDateTime() : 0;
  const TQXMemoryCell* payment = Filled(sheet, 0, kPaymentDate);
  // A cell can have a value and still read as empty text, so the texts are tested as well.
  // HasPayment being true also guarantees that payment is not null, which the next line relies on.
  HasPayment = payment && !Text(sheet, 0, kPaymentDate).empty() && !Text(sheet, 0, kPaymentCondition).empty();
  PaymentDate = HasPayment ? payment->ConvertToDateTime() : 0;
  Message = Text(sheet, 0, kMessage);
  MessageColor = Integer<std::int32_t>(sheet, 0, kMessageColor);
  Restricted = Flag(sheet, kRestricted);
  SortByPrice = Flag(sheet, kSortByPrice);
  OrderLocked = Flag(sheet, kOrderLocked);
  BacklogLocked = Flag(sheet, kBacklogLocked);

  // Reading into the same object again replaces the old blocks instead of adding to them.
  Blocks.clear();
  // Each block takes four cells, a mark and then three texts: the second block has its mark in
  // column 4 and its texts in columns 5 to 7.
  for (std::int32_t col = 0;; col += kCellsPerBlock) {
    const TQXMemoryCell* present = Filled(sheet, kBlocksRow, col);
    // The first cell that is no positive integer ends the list, a text or
    // an out-of-range number included.
    if (!present || !present->IsNumeric()) break;
    std::int64_t mark = 0;
    // A failed conversion here only ends the list; without the catch it would leave Read as an
    // exception.
    try {
      mark = present->ConvertToInt64();
    } catch (const platform::Exception&) {
      break;
    }
    if (mark <= 0) break;
    Blocks.push_back({Text(sheet, kBlocksRow, col + 1), Text(sheet, kBlocksRow, col + 2),
                      Text(sheet, kBlocksRow, col + 3)});
  }
  return true;
}

std::int64_t LoginClientID(const TQXMemoryBook& answer) {
  const TQXMemorySheet* sheet = answer.FindSheetByName(kCommonSheet);
  if (!sheet) return 0;
  // Uses Filled and not Number, so a text cell goes on to ConvertToInt64 instead of being refused.
  const TQXMemoryCell* cell = Filled(*sheet, TCommonAnswer::kLoginRow, 0);
  return cell ? cell->ConvertToInt64() : 0;
}

std::string AnswerText(const TQXMemorySheet* sheet, std::int32_t row, std::int32_t col) {
  const TQXMemoryCell* cell = sheet ? Filled(*sheet, row, col) : nullptr;
  return cell ? cell->GetAsString() : std::string();
}

std::int64_t AnswerInt(const TQXMemorySheet* sheet, std::int32_t row, std::int32_t col) {
  const TQXMemoryCell* cell = sheet ? Filled(*sheet, row, col) : nullptr;
  return cell ? cell->ConvertToInt64() : 0;
}

}  // namespace qx::client
