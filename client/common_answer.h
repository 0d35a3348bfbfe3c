// The sheet "Common" that every answer of the orders server carries: row 0
// holds the server's version, the client's name and settings, the server's
// clock, the information line and the access flags; row 2 the information
// blocks to show once per run; row 3 (the login's answer) the client's
// identifier. This is the one place that knows which cell holds what.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/memory_book.h"
#include "platform/colors.h"
#include "platform/datetime.h"

namespace qx::client {

inline constexpr const char* kCommonSheet = "Common";

// One information block of row 2: title, subtitle and text.
struct TInfoBlock {
  std::string Title;
  std::string Subtitle;
  std::string Text;
};

struct TCommonAnswer {
  // Row 0, by column.
  static constexpr std::int32_t kVersion = 0, kSite = 1, kClientName = 2, kRate = 3, kDispDelMin = 4,
                                kDetCntMax = 5, kServerNow = 6, kPaymentDate = 9, kPaymentCondition = 10,
                                kMessage = 11, kMessageColor = 12, kRestricted = 13, kSortByPrice = 14,
                                kOrderLocked = 15, kBacklogLocked = 16;
  static constexpr std::int32_t kBlocksRow = 2, kCellsPerBlock = 4;
  static constexpr std::int32_t kLoginRow = 3;

  std::string Version;
  std::string Site;
  std::string ClientName;
  double Rate = 0;
  std::int16_t DispDelMin = 0;
  std::int16_t DetCntMax = 0;
  platform::TDateTime ServerNow = 0;
  // Both payment cells filled; PaymentDate is then the date cell read as a
  // date and time.
  bool HasPayment = false;
  platform::TDateTime PaymentDate = 0;
  std::string Message;
  std::int32_t MessageColor = 0;
  // An absent flag reads as False, as an empty cell converts.
  bool Restricted = false;
  bool SortByPrice = false;
  bool OrderLocked = false;
  bool BacklogLocked = false;
  std::vector<TInfoBlock> Blocks;

  // Reads the sheet "Common" of answer. False when the answer has no such
  // sheet (the request is then a failure to its caller); a cell that does
  // not hold its kind (a text in the rate or a limit, a colour beyond 32
  // bits, a limit beyond 16 bits) raises platform::EConvertError.
  bool Read(const TQXMemoryBook& answer);
};

// The client identifier the login's answer carries; 0 when the answer has no
// sheet "Common" or the cell is empty.
std::int64_t LoginClientID(const TQXMemoryBook& answer);

// A cell of any sheet of an answer, as text or as a whole number; a missing
// sheet or an empty cell reads as "" or 0.
std::string AnswerText(const TQXMemorySheet* sheet, std::int32_t row, std::int32_t col);
std::int64_t AnswerInt(const TQXMemorySheet* sheet, std::int32_t row, std::int32_t col);

}  // namespace qx::client
