#include "server/orders_module.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <random>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "foundation/memory_book.h"
#include "foundation/memory_sheet_writer.h"
#include "foundation/object.h"
#include "foundation/value_conversions.h"
#include "network/data_server.h"
#include "network/orders_dates.h"
#include "network/password_hash.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/number_text.h"
#include "network/login_throttle.h"
#include "platform/guid.h"
#include "server/orders_catalogue.h"
#include "tables/datasets/tag_walk.h"

namespace qx {

namespace {

using platform::TVariant;
using namespace orders;

std::string Ansi1251(const char* utf8) { return platform::Utf8ToAnsi(utf8, 1251); }

constexpr std::int16_t kRateUAH = 4;  // the rate the client prices in
constexpr std::int64_t kMinutesPerDay = 24 * 60;

// ---- answer sheets ------------------------------------------------------------

// One column of an answer sheet: its name (in the header row) and the
// cell type of the client's field it is loaded into.
struct Column {
  const char* Name;
  TQXMemoryCellType Type;
};
using Columns = std::vector<Column>;

const Columns kRateCols = {{"ID", qmcShortInt}, {"NAME", qmcAnsiString}, {"VALUE", qmcDouble}, {"INDEX", qmcShortInt}};
const Columns kKitCols = {{"CLI_COM", qmcAnsiString}, {"ID", qmcInteger},    {"K_DATE", qmcDate},
                          {"K_NUMB", qmcInteger},     {"ON_LINE", qmcShortInt}, {"QP_OUT", qmcShortInt},
                          {"OE_DATE", qmcDate},       {"OE_TIME", qmcTime}};
const Columns kLineCols = {{"ID", qmcInteger},          {"INDEKS", qmcAnsiString},   {"MAN_ID", qmcSmallInt},
                           {"MAN_NAME", qmcAnsiString}, {"NUMB", qmcSmallInt},       {"CLI_PRICE_UAH", qmcCurrency},
                           {"PRICE_UAH", qmcCurrency},  {"REC_NO", qmcInteger},      {"ORD_NO", qmcInteger}};
const Columns kCurrentCols = {{"ID", qmcInteger}, {"ERROR", qmcAnsiString}};
const Columns kTextCols = {{"TEXT", qmcAnsiString}};
const Columns kQueryCols = {{"ID", qmcInteger}, {"AMOUNT", qmcSmallInt}, {"PRICE_EUR", qmcCurrency}};
const Columns kStatusCols = {{"ID", qmcInteger}, {"STATUS", qmcInteger}, {"AMOUNT", qmcSmallInt}, {"PRC_ID", qmcInt64}};
const Columns kPartCols = {{"ID", qmcInteger},          {"MAN_ID", qmcSmallInt},      {"MAN_NAME", qmcAnsiString},
                           {"INDEKS", qmcAnsiString},   {"GRP_ID", qmcSmallInt},      {"GRP_NAME", qmcAnsiString},
                           {"MOD_ID", qmcSmallInt},     {"MOD_NAME", qmcAnsiString},  {"NAZWA", qmcAnsiString},
                           {"Q_CAT", qmcShortInt},      {"REF_ID", qmcInteger},       {"SIGN", qmcShortInt}};
const Columns kReferCols = {{"ID", qmcInteger},        {"MAN_ID", qmcSmallInt}, {"MAN_NAME", qmcAnsiString},
                            {"INDEKS", qmcAnsiString}, {"Q_CAT", qmcShortInt},  {"REF_ID", qmcInteger},
                            {"NAZWA", qmcAnsiString},  {"SIGN", qmcShortInt}};
const Columns kIDRefCols = {{"ID", qmcInteger},       {"MAN_ID", qmcSmallInt}, {"MAN_NAME", qmcAnsiString},
                            {"INDEKS", qmcAnsiString}, {"Q_CAT", qmcShortInt},  {"REF_ID", qmcInteger},
                            {"SIGN", qmcShortInt}};
const Columns kPriceCols = {{"AMOUNT", qmcShortInt}, {"PRICE_EUR", qmcCurrency}, {"SUB_PRC", qmcDouble},
                            {"AMT", qmcShortInt},    {"SIGN", qmcShortInt},      {"EXP_DATE", qmcDate},
                            {"INV_PRICE", qmcBoolean}};
const Columns kAddReferCols = {{"ID", qmcInteger},         {"MAN_ID", qmcSmallInt},  {"MAN_NAME", qmcAnsiString},
                               {"INDEKS", qmcAnsiString},  {"Q_CAT", qmcShortInt},   {"REF_ID", qmcInteger},
                               {"AMOUNT", qmcShortInt},    {"PRICE_EUR", qmcCurrency}, {"SUB_PRC", qmcDouble},
                               {"AMT", qmcShortInt},       {"SIGN", qmcShortInt},    {"EXP_DATE", qmcDate},
                               {"NAZWA", qmcAnsiString},   {"INV_PRICE", qmcBoolean}};
const Columns kAddIDRefCols = {{"ID", qmcInteger},        {"MAN_ID", qmcSmallInt},   {"MAN_NAME", qmcAnsiString},
                               {"INDEKS", qmcAnsiString}, {"Q_CAT", qmcShortInt},    {"REF_ID", qmcInteger},
                               {"AMOUNT", qmcShortInt},   {"PRICE_EUR", qmcCurrency}, {"SUB_PRC", qmcDouble},
                               {"AMT", qmcShortInt},      {"SIGN", qmcShortInt},     {"EXP_DATE", qmcDate},
                               {"INV_PRICE", qmcBoolean}};
const Columns kPosInfoCols = {
    {"GRP_ID", qmcSmallInt},     {"GRP_NAME", qmcAnsiString}, {"ID", qmcInteger},        {"INDEKS", qmcAnsiString},
    {"MAN_ID", qmcSmallInt},     {"MAN_NAME", qmcAnsiString}, {"MOD_ID", qmcSmallInt},   {"MOD_NAME", qmcAnsiString},
    {"NAZWA", qmcAnsiString},    {"Q_CAT", qmcShortInt},      {"REF_ID", qmcInteger},    {"MAN_TEXT", qmcAnsiString},
    {"POS_TEXT", qmcAnsiString}, {"AMOUNT", qmcShortInt},     {"AMT", qmcShortInt},      {"EXP_DATE", qmcDate},
    {"PRICE_EUR", qmcCurrency},  {"SIGN", qmcShortInt},       {"SUB_PRC", qmcDouble},    {"INV_PRICE", qmcBoolean}};
const Columns kDiscCols = {{"AMOUNT", qmcSmallInt}, {"DISCOUNT", qmcDouble}, {"CLI_PRICE_EUR", qmcCurrency}};
const Columns kPresCols = {{"AMOUNT", qmcShortInt}, {"CITY_NAME", qmcAnsiString}, {"STORE_NAME", qmcAnsiString}};
const Columns kExpectCols = {{"MAN_NAME", qmcAnsiString}, {"INDEKS", qmcAnsiString}, {"AMOUNT", qmcShortInt},
                             {"DATE", qmcDate}};
const Columns kClosedKitCols = {{"C_DATE", qmcDate},       {"CLI_COM", qmcAnsiString}, {"CUR_COURSE", qmcDouble},
                                {"ID", qmcInteger},        {"K_DATE", qmcDate},        {"K_NUMB", qmcInteger},
                                {"SUMM_DM", qmcCurrency},  {"DISP_COM", qmcAnsiString}};
const Columns kClosedLineCols = {{"ID", qmcInteger},        {"INDEKS", qmcAnsiString}, {"MAN_NAME", qmcAnsiString},
                                 {"NUMB", qmcSmallInt},     {"ORD_NO", qmcInteger},    {"PERCENT", qmcDouble},
                                 {"PRICE_DM", qmcCurrency}, {"PRICE_GRN", qmcCurrency}, {"DESC", qmcAnsiString}};
const Columns kReturnCols = {{"ID", qmcInteger},          {"INDEKS", qmcAnsiString}, {"K_DATE", qmcDate},
                             {"MAN_NAME", qmcAnsiString}, {"NUMB", qmcSmallInt},     {"ORD_NO", qmcInteger},
                             {"PRICE_EUR", qmcCurrency},  {"PRICE_GRN", qmcCurrency}, {"DESC", qmcAnsiString}};
const Columns kRouteCols = {{"END_POINTS", qmcAnsiString}, {"ID", qmcInt64},        {"PERIODS", qmcAnsiString},
                            {"TIME_IO", qmcTime},          {"TIME_OUT", qmcTime},   {"TRANS_NO", qmcAnsiString},
                            {"TRANSPORT", qmcAnsiString}};
const Columns kNewsCols = {{"DATE", qmcDate}, {"MAN_NAME", qmcAnsiString}, {"COMMENT", qmcAnsiString}};

const Columns kDescCols = {{"ID", qmcInteger}, {"MAN_NAME", qmcAnsiString}, {"NAZWA", qmcAnsiString},
                           {"INDEKS", qmcAnsiString}};
const Columns kMeetCols = {{"CARGO", qmcAnsiString},    {"COMMENT", qmcAnsiString}, {"DESTINAT", qmcAnsiString},
                           {"OUT_TIME", qmcTime},       {"PACK_DATE", qmcDate},     {"RATE", qmcDouble},
                           {"SENDED", qmcAnsiString}};
const Columns kStateCols = {{"K_DATE", qmcDate},          {"K_TIME", qmcTime},          {"MAN_ID", qmcSmallInt},
                            {"MAN_NAME", qmcAnsiString},  {"MARK", qmcShortInt},        {"O_NUMB", qmcSmallInt},
                            {"PART_NO", qmcInt64},        {"POS_NO", qmcAnsiString},    {"PRICE_GRN", qmcCurrency},
                            {"KES_ID", qmcInteger},       {"COMMENT", qmcAnsiString},   {"I_NUMB", qmcSmallInt},
                            {"IN_PRICE_GRN", qmcCurrency}, {"STATUS", qmcAnsiString},   {"OUT_DATE", qmcAnsiString},
                            {"EXE_DATE", qmcDate},        {"BK_DAYS", qmcSmallInt}};
const Columns kCRPartCols = {{"ID", qmcInt64},     {"MAN_NAME", qmcAnsiString}, {"POS_NAME", qmcAnsiString},
                             {"REF_ID", qmcInt64}, {"DESC", qmcAnsiString},     {"MAN_ID", qmcSmallInt}};
const Columns kCRDetailCols = {
    {"DATE", qmcDate},           {"DESC", qmcAnsiString},   {"EXP_DATE", qmcDate},     {"ID", qmcInt64},
    {"IN_PRC_EUR", qmcCurrency}, {"MAN_ID", qmcSmallInt},   {"MAN_NAME", qmcAnsiString}, {"PARTNER", qmcBoolean},
    {"POS_NAME", qmcAnsiString}, {"PRES", qmcAnsiString},   {"PRICE_EUR", qmcCurrency}, {"Q_CAT", qmcShortInt},
    {"RETURN", qmcSmallInt},     {"SIGN", qmcShortInt},     {"SUB_PRC", qmcDouble},    {"SUP_DAYS", qmcSmallInt},
    {"SUP_ID", qmcSmallInt},     {"SUP_NAME", qmcAnsiString}, {"KES_ID", qmcInteger},   {"ANALOG", qmcShortInt},
    {"ADD_PRC", qmcDouble},      {"KES_MAN_ID", qmcSmallInt}};
const Columns kOfferListCols = {{"INDEKS", qmcAnsiString}, {"MAN_NAME", qmcAnsiString}, {"NAZWA", qmcAnsiString},
                                {"PRICE_EUR", qmcCurrency}, {"AMOUNT", qmcSmallInt}};
const Columns kReconCols = {{"DATE", qmcDate}, {"DOCUMENT", qmcAnsiString}, {"DEBIT", qmcCurrency},
                            {"CREDIT", qmcCurrency}};

// The sheets each request answers besides "Common", in order.
struct SheetSpec {
  const char* Name;
  const Columns* Cols;
};
const std::map<std::string, std::vector<SheetSpec>>& RequestSheets() {
  static const std::map<std::string, std::vector<SheetSpec>> sheets = {
      {"USERLOGIN", {}},
      {"GETRATE", {{"Rate", &kRateCols}}},
      {"REFRESH", {}},
      {"GETCLIINFO", {{"Comp", &kTextCols}}},
      {"BASKETQUERY", {{"Comp", &kQueryCols}}},
      {"BASKETSAVE", {{"Comp", &kTextCols}, {"IDRefs", &kStatusCols}, {"Refer", &kLineCols}}},
      {"EXECUTEACTIVEKITS", {{"Kit", &kKitCols}, {"Detail", &kCurrentCols}}},
      {"EXECUTEACTIVEDETAIL", {{"Detail", &kLineCols}, {"Kit", &kCurrentCols}}},
      {"OSKITDELIVERY", {}},
      {"OSKITMEETING", {}},
      {"FINDPOSREFIDR", {{"Comp", &kPartCols}, {"Refer", &kReferCols}, {"IDRefs", &kIDRefCols}}},
      {"GETFINDPOSBLOCK", {{"Comp", &kPartCols}, {"Refer", &kReferCols}, {"IDRefs", &kIDRefCols}}},
      {"FINDANALOGPOSREFIDR", {{"Comp", &kPartCols}, {"Refer", &kReferCols}, {"IDRefs", &kIDRefCols}}},
      {"FINDPOSITION", {{"Comp", &kPartCols}, {"Refer", &kReferCols}, {"IDRefs", &kIDRefCols}}},
      {"GETPOSPRICEAMOUNT", {{"Comp", &kPriceCols}, {"AddRefer", &kAddReferCols}, {"AddIDRefs", &kAddIDRefCols}}},
      {"GETPOSINFO", {{"Comp", &kPosInfoCols}}},
      {"GETDISCAMOUNT", {{"Comp", &kDiscCols}}},
      {"GETPRESDATA", {{"Comp", &kPresCols}}},
      {"GETEXPECTDATA", {{"Comp", &kExpectCols}}},
      {"GETCLOSEDKITS", {{"Kit", &kClosedKitCols}}},
      {"GETCLOSEDDETAILS", {{"Detail", &kClosedLineCols}}},
      {"GETOBDETAILS", {{"Detail", &kReturnCols}}},
      {"GETCLIENTROUTES", {{"Kit", &kRouteCols}}},
      {"GETNEWARRDATA", {{"Comp", &kNewsCols}}},
      {"FINDDESC", {{"Desc", &kDescCols}}},
      {"GETFINDDESCBLOCK", {{"Desc", &kDescCols}}},
      {"GETMEETINGHISTORYDATA", {{"Comp", &kMeetCols}}},
      {"GETORDERSSTATE", {{"Comp", &kStateCols}}},
      {"FINDCRPARTS", {{"Comp", &kCRPartCols}}},
      {"CRPARTSDETAIL", {{"Comp", &kCRDetailCols}}},
      {"SPECPROPOSITION", {{"Comp", &kOfferListCols}}},
      {"PRICEEXPORT", {{"Comp", &kOfferListCols}}},
      {"RECONCILIATION", {{"Comp", &kReconCols}}},
  };
  return sheets;
}

// An answer sheet being filled: rows of values converted to the declared
// column types, so that every cell reads back as the client's field does.
// Rows come either as a list of values (Add) or cell by cell from the left
// (Row, then Int, Real, Text): the second builds no list and no variant
// per cell, which the long answers (search pages, the price list) need.
// The rows go straight into the sheet's image (no cell object per value);
// a handle, as many as the request wants over one sheet's writer.
class Sheet {
 public:
  Sheet(TQXSheetImageWriter& writer, const Columns& cols) : writer_(&writer), cols_(&cols) {}
  // Names the columns of sheet in its header.
  static void Header(TQXMemorySheet* sheet, const Columns& cols) {
    for (std::size_t c = 0; c < cols.size(); ++c)
      sheet->Header->GetCell(static_cast<std::int32_t>(c))->SetAsString(cols[c].Name);
  }
  void Add(const std::vector<TVariant>& values) {
    Row();
    for (const TVariant& v : values) {
      const TQXMemoryCellType type = Next();
      if (type == qmcEmpty) break;
      if (v.IsEmptyOrNull())
        Blank();
      else
        writer_->Put([&](TQXMemoryCell& cell) { Store(&cell, type, v); });
    }
  }
  std::int32_t Rows() const { return writer_->GetRowCount(); }

  // Starts a new row; the calls that follow fill its columns in order
  // (values past the last column are dropped, as Add drops them).
  Sheet& Row() {
    writer_->Row();
    col_ = 0;
    return *this;
  }
  // Int and Real store as Store does; the plain numbers go
  // into the image without a cell.
  Sheet& Int(std::int64_t v) {
    switch (const TQXMemoryCellType type = Next()) {
      case qmcEmpty: break;
      case qmcShortInt: writer_->Fixed(type, static_cast<std::int8_t>(std::clamp<std::int64_t>(v, -128, 127))); break;
      case qmcSmallInt:
        writer_->Fixed(type, static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)));
        break;
      case qmcInteger: writer_->Fixed(type, static_cast<std::int32_t>(v)); break;
      case qmcInt64:
      case qmcCurrency: writer_->Fixed(type, v); break;
      default:
        writer_->Put([&](TQXMemoryCell& cell) { Store(&cell, type, TVariant(static_cast<long long>(v))); });
        break;
    }
    return *this;
  }
  Sheet& Real(double v) {
    if (const TQXMemoryCellType type = Next()) {
      if (type == qmcDouble)
        writer_->Fixed(type, v);
      else
        writer_->Put([&](TQXMemoryCell& cell) { StoreReal(&cell, type, v); });
    }
    return *this;
  }
  Sheet& Text(const std::string& v) {
    if (const TQXMemoryCellType type = Next()) {
      if (type == qmcAnsiString)
        writer_->Text(v);
      else
        writer_->Put([&](TQXMemoryCell& cell) { Store(&cell, type, TVariant(v)); });
    }
    return *this;
  }
  // Cells written once and put again: the images of the columns written
  // since a mark (Here, the values, Since), put as the next columns of a
  // row of a sheet of the same columns (Put).
  struct Images {
    std::string Bytes;
    std::int32_t Count = 0;
  };
  struct Mark {
    std::size_t Bytes, Col;
  };
  Mark Here() const { return {writer_->ImageSize(), col_}; }
  Images Since(const Mark& mark) const {
    return {writer_->ImagesFrom(mark.Bytes), static_cast<std::int32_t>(col_ - mark.Col)};
  }
  Sheet& Put(const Images& images) {
    writer_->PutImages(images.Bytes, images.Count);
    col_ += static_cast<std::size_t>(images.Count);
    return *this;
  }
  // The next columns from a row image of text cells made for them (the
  // same types) by a writer of a sheet of this one's string kind.
  Sheet& Put(const TQXSheetImageWriter::RowImage& images) {
    if (col_ + static_cast<std::size_t>(images.Cells) > cols_->size())
      RaiseQXClassError("Put", "TQXOrdersModule", "A row image has more cells than the sheet has columns", {});
    writer_->PutImages(images);
    col_ += static_cast<std::size_t>(images.Cells);
    return *this;
  }
  // Room for the given bytes of cells and rows more, for an answer whose
  // size is known beforehand.
  void ReserveRoom(std::size_t bytes, std::size_t rows) { writer_->ReserveRoom(bytes, rows); }
  TQXStringKind Kind() const { return writer_->Sheet().StringKind; }
  // A column left as 0 or an empty text: what the client's field shows for
  // a column this answer does not fill.
  Sheet& Skip() {
    if (const TQXMemoryCellType type = Next())
      writer_->Put([&](TQXMemoryCell& cell) { Store(&cell, type, TVariant()); });
    return *this;
  }

  // A column whose value is not known (Add's empty variant): a cell without
  // a value, which leaves the client's field empty, where a 0 would show a
  // number or a date that is not so.
  void Blank() { writer_->Put([](TQXMemoryCell&) {}); }

  static void Store(TQXMemoryCell* cell, TQXMemoryCellType type, const TVariant& v) {
    switch (type) {
      case qmcShortInt: cell->SetAsShortInt(static_cast<std::int8_t>(std::clamp<std::int64_t>(v.ToInt64(), -128, 127))); break;
      case qmcSmallInt:
        cell->SetAsSmallInt(static_cast<std::int16_t>(std::clamp<std::int64_t>(v.ToInt64(), -32768, 32767)));
        break;
      case qmcInteger: cell->SetAsInteger(static_cast<std::int32_t>(v.ToInt64())); break;
      case qmcInt64: cell->SetAsInt64(v.ToInt64()); break;
      case qmcDouble: cell->SetAsDouble(v.ToDouble()); break;
      case qmcCurrency: cell->SetAsCurrency(v.ToInt64()); break;  // given scaled
      case qmcDate: cell->SetAsDate(v.ToDouble()); break;
      case qmcTime: cell->SetAsTime(v.ToDouble()); break;
      case qmcDateTime: cell->SetAsDateTime(v.ToDouble()); break;
      case qmcBoolean: cell->SetAsBoolean(v.ToInt64() != 0); break;
      default: cell->SetAsString(v.ToString()); break;
    }
  }
  // Store of a double variant, without the variant.
  static void StoreReal(TQXMemoryCell* cell, TQXMemoryCellType type, double v) {
    switch (type) {
      case qmcDouble: cell->SetAsDouble(v); break;
      case qmcDate: cell->SetAsDate(v); break;
      case qmcTime: cell->SetAsTime(v); break;
      case qmcDateTime: cell->SetAsDateTime(v); break;
      default: Store(cell, type, TVariant(v)); break;
    }
  }

 private:
  // The type of the row's next column, which the value goes to; qmcEmpty
  // past the last column.
  TQXMemoryCellType Next() {
    if (col_ >= cols_->size()) return qmcEmpty;
    return (*cols_)[col_++].Type;
  }

  TQXSheetImageWriter* writer_;
  const Columns* cols_;
  std::size_t col_ = 0;
};

// ---- module settings --------------------------------------------------------------

struct Settings {
  std::string Version = "2.5.0";
  std::string Site = "orders.example.org";
  std::string Message;
  std::int32_t MessageColor = 0;
  // What the search in the suppliers' offers answers in its sheet "Temp"
  // (a notice in place of results); empty: no such sheet.
  std::string OfferSearchMessage;
  std::int16_t MinutesBeforeDeparture = 30;
  std::int16_t LinesPerPackage = 40;
  bool Restricted = false;
  bool SortByPrice = false;
  bool OrderLocked = false;
  bool ReserveLocked = false;
  // Bounds of what one customer may hold and send at once; a request past
  // one is refused with the bound named.
  std::int32_t MaxPackages = 100;          // open packages per customer
  std::int32_t MaxLinesPerRequest = 500;   // lines of one reserve
  std::int32_t MaxLinesPerPackage = 1000;  // lines an open package holds
  std::int32_t MaxQuantityPerLine = 9999;  // pieces of one line
};

// Starts with prefix.
bool HasPrefix(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

std::string Trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The settings in the file's text (a missing file: no text, the defaults).
Settings ReadSettings(const std::string& file) {
  Settings s;
  std::string text;
  if (platform::ReadWholeFile(file, text) != platform::WholeFileRead::kRead) text.clear();
  std::istringstream in(text);
  std::string line;
  auto yes = [](const std::string& v) { return v == "yes" || v == "1" || v == "true"; };
  // A bound: a whole number from 1 to most (more is cut to most); anything
  // else keeps the default.
  auto bound = [](const std::string& v, std::int32_t& into, std::int64_t most) {
    std::size_t used = 0;
    const long long n = std::stoll(v, &used);
    if (used == v.size() && n > 0) into = static_cast<std::int32_t>(std::min<long long>(n, most));
  };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    const std::string key = Trimmed(line.substr(0, eq)), value = Trimmed(line.substr(eq + 1));
    try {
      if (key == "version") s.Version = value;
      else if (key == "site") s.Site = value;
      else if (key == "message") s.Message = platform::Utf8ToAnsi(value, 1251);
      else if (key == "message_color") s.MessageColor = std::stoi(value);
      else if (key == "offer_search_message") s.OfferSearchMessage = platform::Utf8ToAnsi(value, 1251);
      else if (key == "minutes_before_departure") s.MinutesBeforeDeparture = static_cast<std::int16_t>(std::stoi(value));
      else if (key == "lines_per_package") s.LinesPerPackage = static_cast<std::int16_t>(std::stoi(value));
      else if (key == "restricted") s.Restricted = yes(value);
      else if (key == "sort_by_price") s.SortByPrice = yes(value);
      else if (key == "order_locked") s.OrderLocked = yes(value);
      else if (key == "reserve_locked") s.ReserveLocked = yes(value);
      else if (key == "max_packages_per_customer") bound(value, s.MaxPackages, INT32_MAX);
      else if (key == "max_lines_per_request") bound(value, s.MaxLinesPerRequest, INT32_MAX);
      else if (key == "max_lines_per_package") bound(value, s.MaxLinesPerPackage, INT32_MAX);
      else if (key == "max_quantity_per_line") bound(value, s.MaxQuantityPerLine, INT16_MAX);  // a SmallInt field
    } catch (const std::exception&) {
      // A number that does not read keeps its default.
    }
  }
  return s;
}

// ---- refusals and the request's values -------------------------------------------

// A request the module understands but will not serve as sent: a value
// missing, of the wrong kind or outside the range of the field it stands
// for, or more than the settings allow. Nothing of it is done; the answer
// is True with the text in the information line of "Common", so that the
// client shows it instead of taking the call for a lost connection and
// sending it again.
class Refusal : public std::exception {
 public:
  explicit Refusal(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

[[noreturn]] void Refuse(const char* utf8) { throw Refusal(Ansi1251(utf8)); }
[[noreturn]] void RefuseValue(std::size_t i) {
  throw Refusal(Ansi1251("Запрос не выполнен: недопустимое значение № ") + std::to_string(i + 1));
}

// A comment is kept whole or refused with its limit: a text the customer
// saw accepted is never stored cut.
void CheckCommentLength(const std::string& comment, int limit = orders::kCommentLength) {
  if (comment.size() > static_cast<std::size_t>(limit))
    throw Refusal(Ansi1251("Комментарий не может быть длиннее ") + std::to_string(limit) + Ansi1251(" символов"));
}

constexpr std::int64_t kInt16Max = INT16_MAX;
// Days a reserve's date may lie from the server's.
constexpr double kReserveDateSlack = 2;
constexpr std::int64_t kInt32Min = INT32_MIN, kInt32Max = INT32_MAX;
// The percentages a user can give (the settings dialog's markup, a line's
// added percentage): beyond them a price is no price.
constexpr double kMinPercent = -100, kMaxPercent = 1000;

// A whole number of a float, or nothing (a fraction, not finite, past the
// 64-bit range).
std::optional<std::int64_t> WholeOf(long double x) {
  if (!std::isfinite(x) || std::trunc(x) != x || x < -9.2233720368547758e18L || x >= 9.2233720368547758e18L)
    return std::nullopt;
  return static_cast<std::int64_t>(x);
}

// A value as a whole number: integers as they are, floats only when whole;
// text, empty and anything else is no number.
std::optional<std::int64_t> WholeOf(const TVariant& v) {
  if (v.IsOrdinal()) return v.ToInt64();
  if (v.IsFloat() || v.VarType() == platform::varDate) return WholeOf(static_cast<long double>(v.ToDouble()));
  return std::nullopt;
}

// A cell of an input sheet as a whole number in [lo, hi]; an empty or
// missing cell is 0 (the client leaves the columns it does not use empty).
std::int64_t CellNumber(const TQXMemorySheet* sheet, std::int32_t row, std::int32_t col, std::int64_t lo,
                        std::int64_t hi) {
  const TQXMemoryCell* c = sheet ? sheet->Entry(row, col) : nullptr;
  if (!c || !c->HasValue()) return 0;
  std::optional<std::int64_t> n;
  switch (c->ValueType) {
    case qmcSingle: case qmcReal48: case qmcDouble: case qmcExtended: case qmcCurrency:
    case qmcDateTime: case qmcDate: case qmcTime:
      n = WholeOf(c->ConvertToExtended());
      break;
    case qmcUInt64:
      if (c->GetAsUInt64() <= static_cast<std::uint64_t>(INT64_MAX)) n = static_cast<std::int64_t>(c->GetAsUInt64());
      break;
    default:
      if (c->IsNumeric()) n = c->ConvertToInt64();
      break;
  }
  if (!n || *n < lo || *n > hi)
    throw Refusal(Ansi1251("Запрос не выполнен: недопустимое значение в строке ") + std::to_string(row + 1) +
                  Ansi1251(", столбце ") + std::to_string(col + 1));
  return *n;
}

// A cell as a finite number in [lo, hi]; an empty or missing cell is 0.
double CellReal(const TQXMemorySheet* sheet, std::int32_t row, std::int32_t col, double lo, double hi) {
  const TQXMemoryCell* c = sheet ? sheet->Entry(row, col) : nullptr;
  if (!c || !c->HasValue()) return 0;
  const long double x = c->IsNumeric() ? c->ConvertToExtended() : std::numeric_limits<long double>::quiet_NaN();
  if (!std::isfinite(x) || x < lo || x > hi)
    throw Refusal(Ansi1251("Запрос не выполнен: недопустимое значение в строке ") + std::to_string(row + 1) +
                  Ansi1251(", столбце ") + std::to_string(col + 1));
  return static_cast<double>(x);
}

// ---- catalogue access ---------------------------------------------------------------

std::int64_t Int(TQXDataSet& ds, const char* field) {
  std::int64_t v = 0;
  ds.GetFieldInteger(field, v, -1);
  return v;
}
std::string Text(TQXDataSet& ds, const char* field) {
  std::string v;
  ds.GetFieldString(field, v, -1);
  return v;
}
std::int64_t Money(TQXDataSet& ds, const char* field) {
  std::int64_t v = 0;
  ds.GetFieldCurrency(field, v, -1);
  return v;
}
double Float(TQXDataSet& ds, const char* field) {
  long double v = 0;
  ds.GetFieldFloat(field, v, -1);
  return static_cast<double>(v);
}
double Stamp(TQXDataSet& ds, const char* field) {
  double v = 0;
  return ds.GetFieldDateTime(field, v, -1) > 0 ? v : 0;
}

// The rows of a tag whose first key element is key, in tag order: the
// record numbers, so that the caller may change them afterwards.
std::vector<std::int64_t> RowsOf(TQXDataSet& ds, const char* tag, const char* field, std::int64_t key,
                                 TQXFieldType type = qftLongInt) {
  std::vector<std::int64_t> rows;
  ds.SetIndexName(tag);
  ds.FindNearest({{TVariant(static_cast<long long>(key)), type}});
  while (!ds.GetEof() && Int(ds, field) == key) {
    rows.push_back(ds.GetRecordNo());
    ds.Next();
  }
  return rows;
}

bool Find(TQXDataSet& ds, const char* tag, std::int64_t key, TQXFieldType type = qftLongInt) {
  ds.SetIndexName(tag);
  return ds.FindKey({{TVariant(static_cast<long long>(key)), type}});
}

// Takes (calls take on) up to page parts after (forward) or before the
// boundary part along a tag over (field, ID), nearest first, while matches
// holds: a page of a search, from the tag and a look-up by ID, never a scan.
void PageBeside(TQXDataSet& parts, const char* tag, std::int32_t boundary, bool forward, std::int32_t page,
                const std::function<bool()>& matches, const std::function<void()>& take) {
  if (!Find(parts, "ID", boundary)) return;
  const std::string key = Text(parts, tag);
  parts.SetIndexName(tag);
  parts.FindNearest({{TVariant(key), qftLongString}, {TVariant(boundary), qftLongInt}});
  auto step = [&] {
    if (forward) {
      parts.Next();
      return !parts.GetEof();
    }
    parts.Prior();
    return !parts.GetBof();
  };
  for (std::int32_t taken = 0; taken < page && step() && matches(); ++taken) take();
}


// The customer's markup for the information text, which the client shows
// as it stands: two decimals after a comma, as its Russian texts write
// numbers.
std::string MarkupText(double percent) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", percent);
  std::string out = text;
  std::replace(out.begin(), out.end(), '.', ',');
  return out;
}

// The bits of a double as hexadecimal text: equal exactly for equal values.
std::string ExactImage(double v) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

// A 64-bit FNV-1a digest, as text: the name of a reservation request.
class Digest {
 public:
  void Add(const std::string& bytes) {
    for (unsigned char c : bytes) {
      hash_ ^= c;
      hash_ *= 1099511628211ULL;
    }
    hash_ ^= 0xFF;
    hash_ *= 1099511628211ULL;
  }
  std::string Hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash_));
    return text;
  }

 private:
  std::uint64_t hash_ = 14695981039346656037ULL;
};

// The fields of a part that the search answers and the price list carry,
// read once per record.
struct PartFields {
  std::int64_t Id = 0, ManId = 0, GrpId = 0, ModId = 0, RefId = 0, QCat = 0, Sign = 0;
  std::int64_t PriceEur = 0;  // scaled
  std::string Indeks, Nazwa;
};

// Reads parts records by field number: naming a field searches the table's
// field list on every read, and a page of a search reads hundreds of records
// (the price list the whole table).
class PartReader {
 public:
  explicit PartReader(TQXDataSet& parts)
      : parts_(parts),
        id_(parts.FieldIndex("ID")),
        man_(parts.FieldIndex("MAN_ID")),
        grp_(parts.FieldIndex("GRP_ID")),
        mod_(parts.FieldIndex("MOD_ID")),
        ref_(parts.FieldIndex("REF_ID")),
        qcat_(parts.FieldIndex("Q_CAT")),
        sign_(parts.FieldIndex("SIGN")),
        indeks_(parts.FieldIndex("INDEKS")),
        nazwa_(parts.FieldIndex("NAZWA")),
        price_(parts.FieldIndex("PRICE_EUR")) {}

  // The fields Read reads, for a field scan; with key, that field too.
  std::vector<int> Fields(int key = -1) const {
    std::vector<int> fields{id_, man_, grp_, mod_, ref_, qcat_, sign_, indeks_, nazwa_, price_};
    if (key >= 0) fields.push_back(key);
    return fields;
  }
  // The fields of a price list line: ID, MAN_ID, INDEKS, NAZWA, PRICE_EUR.
  std::vector<int> PriceFields() const { return {id_, man_, indeks_, nazwa_, price_}; }
  PartFields ReadPrice() {
    PartFields p;
    p.Id = Int(id_);
    p.ManId = Int(man_);
    parts_.GetFieldString("", p.Indeks, indeks_);
    parts_.GetFieldString("", p.Nazwa, nazwa_);
    parts_.GetFieldCurrency("", p.PriceEur, price_);
    return p;
  }

  PartFields Read() {
    PartFields p = ReadPrice();
    p.GrpId = Int(grp_);
    p.ModId = Int(mod_);
    p.RefId = Int(ref_);
    p.QCat = Int(qcat_);
    p.Sign = Int(sign_);
    return p;
  }

 private:
  std::int64_t Int(int field) {
    std::int64_t v = 0;
    parts_.GetFieldInteger("", v, field);
    return v;
  }

  TQXDataSet& parts_;
  int id_, man_, grp_, mod_, ref_, qcat_, sign_, indeks_, nazwa_, price_;
};

// Records read while it lives are decoded for the given fields only (and
// still checked whole): the long walks read a few fields of many records.
// At its end the current record is read whole again.
class FieldScan {
 public:
  FieldScan(TQXDataSet& ds, const std::vector<int>& fields) : ds_(ds) { ds.BeginFieldScan(fields); }
  ~FieldScan() {
    try {
      ds_.EndFieldScan();
    } catch (...) {
      // The record is read whole again before its next use anyway.
      ClearFirstError();
    }
  }
  FieldScan(const FieldScan&) = delete;
  FieldScan& operator=(const FieldScan&) = delete;

 private:
  TQXDataSet& ds_;
};

// ---- the module ------------------------------------------------------------------

class OrdersModule {
 public:
  OrdersModule(const std::string& folder, TQXServerLog log)
      : cat_(folder), log_(std::move(log)), settingsFile_(folder + "/orders.conf"), decoyHash_(DecoyHash()) {
    if (cat_.Empty()) cat_.LoadSample();
    cat_.CreateTables();
    cat_.Open();
  }

  bool Call(TQXRPCCall& call);

 private:
  struct Request {
    TQXRPCCall& Call;
    std::int64_t Customer = 0;  // the session's customer, 0 before the login
    TQXMemorySheet* Input = nullptr;
    TQXMemoryBook& Answer;
    TQXMemorySheet* Common = nullptr;
    // The request's i-th value (after the ClientID and the name); a request
    // without it is refused.
    const TVariant& Value(std::size_t i) const {
      if (i + 2 >= Call.Params.size()) Refuse("Запрос не выполнен: не хватает значений");
      return Call.Params[i + 2];
    }
    // A value a request may leave out: an empty variant when it does.
    const TVariant& Optional(std::size_t i) const {
      static const TVariant none;
      return i + 2 < Call.Params.size() ? Call.Params[i + 2] : none;
    }
    // A value as a whole number within [lo, hi], the range of the field it
    // stands for: a value past it is refused, never cut to the field.
    std::int64_t Int(std::size_t i, std::int64_t lo, std::int64_t hi) const {
      const std::optional<std::int64_t> n = WholeOf(Value(i));
      if (!n || *n < lo || *n > hi) RefuseValue(i);
      return *n;
    }
    std::int32_t Int32(std::size_t i) const { return static_cast<std::int32_t>(Int(i, kInt32Min, kInt32Max)); }
    std::int64_t Int64(std::size_t i) const { return Int(i, INT64_MIN, INT64_MAX); }
    // A Boolean, or a number standing for one (not 0: True).
    bool Flag(std::size_t i) const {
      const TVariant& v = Value(i);
      if (v.VarType() == platform::varBoolean) return v.ToBoolean();
      const std::optional<std::int64_t> n = WholeOf(v);
      if (!n) RefuseValue(i);
      return *n != 0;
    }
    // A flag no client sends as anything but False or True: a Boolean, or
    // the number 0 or 1.
    bool Bit(std::size_t i) const {
      const TVariant& v = Value(i);
      if (v.VarType() == platform::varBoolean) return v.ToBoolean();
      const std::optional<std::int64_t> n = WholeOf(v);
      if (!n || (*n != 0 && *n != 1)) RefuseValue(i);
      return *n != 0;
    }
    // A time of day: a fraction of a day in [0, 1).
    double TimeOfDay(std::size_t i) const { return Real(i, 0, std::nextafter(1.0, 0.0)); }
    // A finite number within [lo, hi].
    double Real(std::size_t i, double lo, double hi) const {
      const TVariant& v = Value(i);
      const double x = v.IsNumeric() || v.VarType() == platform::varDate ? v.ToDouble()
                                                                          : std::numeric_limits<double>::quiet_NaN();
      if (!std::isfinite(x) || x < lo || x > hi) RefuseValue(i);
      return x;
    }
    // A date-time a date field holds: from 1 January 0001 to the end of
    // 31 December 9999.
    double Date(std::size_t i) const {
      static const double first = platform::EncodeDate(1, 1, 1), end = platform::EncodeDate(9999, 12, 31) + 1;
      const double x = Real(i, first, end);
      if (x >= end) RefuseValue(i);
      return x;
    }
    // A text value (a number is taken as its text).
    std::string Text(std::size_t i) const {
      const TVariant& v = Value(i);
      if (!v.IsText() && !v.IsNumeric() && !v.IsEmptyOrNull()) RefuseValue(i);
      return v.ToString();
    }
    // The answer's sheet of that name, which the request's layout names;
    // its rows are written straight into its image.
    Sheet Out(const char* name);
    std::vector<std::unique_ptr<TQXSheetImageWriter>> Writers;
  };

  void FillCommon(Request& r);
  // Whose password the login request names: the customer's id, or 0. Runs
  // outside the catalogue's lock but for the look-up of the name: the
  // throttle's wait and the hash keep no other customer waiting.
  std::int64_t CheckLogin(Request& r);
  void UserLogin(Request& r, std::int64_t id);
  void GetRate(Request& r);
  void GetCliInfo(Request& r);
  void BasketQuery(Request& r);
  void BasketSave(Request& r);
  void ActiveKits(Request& r);
  void ActiveDetail(Request& r);
  void KitDelivery(Request& r);
  void KitMeeting(Request& r);
  // The identifier of a new package, never one given before; the counter
  // is moved on (and committed) before it is answered.
  std::int64_t NextPackageId();
  void FindPos(Request& r);
  void FindPosBlock(Request& r);
  void FindAnalogPos(Request& r);
  void FindPosition(Request& r);
  void PosPriceAmount(Request& r);
  void PosInfo(Request& r);
  void DiscAmount(Request& r);
  void PresData(Request& r);
  void ExpectData(Request& r);
  void ClosedKits(Request& r);
  void ClosedDetails(Request& r);
  void ObDetails(Request& r);
  void ClientRoutes(Request& r);
  void NewArrData(Request& r);
  void FindDesc(Request& r);
  void FindDescBlock(Request& r);
  void DescPage(Request& r, const std::string& text, std::int32_t page, bool forward, std::int32_t boundary);
  void MeetingHistory(Request& r);
  void OrdersState(Request& r);
  void FindCRParts(Request& r);
  void CRPartsDetail(Request& r);
  void SpecProposition(Request& r);
  void PriceExport(Request& r);
  void Reconciliation(Request& r);
  void OfferList(Request& r, std::int32_t first, std::int32_t step, std::int32_t rows, double addPercent);
  // The parts of the price list as far as no request changes them: parts,
  // makers and stock are only read while the module serves. Each part in ID
  // order with its price and its stock over every store, and the images of
  // its number, maker's name and description cells, encoded once for a
  // sheet of the given string kind and copied into every list after.
  struct PriceList {
    struct Part {
      std::int64_t Id = 0, PriceEur = 0, Stock = 0;
    };
    TQXStringKind Kind = qskAnsi;
    std::vector<Part> Parts;
    TQXMemoryBook Book;                           // the sheet of the texts
    std::unique_ptr<TQXSheetImageWriter> Texts;  // row i: those of Parts[i]
  };
  const PriceList& PriceListParts(TQXStringKind kind);
  const std::string& NameOf(const char* table, std::int64_t id);
  // A part's number, maker's name and description; empty when the part is gone.
  struct PartLabel {
    std::string Number, Maker, Description;
  };
  PartLabel LabelOf(std::int64_t partId);

  // Catalogue look-ups.
  double Rate();
  double Markup(std::int64_t customer);
  std::int32_t Available(std::int32_t partId);
  // What the stores and branches hold of a part, row by row as the stock
  // window lists them ("GETPRESDATA"), before any reservation.
  std::int64_t Stocked(std::int32_t partId);
  // The first day an arrival of the part is expected; 0 for none.
  double ExpectedDate(std::int32_t partId);
  bool OwnKit(std::int64_t customer, std::int32_t kitId);
  void PartRow(Sheet& out, const Columns& cols, std::int32_t refId, double markup);
  void KitLines(Sheet& out, std::int32_t kitId);
  void KitList(Sheet& out, std::int64_t customer);
  void SearchAnswer(Request& r, const std::vector<PartFields>& hits);
  // The search rows of parts as read (see searchRows_), the reads a
  // request makes for the rows it does not find kept.
  struct SearchRow {
    PartFields Fields;
    std::string SKey;
    // The names of its maker, group and model (NameOf's, which stay).
    const std::string* Maker = nullptr;
    const std::string* Group = nullptr;
    const std::string* Model = nullptr;
    // Its analogue group's rows, once a page showed it.
    const std::vector<SearchRow*>* Analogues = nullptr;
    // Its cells as a page first wrote them: its "Comp" and "Refer" rows,
    // and its "IDRefs" row before and after the column of the part it is
    // an analogue of.
    Sheet::Images Comp{}, Refer{}, IDRefsHead{}, IDRefsTail{};
  };
  struct SearchReads {
    explicit SearchReads(TQXDataSet& parts)
        : Reader(parts), SKey(parts.FieldIndex("SKEY")), Scan(parts, Reader.Fields(SKey)) {
      parts.SetIndexName("");
    }
    PartReader Reader;
    int SKey;
    FieldScan Scan;
  };
  // Forgets the kept rows once they grew past their bound: before a search
  // holds any of them.
  void BoundSearchRows();
  SearchRow& SearchRowAt(std::optional<SearchReads>& reads, std::int64_t recNo);
  // The rows of the parts of a row's analogue group, in (REF_ID, ID) order.
  const std::vector<SearchRow*>& AnalogueGroup(std::optional<SearchReads>& reads, const SearchRow& row);
  // "Comp", "Refer" and "IDRefs" of a search page, the hits in their order.
  void SearchPage(Request& r, std::optional<SearchReads>& reads, const std::vector<SearchRow*>& hits);
  std::vector<PartFields> PartsById(const std::vector<std::int32_t>& ids);
  void MarkupPrice(std::int64_t priceEur, double markup, std::int64_t& clientEur);

  // The module settings, read again only when "orders.conf" changed (or
  // came or went): a request costs a look at the file's time, not a read.
  const Settings& CurrentSettings();
  // A customer's row as every answer needs it; nullptr for no customer.
  struct CustomerRow {
    std::string Name, Notice;
    std::int64_t PayDays = 0;
    double Markup = 0;
  };
  const CustomerRow* Customer(std::int64_t id);
  // Drops the available quantities of the parts whose package lines a
  // request changed (whether its transaction committed or not).
  void LinesChanged(const std::vector<std::int64_t>& partIds);
  // One engine transaction around a change of one of the package tables
  // (packages, their lines, meetings): committed whole or rolled back
  // whole. The change is made under the catalogue's lock; while its commit
  // waits for the disk (its flushes), the catalogue's lock is let go, so
  // that searches, which read none of the package tables, go on. Every
  // other request holds the package lock meanwhile and waits.
  template <class F>
  void InTransaction(TQXDataSet& ds, F&& change) {
    ds.StartTransaction(false);
    try {
      change();
      if (catalogueHeld_) catalogueHeld_->unlock();
      try {
        ds.CommitTransaction();
      } catch (...) {
        if (catalogueHeld_) catalogueHeld_->lock();
        throw;
      }
      if (catalogueHeld_) catalogueHeld_->lock();
    } catch (...) {
      // A record the change left appended or in edit is given up before the
      // rollback, so that the table is left as usable as the transaction
      // found it for the requests that follow.
      try {
        if (ds.GetState() == qdsInsert || ds.GetState() == qdsEdit) ds.Cancel();
      } catch (...) {
        ClearFirstError();
      }
      if (ds.InTransaction()) ds.RollbackTransaction();
      throw;
    }
  }
  // One engine transaction over the package lines: change(touched) makes
  // it and lists in touched the parts whose lines it adds or removes,
  // which lose their available quantities however the transaction ends.
  template <class F>
  void ChangeLines(F&& change) {
    std::vector<std::int64_t> touched;
    try {
      InTransaction(cat_.Table(kLines), [&] { change(touched); });
    } catch (...) {
      LinesChanged(touched);
      throw;
    }
    LinesChanged(touched);
  }

  // A hash of a password nobody knows, made as the customers' are: a name
  // that has no password (or no customer) is checked against it, so that
  // every refusal costs the same time.
  static std::string DecoyHash();

  TQXOrdersCatalogue cat_;
  TQXServerLog log_;
  const std::string settingsFile_;  // "orders.conf" in the data folder
  const std::string decoyHash_;
  TQXLoginThrottle throttle_;
  // Held by every request but the searches, before the catalogue's lock:
  // the package tables (packages, lines, meetings) and what is kept of
  // them (available_) are used under it alone while a change commits.
  std::mutex packagesLock_;
  // The catalogue lock of the request that holds the package lock, which
  // its commits let go while they wait for the disk; nullptr for a search.
  std::unique_lock<std::mutex>* catalogueHeld_ = nullptr;
  // A quarter of the cores at most hash passwords at once.
  TQXHashSlots hashSlots_{static_cast<int>(std::thread::hardware_concurrency() / 4)};
  // Caches of what no request changes: the catalogue's tables belong to
  // this process alone while it serves (they are opened exclusively), and
  // rates, customers and information blocks are written only by the
  // commands that run with the server stopped.
  struct SettingsStamp {
    bool Present = false;
    std::int64_t Time = 0;  // nanoseconds
    std::int64_t Size = 0;
  };
  std::optional<SettingsStamp> settingsStamp_;
  Settings settings_;
  std::optional<double> rate_;
  std::map<std::int64_t, std::optional<CustomerRow>> customers_;
  struct InfoBlock {
    std::int32_t Id = 0;
    std::string Title, Subtitle, Body;
  };
  std::optional<std::vector<InfoBlock>> info_;
  // Stock less what open package lines hold, by part, as read; a change of
  // a part's package lines drops its entry (LinesChanged).
  std::map<std::int32_t, std::int32_t> available_;
  // The names of makers, groups and models, read once: every answer row
  // carries them.
  // Keyed by the table name constant itself: every caller names one of
  // kMakers, kGroups, kModels.
  std::map<const char*, std::map<std::int64_t, std::string>> names_;
  // The search rows of parts, found by record number, and the analogue
  // groups by REF_ID, kept as a search first reads them: no request changes
  // a part (parts are written only by the commands that run with the
  // server stopped), so a part read once serves every later page that
  // shows it, and a page costs index steps instead of record reads.
  // Bounded: past kSearchRowsKept rows all of it starts over.
  static constexpr std::size_t kSearchRowsKept = 1 << 17;
  std::deque<SearchRow> searchRows_;
  std::vector<SearchRow*> rowAt_;  // by record number
  std::unordered_map<std::int64_t, std::vector<SearchRow*>> analogueGroups_;
  std::unique_ptr<PriceList> priceList_;
};

// The customer a connection logged in as, kept with the connection's call
// context so that it ends with the connection.
struct OrdersSession : platform::TObject {
  std::int64_t Customer = 0;
};

OrdersSession& SessionOf(TQXRPCCall& call) {
  auto* session = dynamic_cast<OrdersSession*>(call.Manager.State.get());
  if (!session) {
    auto made = std::make_unique<OrdersSession>();
    session = made.get();
    call.Manager.State = std::move(made);
  }
  return *session;
}

Sheet OrdersModule::Request::Out(const char* name) {
  for (const auto& layout : RequestSheets().at(UpperTrim(Call.Params[1].ToString()))) {
    if (std::string(layout.Name) != name) continue;
    TQXMemorySheet* sheet = Answer.FindSheetByName(name);
    for (const auto& writer : Writers)
      if (&writer->Sheet() == sheet) return Sheet(*writer, *layout.Cols);
    Writers.push_back(std::make_unique<TQXSheetImageWriter>(*sheet));
    return Sheet(*Writers.back(), *layout.Cols);
  }
  RaiseQXClassError("Out", "TQXOrdersModule", "The request names no sheet %s", {std::string(name)});
}

bool OrdersModule::Call(TQXRPCCall& call) {
  // The request's name, when it is one the module serves; every other call
  // is refused below.
  std::string name;
  if (call.Params.size() >= 2 && call.Params[1].IsText()) name = UpperTrim(call.Params[1].ToString());
  const auto layouts = RequestSheets().find(name);
  const std::vector<SheetSpec> none;
  const std::vector<SheetSpec>& sheets = layouts != RequestSheets().end() ? layouts->second : none;
  // The answer: "Common" and the request's sheets with their headers.
  TQXMemoryBook answer;
  auto startAnswer = [&] {
    answer.Clear();
    TQXMemorySheet* common = answer.ForceSheetByName("Common");
    for (const auto& layout : sheets) Sheet::Header(answer.ForceSheetByName(layout.Name), *layout.Cols);
    return common;
  };
  Request r{call, 0, nullptr, answer, startAnswer(), {}};
  const std::int64_t session = SessionOf(call).Customer;
  std::unique_ptr<TQXMemoryBook> input;
  // The searches read parts and their names only, never the package tables:
  // they take the catalogue's lock alone. Every other request takes the
  // package lock first. Both are taken after a login's password check,
  // whose hashing is slow on purpose.
  static const std::set<std::string> searches = {"FINDPOSREFIDR", "GETFINDPOSBLOCK", "FINDANALOGPOSREFIDR",
                                                 "FINDPOSITION",  "FINDDESC",        "GETFINDDESCBLOCK"};
  std::unique_lock<std::mutex> packages;
  std::unique_lock<std::mutex> guard(cat_.Lock(), std::defer_lock);
  struct Forget {
    std::unique_lock<std::mutex>*& held;
    bool mine = false;
    ~Forget() {
      if (mine) held = nullptr;
    }
  } forget{catalogueHeld_};
  auto lockCatalogue = [&] {
    if (!guard.owns_lock()) guard.lock();
  };
  // The decoded input book counts against the server's request memory as
  // its frame and block do; a request that cannot get its share is sent
  // again by its client.
  call.HoldRequestMemory(MaxDecodedBookSize(static_cast<std::int64_t>(call.Input.size())));
  try {
    try {
      if (layouts == RequestSheets().end()) Refuse("Неизвестный запрос");
      const std::optional<std::int64_t> claimed = WholeOf(call.Params[0]);
      if (!claimed) Refuse("Запрос не выполнен: недопустимый идентификатор клиента");
      if (!call.Input.empty()) {
        input = std::make_unique<TQXMemoryBook>();
        try {
          input->ReadFromBuffer(call.Input.data(), static_cast<std::int64_t>(call.Input.size()));
        } catch (const std::exception&) {
          Refuse("Запрос не выполнен: входные данные повреждены");
        }
        if (input->GetSheetCount() > 0) r.Input = input->GetSheet(0);
      }
      r.Customer = session;
      std::int64_t loginId = 0;
      if (name == "USERLOGIN") loginId = CheckLogin(r);
      if (!searches.contains(name)) packages = std::unique_lock(packagesLock_);
      lockCatalogue();
      if (packages) {
        catalogueHeld_ = &guard;
        forget.mine = true;
      }
      if (name == "USERLOGIN") {
        UserLogin(r, loginId);
      } else if (r.Customer == 0 || *claimed != r.Customer) {
        // Not this session's customer: nothing of any customer's is read or
        // changed, and the client is told why in the information line.
        FillCommon(r);
        r.Common->GetCell(0, 11)->SetAsString(Ansi1251("Доступ запрещён: войдите в систему заново"));
        r.Common->GetCell(0, 13)->SetAsBoolean(true);
      } else {
      static const std::map<std::string, void (OrdersModule::*)(Request&)> handlers = {
          {"GETRATE", &OrdersModule::GetRate},
          {"REFRESH", nullptr},
          {"GETCLIINFO", &OrdersModule::GetCliInfo},
          {"BASKETQUERY", &OrdersModule::BasketQuery},
          {"BASKETSAVE", &OrdersModule::BasketSave},
          {"EXECUTEACTIVEKITS", &OrdersModule::ActiveKits},
          {"EXECUTEACTIVEDETAIL", &OrdersModule::ActiveDetail},
          {"OSKITDELIVERY", &OrdersModule::KitDelivery},
          {"OSKITMEETING", &OrdersModule::KitMeeting},
          {"FINDPOSREFIDR", &OrdersModule::FindPos},
          {"GETFINDPOSBLOCK", &OrdersModule::FindPosBlock},
          {"FINDANALOGPOSREFIDR", &OrdersModule::FindAnalogPos},
          {"FINDPOSITION", &OrdersModule::FindPosition},
          {"GETPOSPRICEAMOUNT", &OrdersModule::PosPriceAmount},
          {"GETPOSINFO", &OrdersModule::PosInfo},
          {"GETDISCAMOUNT", &OrdersModule::DiscAmount},
          {"GETPRESDATA", &OrdersModule::PresData},
          {"GETEXPECTDATA", &OrdersModule::ExpectData},
          {"GETCLOSEDKITS", &OrdersModule::ClosedKits},
          {"GETCLOSEDDETAILS", &OrdersModule::ClosedDetails},
          {"GETOBDETAILS", &OrdersModule::ObDetails},
          {"GETCLIENTROUTES", &OrdersModule::ClientRoutes},
          {"GETNEWARRDATA", &OrdersModule::NewArrData},
          {"FINDDESC", &OrdersModule::FindDesc},
          {"GETFINDDESCBLOCK", &OrdersModule::FindDescBlock},
          {"GETMEETINGHISTORYDATA", &OrdersModule::MeetingHistory},
          {"GETORDERSSTATE", &OrdersModule::OrdersState},
          {"FINDCRPARTS", &OrdersModule::FindCRParts},
          {"CRPARTSDETAIL", &OrdersModule::CRPartsDetail},
          {"SPECPROPOSITION", &OrdersModule::SpecProposition},
          {"PRICEEXPORT", &OrdersModule::PriceExport},
          {"RECONCILIATION", &OrdersModule::Reconciliation},
      };
        FillCommon(r);
        auto handler = handlers.find(name);
        if (handler != handlers.end() && handler->second) (this->*handler->second)(r);
      }
    } catch (const Refusal& refusal) {
      // Whatever the request wrote into its answer goes; the answer is the
      // refusal alone. A reserve's refusal also stands where the basket
      // shows its refusals.
      r.Writers.clear();
      r.Common = startAnswer();
      r.Customer = session;
      lockCatalogue();
      FillCommon(r);
      r.Common->GetCell(0, 11)->SetAsString(refusal.what());
      if (name == "BASKETSAVE") answer.FindSheetByName("Comp")->GetCell(0, 0)->SetAsString(refusal.what());
    }
  } catch (const std::exception& e) {
    // The catalogue could not serve it; nothing half-done stays. The text
    // is the engine's, never a value of the request.
    if (log_) log_("KOrder " + name + " failed: " + e.what());
    // A table the failure closed is opened again for the requests that
    // follow, this customer's and every other's.
    try {
      lockCatalogue();
      cat_.ReopenClosed();
    } catch (const std::exception& again) {
      if (log_) log_("KOrder: a catalogue table cannot be opened again: " + std::string(again.what()));
    }
    return false;
  }
  std::vector<const TQXSheetImageWriter*> writers;
  for (const auto& writer : r.Writers) writers.push_back(writer.get());
  try {
    call.Output.resize(static_cast<std::size_t>(BookImageSize(answer, writers)));
    WriteBookImage(answer, writers, call.Output.data());
  } catch (const std::exception& e) {
    if (log_) log_("KOrder " + name + " failed: " + e.what());
    return false;
  }
  return true;
}

// ---- common answer ------------------------------------------------------------------

void OrdersModule::FillCommon(Request& r) {
  const Settings& s = CurrentSettings();
  TQXMemorySheet& c = *r.Common;
  c.GetCell(0, 0)->SetAsString(s.Version);
  c.GetCell(0, 1)->SetAsString(s.Site);
  c.GetCell(0, 3)->SetAsDouble(Rate());
  c.GetCell(0, 4)->SetAsSmallInt(s.MinutesBeforeDeparture);
  c.GetCell(0, 5)->SetAsSmallInt(s.LinesPerPackage);
  const double now = platform::Now();
  c.GetCell(0, 6)->SetAsDateTime(now);
  c.GetCell(0, 11)->SetAsString(s.Message);
  c.GetCell(0, 12)->SetAsInteger(s.MessageColor);
  c.GetCell(0, 13)->SetAsBoolean(s.Restricted || r.Customer == 0);
  c.GetCell(0, 14)->SetAsBoolean(s.SortByPrice);
  c.GetCell(0, 15)->SetAsBoolean(s.OrderLocked || r.Customer == 0);
  c.GetCell(0, 16)->SetAsBoolean(s.ReserveLocked || r.Customer == 0);
  if (r.Customer == 0) return;
  if (const CustomerRow* cust = Customer(r.Customer)) {
    c.GetCell(0, 2)->SetAsString(cust->Name);
    const std::int64_t days = cust->PayDays;
    if (days > 0) {
      c.GetCell(0, 9)->SetAsDate(std::floor(now) + static_cast<double>(days));
      c.GetCell(0, 10)->SetAsString(Ansi1251("Отсрочка платежа, дней: ") + std::to_string(days));
    }
    if (!cust->Notice.empty() && s.Message.empty()) c.GetCell(0, 11)->SetAsString(cust->Notice);
  }
  if (!info_) {
    info_.emplace();
    TQXDataSet& info = cat_.Table(kInfo);
    info.SetIndexName("");
    for (info.First(); !info.GetEof(); info.Next())
      info_->push_back({static_cast<std::int32_t>(Int(info, "ID")), Text(info, "TITLE"), Text(info, "SUBTITLE"),
                        Text(info, "BODY")});
  }
  std::int32_t col = 0;
  for (const InfoBlock& block : *info_) {
    c.GetCell(2, col++)->SetAsInteger(block.Id);
    c.GetCell(2, col++)->SetAsString(block.Title);
    c.GetCell(2, col++)->SetAsString(block.Subtitle);
    c.GetCell(2, col++)->SetAsString(block.Body);
  }
}

const Settings& OrdersModule::CurrentSettings() {
  SettingsStamp now;
  now.Present = platform::FileChangeStamp(settingsFile_, now.Time, now.Size);
  if (!now.Present) now = SettingsStamp{};
  if (!settingsStamp_ || settingsStamp_->Present != now.Present || settingsStamp_->Time != now.Time ||
      settingsStamp_->Size != now.Size) {
    settings_ = now.Present ? ReadSettings(settingsFile_) : Settings{};
    settingsStamp_ = now;
  }
  return settings_;
}

const OrdersModule::CustomerRow* OrdersModule::Customer(std::int64_t id) {
  auto [entry, added] = customers_.try_emplace(id);
  if (added) {
    TQXDataSet& cust = cat_.Table(kCustomers);
    if (Find(cust, "ID", id, qftInt64))
      entry->second = CustomerRow{Text(cust, "NAME"), Text(cust, "NOTICE"), Int(cust, "PAY_DAYS"), Float(cust, "MARKUP")};
  }
  return entry->second ? &*entry->second : nullptr;
}

void OrdersModule::LinesChanged(const std::vector<std::int64_t>& partIds) {
  for (std::int64_t id : partIds) available_.erase(static_cast<std::int32_t>(id));
}

std::string OrdersModule::DecoyHash() {
  std::random_device device;
  std::string password;
  for (int i = 0; i < 4; ++i) password += std::to_string(device());
  return HashPassword(password);
}

std::int64_t OrdersModule::CheckLogin(Request& r) {
  const std::string login = r.Text(0), password = r.Text(1);
  std::string hash;
  std::int64_t id = 0;
  {
    std::lock_guard guard(cat_.Lock());
    TQXDataSet& cust = cat_.Table(kCustomers);
    cust.SetIndexName("LOGIN");
    if (!login.empty() && cust.FindKey({{TVariant(login), qftLongString}})) {
      hash = Text(cust, "PWHASH");
      id = Int(cust, "ID");
    }
  }
  // The wait comes before the password is looked at: a guesser learns
  // nothing sooner by trying faster. It is held by the name as the look-up
  // compares it and by the peer's address, so that neither more
  // connections nor other spellings of the name make more tries.
  TQXLoginThrottle::Try attempt = throttle_.Begin(LoginKey(login), r.Call.Objects.RemoteHost);
  if (attempt.Refused()) Refuse("Слишком много неудачных попыток входа, повторите вход позже");
  // Waited in short steps: a guesser that hangs up, or a server that
  // stops, ends the wait.
  for (const auto until = std::chrono::steady_clock::now() + attempt.Wait(); std::chrono::steady_clock::now() < until;) {
    if (r.Call.PeerGone()) return 0;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        until - std::chrono::steady_clock::now(), std::chrono::milliseconds(100)));
  }
  bool accepted = false;
  {
    TQXHashSlots::Hold hold(hashSlots_, attempt.Known());
    const bool known = !hash.empty();
    accepted = VerifyPassword(password, known ? hash : decoyHash_) && known;
  }
  if (!accepted) {
    attempt.Failed();
    return 0;
  }
  attempt.Succeeded();
  return id;
}

void OrdersModule::UserLogin(Request& r, std::int64_t id) {
  SessionOf(r.Call).Customer = id;
  // The session serves a customer now: the server no longer counts it
  // among the sessions opened with the connection account alone.
  if (id != 0) r.Call.ClaimSession(id);
  r.Customer = id;
  FillCommon(r);
  r.Common->GetCell(3, 0)->SetAsInt64(id);
}

// ---- look-ups ----------------------------------------------------------------------

double OrdersModule::Rate() {
  if (!rate_) {
    TQXDataSet& rates = cat_.Table(kRates);
    // A currency's value is what one unit of it is worth in euro (the
    // client divides euro prices by it); hryvnia per euro is its inverse,
    // kept to the four decimals a rate is quoted in.
    const double uah = Find(rates, "ID", kRateUAH, qftShortInt) ? Float(rates, "VALUE") : 0;
    rate_ = uah > 0 ? std::round(10000.0 / uah) / 10000.0 : 0;
  }
  return *rate_;
}

double OrdersModule::Markup(std::int64_t customer) {
  const CustomerRow* row = Customer(customer);
  return row ? row->Markup : kDefaultMarkup;
}

// The customer's price of a list price: the price the client computes from
// PRICE_EUR and the SUB_PRC the answers carry (the markup as a negative
// discount), with its arithmetic, so that both name the same amount.
void OrdersModule::MarkupPrice(std::int64_t priceEur, double markup, std::int64_t& clientEur) {
  const long double discount = -markup;
  clientEur = platform::FloatToCurr(static_cast<long double>(priceEur) / platform::kCurrencyScale * (1 - discount / 100));
}

std::int64_t OrdersModule::Stocked(std::int32_t partId) {
  TQXDataSet& stock = cat_.Table(kStock);
  std::int64_t total = 0;
  for (std::int64_t rec : RowsOf(stock, "PART_ID", "PART_ID", partId)) {
    stock.GotoRecordNo(rec);
    total += Int(stock, "AMOUNT");
  }
  return total;
}

// Stock less what open package lines hold.
std::int32_t OrdersModule::Available(std::int32_t partId) {
  if (auto known = available_.find(partId); known != available_.end()) return known->second;
  std::int64_t total = Stocked(partId);
  TQXDataSet& lines = cat_.Table(kLines);
  for (std::int64_t rec : RowsOf(lines, "PART_ID", "PART_ID", partId)) {
    lines.GotoRecordNo(rec);
    if (Int(lines, "OFFER_ID") == 0) total -= Int(lines, "NUMB");
  }
  const auto available = static_cast<std::int32_t>(std::max<std::int64_t>(total, 0));
  available_[partId] = available;
  return available;
}

double OrdersModule::ExpectedDate(std::int32_t partId) {
  TQXDataSet& expect = cat_.Table(kExpect);
  double date = 0;
  for (std::int64_t rec : RowsOf(expect, "PART_ID", "PART_ID", partId)) {
    expect.GotoRecordNo(rec);
    const double d = Stamp(expect, "DATE");
    if (date == 0 || d < date) date = d;
  }
  return date;
}

bool OrdersModule::OwnKit(std::int64_t customer, std::int32_t kitId) {
  TQXDataSet& kits = cat_.Table(kKits);
  return kitId > 0 && Find(kits, "ID", kitId) && Int(kits, "CLI_ID") == customer;
}

// A row of out from the current part row of KPARTS for the given columns
// (names as the client's fields); refId stands in for REF_ID when not 0.
void OrdersModule::PartRow(Sheet& out, const Columns& cols, std::int32_t refId, double markup) {
  TQXDataSet& parts = cat_.Table(kParts);
  const std::int32_t id = static_cast<std::int32_t>(Int(parts, "ID"));
  auto is = [](const char* a, const char* b) { return std::strcmp(a, b) == 0; };
  out.Row();
  for (const Column& c : cols) {
    const char* n = c.Name;
    if (is(n, "ID")) out.Int(id);
    else if (is(n, "MAN_ID") || is(n, "GRP_ID") || is(n, "MOD_ID") || is(n, "Q_CAT") || is(n, "SIGN"))
      out.Int(Int(parts, n));
    else if (is(n, "REF_ID")) out.Int(refId ? refId : Int(parts, "REF_ID"));
    else if (is(n, "INDEKS") || is(n, "NAZWA")) out.Text(Text(parts, n));
    else if (is(n, "MAN_NAME")) out.Text(NameOf(kMakers, Int(parts, "MAN_ID")));
    else if (is(n, "GRP_NAME")) out.Text(NameOf(kGroups, Int(parts, "GRP_ID")));
    else if (is(n, "MOD_NAME")) out.Text(NameOf(kModels, Int(parts, "MOD_ID")));
    else if (is(n, "AMOUNT")) out.Int(Available(id));
    else if (is(n, "PRICE_EUR")) out.Int(Money(parts, "PRICE_EUR"));
    // The customer's percentage is a markup, and the client takes SUB_PRC
    // as a discount off PRICE_EUR: the markup travels as a negative
    // discount, so the price the client shows is the one a reserved line
    // is charged.
    else if (is(n, "SUB_PRC")) out.Real(-markup);
    // "Филиалы": the stores' and branches' stock that the card's button
    // beside it lists, so the two agree; AMOUNT is what of it is left to
    // reserve.
    else if (is(n, "AMT")) out.Int(Stocked(id));
    else if (is(n, "EXP_DATE")) out.Real(ExpectedDate(id));
    else if (is(n, "INV_PRICE")) {
      std::uint8_t flag = 0;
      parts.GetFieldBoolean("INV_PRICE", flag, -1);
      out.Int(flag != 0);
    }
    else if (is(n, "MAN_TEXT")) out.Text(Ansi1251("Производитель: ") + NameOf(kMakers, Int(parts, "MAN_ID")));
    else if (is(n, "POS_TEXT")) out.Text(Text(parts, "NAZWA"));
    else out.Skip();
  }
}

// ---- requests ----------------------------------------------------------------------

void OrdersModule::GetRate(Request& r) {
  Sheet out = r.Out("Rate");
  TQXDataSet& rates = cat_.Table(kRates);
  rates.SetIndexName("ID");
  for (rates.First(); !rates.GetEof(); rates.Next())
    out.Add({TVariant(static_cast<long long>(Int(rates, "ID"))), TVariant(Text(rates, "NAME")),
             TVariant(Float(rates, "VALUE")), TVariant(static_cast<long long>(Int(rates, "INDEX")))});
}

void OrdersModule::GetCliInfo(Request& r) {
  Sheet out = r.Out("Comp");
  TQXDataSet& cust = cat_.Table(kCustomers);
  if (!Find(cust, "ID", r.Customer, qftInt64)) return;
  out.Add({TVariant(Ansi1251("Клиент: ") + Text(cust, "NAME") + "\r" + Ansi1251("Наценка, %: ") +
                    MarkupText(Float(cust, "MARKUP")) + "\r" + Ansi1251("Отсрочка платежа, дней: ") +
                    std::to_string(Int(cust, "PAY_DAYS")))});
}

void OrdersModule::BasketQuery(Request& r) {
  Sheet out = r.Out("Comp");
  if (!r.Input) return;
  const double markup = Markup(r.Customer);
  TQXDataSet& parts = cat_.Table(kParts);
  for (std::int32_t row = 0; row < r.Input->GetRowCount(); ++row) {
    const std::int64_t id = CellNumber(r.Input, row, 0, kInt32Min, kInt32Max);
    if (id <= 0 || !Find(parts, "ID", id)) continue;
    std::int64_t price = 0;
    MarkupPrice(Money(parts, "PRICE_EUR"), markup, price);
    out.Add({TVariant(static_cast<long long>(id)),
             TVariant(static_cast<long long>(Available(static_cast<std::int32_t>(id)))),
             TVariant(static_cast<long long>(price))});
  }
}

void OrdersModule::KitLines(Sheet& out, std::int32_t kitId) {
  TQXDataSet& lines = cat_.Table(kLines);
  TQXDataSet& parts = cat_.Table(kParts);
  TQXDataSet& makers = cat_.Table(kMakers);
  for (std::int64_t rec : RowsOf(lines, "KIT_ID", "KIT_ID", kitId)) {
    lines.GotoRecordNo(rec);
    const std::int64_t partId = Int(lines, "PART_ID");
    std::string indeks, maker;
    std::int64_t makerId = 0;
    if (Find(parts, "ID", partId)) {
      indeks = Text(parts, "INDEKS");
      makerId = Int(parts, "MAN_ID");
      if (Find(makers, "ID", makerId, qftSmallInt)) maker = Text(makers, "NAME");
    }
    out.Add({TVariant(static_cast<long long>(Int(lines, "OFFER_ID") ? 0 : partId)), TVariant(indeks),
             TVariant(static_cast<long long>(makerId)), TVariant(maker),
             TVariant(static_cast<long long>(Int(lines, "NUMB"))),
             TVariant(static_cast<long long>(Money(lines, "CLI_PRICE_UAH"))),
             TVariant(static_cast<long long>(Money(lines, "PRICE_UAH"))),
             TVariant(static_cast<long long>(Int(lines, "REC_NO"))),
             TVariant(static_cast<long long>(Int(lines, "ORD_NO")))});
  }
}

void OrdersModule::BasketSave(Request& r) {
  Sheet refusal = r.Out("Comp");
  Sheet statuses = r.Out("IDRefs");
  Sheet refer = r.Out("Refer");
  const std::int32_t kitId = r.Int32(0);
  // The date, the time and the two flags are read as what they stand for
  // before anything is looked up: a text or a value that is no number is refused
  // with its position, like any other value.
  const double date = r.Date(1), time = r.TimeOfDay(2);
  const bool stockLines = r.Bit(3), orderedLines = r.Bit(4);
  if (!OwnKit(r.Customer, kitId)) {
    refusal.Add({TVariant(Ansi1251("Пакет не найден"))});
    return;
  }
  // A package whose delivery is set takes no more lines, as it gives none
  // up: what it holds is what goes out.
  if (Int(cat_.Table(kKits), "QP_OUT") != 0) {
    refusal.Add({TVariant(Ansi1251("Уже невозможно добавление в пакет: доставка назначена"))});
    return;
  }
  struct Line {
    std::int32_t Id;
    std::int16_t Numb;
    std::int32_t OfferLo;
    double AddPrc;
  };
  // What names this request among the package's lines, so that the same
  // request sent again (a retry over a new connection, a client that was
  // stopped before it read the answer) is answered from what it made and
  // reserves nothing twice, while another request is always served: the
  // request identifier the client sends after the flags, or without one
  // every value at its full precision (text would round a time of day to
  // the second, and two reserves within one second are two reserves).
  const TVariant& requestId = r.Optional(5);
  platform::TGUID guid;
  if (!requestId.IsEmptyOrNull() && !(requestId.IsText() && platform::TryStringToGUID(requestId.ToString(), guid))) {
    refusal.Add({TVariant(Ansi1251("Неверный идентификатор запроса"))});
    return;
  }
  std::vector<Line> wanted;
  Digest digest;
  digest.Add(std::to_string(r.Customer));
  digest.Add(std::to_string(kitId));
  for (double x : {date, time}) digest.Add(ExactImage(x));
  for (bool flag : {stockLines, orderedLines}) digest.Add(flag ? "1" : "0");
  const Settings& limits = CurrentSettings();
  const std::int32_t rows = r.Input ? r.Input->GetRowCount() : 0;
  if (rows > limits.MaxLinesPerRequest)
    throw Refusal(Ansi1251("Слишком много строк в одном запросе: ") + std::to_string(rows) + Ansi1251(", допускается не более ") +
                  std::to_string(limits.MaxLinesPerRequest));
  // Every line is read and checked against its field before anything is
  // reserved: a value past its field is refused, never cut to it.
  for (std::int32_t row = 0; row < rows; ++row) {
    Line l{static_cast<std::int32_t>(CellNumber(r.Input, row, 0, kInt32Min, kInt32Max)),
           static_cast<std::int16_t>(CellNumber(r.Input, row, 2, INT16_MIN, kInt16Max)),
           static_cast<std::int32_t>(CellNumber(r.Input, row, 7, kInt32Min, kInt32Max)),
           CellReal(r.Input, row, 9, kMinPercent, kMaxPercent)};
    wanted.push_back(l);
    digest.Add(std::to_string(l.Id) + "/" + std::to_string(l.Numb) + "/" + std::to_string(l.OfferLo) + "/" +
               ExactImage(l.AddPrc));
  }
  // A GUID's text is 38 characters and a digest's 16: they never meet.
  const std::string saveKey = requestId.IsEmptyOrNull() ? digest.Hex() : platform::GUIDToString(guid);
  TQXDataSet& lines = cat_.Table(kLines);
  TQXDataSet& parts = cat_.Table(kParts);
  TQXDataSet& offers = cat_.Table(kOffers);
  // One walk over the package's lines gives the numbers of the next line
  // and the lines an earlier run of this very request made: a retry answers
  // from them and reserves nothing again.
  std::vector<std::pair<std::int64_t, std::int64_t>> made;  // part, offer
  std::int64_t recNo = 0, ordNo = 0, held = 0;
  lines.SetIndexName("KIT_ID");
  lines.FindNearest({{TVariant(kitId), qftLongInt}});
  for (; !lines.GetEof() && Int(lines, "KIT_ID") == kitId; lines.Next(), ++held) {
    recNo = std::max(recNo, Int(lines, "REC_NO"));
    ordNo = std::max(ordNo, Int(lines, "ORD_NO"));
    if (Text(lines, "SAVE_KEY") == saveKey) made.emplace_back(Int(lines, "PART_ID"), Int(lines, "OFFER_ID"));
  }
  const bool retry = !made.empty();
  // A reserve is dated by the client's clock, which follows the server's:
  // a date further away than a day or two is no reserve's (a request sent
  // again is answered from what it made, however long ago that was).
  if (!retry && std::abs(std::floor(date) - platform::Date()) > kReserveDateSlack) RefuseValue(1);
  // A request carried out already is answered whatever has changed since:
  // its lines are held, and the client must hear so.
  if (!retry && CurrentSettings().ReserveLocked) {
    refusal.Add({TVariant(Ansi1251("Резервирование временно недоступно"))});
    return;
  }
  if (!retry && held + static_cast<std::int64_t>(wanted.size()) > limits.MaxLinesPerPackage)
    throw Refusal(Ansi1251("В пакете может быть не более ") + std::to_string(limits.MaxLinesPerPackage) +
                  Ansi1251(" строк, в нём уже ") + std::to_string(held));
  const double rate = Rate(), markup = Markup(r.Customer);
  std::map<std::int32_t, std::int32_t> taken;  // part -> quantity this request took
  auto save = [&](std::vector<std::int64_t>& touched) {
    for (const Line& l : wanted) {
      std::int64_t offerId = 0, partId = l.Id, priceEur = 0;
      bool ok = false;
      std::int32_t available = 0;
      if (l.Id > 0) {
        if (Find(parts, "ID", l.Id)) {
          priceEur = Money(parts, "PRICE_EUR");
          available = std::min(Available(l.Id) - taken[l.Id], limits.MaxQuantityPerLine);
          ok = l.Numb > 0 && l.Numb <= available;
        }
      } else if (l.OfferLo != 0) {
        offers.SetIndexName("LO");
        if (offers.FindKey({{TVariant(l.OfferLo), qftLongInt}})) {
          offerId = Int(offers, "ID");
          partId = Int(offers, "PART_ID");
          priceEur = Money(offers, "PRICE_EUR");
          available = std::min<std::int32_t>(l.Numb, limits.MaxQuantityPerLine);
          ok = l.Numb > 0 && l.Numb <= available;
        }
      }
      // The client finds the basket line of an answer row by the line's
      // (ID, offer id): a row answers with the offer's whole id when the
      // offer is found, else with the id as the line sent it, so that a
      // refused line is still named and stays in the basket.
      const std::int64_t answerOffer = offerId ? offerId : l.OfferLo;
      if (retry) {
        const bool was = std::find(made.begin(), made.end(), std::make_pair(partId, offerId)) != made.end();
        statuses.Add({TVariant(l.Id), TVariant(was ? 1 : 0), TVariant(static_cast<long long>(was ? l.Numb : available)),
                      TVariant(static_cast<long long>(answerOffer))});
        continue;
      }
      statuses.Add({TVariant(l.Id), TVariant(ok ? 1 : 0), TVariant(static_cast<long long>(ok ? l.Numb : available)),
                    TVariant(static_cast<long long>(answerOffer))});
      if (!ok) continue;
      if (l.Id > 0) taken[l.Id] += l.Numb;
      const double uah = static_cast<double>(priceEur) * rate;
      touched.push_back(partId);
      lines.Append();
      lines.SetFieldInteger("KIT_ID", -1, kitId);
      lines.SetFieldInteger("REC_NO", -1, ++recNo);
      lines.SetFieldInteger("PART_ID", -1, partId);
      lines.SetFieldInteger("NUMB", -1, l.Numb);
      lines.SetFieldInteger("OFFER_ID", -1, offerId);
      lines.SetFieldCurrency("PRICE_UAH", -1, std::llround(uah));
      // The customer is charged the price the server lists: the surcharge a
      // line carries is the client's copy of the offer's (none today), never
      // a figure the client may choose.
      lines.SetFieldCurrency("CLI_PRICE_UAH", -1, std::llround(uah * (1.0 + markup / 100.0)));
      lines.SetFieldInteger("ORD_NO", -1, offerId ? ++ordNo : 0);
      if (offerId) lines.SetFieldDateTime("ORD_DATE", -1, platform::Date());
      lines.SetFieldString("SAVE_KEY", saveKey, -1);
      lines.Post();
    }
  };
  if (retry) {
    std::vector<std::int64_t> none;
    save(none);
  } else {
    ChangeLines(save);
  }
  KitLines(refer, kitId);
}


void OrdersModule::KitList(Sheet& out, std::int64_t customer) {
  TQXDataSet& kits = cat_.Table(kKits);
  for (std::int64_t rec : RowsOf(kits, "CLI_ID", "CLI_ID", customer, qftInt64)) {
    kits.GotoRecordNo(rec);
    out.Add({TVariant(Text(kits, "CLI_COM")), TVariant(static_cast<long long>(Int(kits, "ID"))),
             TVariant(Stamp(kits, "K_DATE")), TVariant(static_cast<long long>(Int(kits, "K_NUMB"))),
             TVariant(static_cast<long long>(Int(kits, "ON_LINE"))),
             TVariant(static_cast<long long>(Int(kits, "QP_OUT"))), TVariant(Stamp(kits, "OE_DATE")),
             TVariant(Stamp(kits, "OE_TIME"))});
  }
}

std::int64_t OrdersModule::NextPackageId() {
  TQXDataSet& kits = cat_.Table(kKits);
  TQXDataSet& counters = cat_.Table(kCounters);
  // The counter, and above it whatever a package holds: a catalogue whose
  // counter is new (made before counters were kept) starts past every
  // package it holds, open or closed.
  counters.SetIndexName("NAME");
  const bool kept = counters.FindKey({{TVariant(kNextPackageCounter), qftLongString}});
  std::int64_t next = kept ? Int(counters, "VALUE") : 1;
  kits.SetIndexName("ID");
  if (!kits.GetEmpty()) {
    kits.Last();
    next = std::max(next, Int(kits, "ID") + 1);
  }
  if (!kept) {
    TQXDataSet& closed = cat_.Table(kClosedKits);
    closed.SetIndexName("");
    for (closed.First(); !closed.GetEof(); closed.Next()) next = std::max(next, Int(closed, "ID") + 1);
  }
  if (next > kInt32Max) Refuse("Запрос не выполнен: номера пакетов исчерпаны");
  // The counter moves on in a transaction of its own before the package is
  // made: a server killed between the two leaves a number unused, never one
  // given twice.
  InTransaction(counters, [&] {
    if (kept) {
      counters.Edit();
    } else {
      counters.Append();
      counters.SetFieldString("NAME", kNextPackageCounter, -1);
    }
    counters.SetFieldInteger("VALUE", -1, next + 1);
    counters.Post();
  });
  return next;
}

// Operation 0 lists the customer's packages, -1 opens a new one, 1 deletes
// one, 2 sets its comment. "Detail" (0,0) names the package to make
// current, (0,1) a refusal.
void OrdersModule::ActiveKits(Request& r) {
  Sheet list = r.Out("Kit");
  Sheet current = r.Out("Detail");
  const std::int32_t op = r.Int32(0);
  std::int32_t kitId = r.Int32(1);
  // The comment is read with the others, before anything is written.
  const std::string comment = op == 2 ? r.Text(2) : std::string();
  TQXDataSet& kits = cat_.Table(kKits);
  std::string error;
  const std::int32_t maxPackages = CurrentSettings().MaxPackages;
  const std::size_t packages = op == -1 ? RowsOf(kits, "CLI_ID", "CLI_ID", r.Customer, qftInt64).size() : 0;
  if (op == -1 && packages >= static_cast<std::size_t>(maxPackages)) {
    error = Ansi1251("Открыто пакетов: ") + std::to_string(packages) + Ansi1251(", допускается не более ") +
            std::to_string(maxPackages);
  } else if (op == -1) {
    const std::int64_t next = NextPackageId();
    const std::int64_t number = static_cast<std::int64_t>(packages) + 1;
    InTransaction(kits, [&] {
      kits.Append();
      kits.SetFieldInteger("ID", -1, next);
      kits.SetFieldInteger("CLI_ID", -1, r.Customer);
      kits.SetFieldInteger("K_NUMB", -1, number);
      kits.SetFieldDateTime("K_DATE", -1, platform::Date());
      kits.SetFieldInteger("ON_LINE", -1, 1);
      kits.SetFieldInteger("QP_OUT", -1, 0);
      kits.Post();
    });
    kitId = static_cast<std::int32_t>(next);
  } else if (op == 1 || op == 2) {
    if (!OwnKit(r.Customer, kitId)) {
      error = Ansi1251("Пакет не найден");
    } else if (op == 1 && Int(kits, "QP_OUT") != 0) {
      error = Ansi1251("Нельзя удалить пакет: доставка уже назначена");
    } else if (op == 1) {
      // The lines go first: a server stopped between the two leaves an
      // empty package, never lines that hold stock for no package.
      TQXDataSet& lines = cat_.Table(kLines);
      const std::vector<std::int64_t> recs = RowsOf(lines, "KIT_ID", "KIT_ID", kitId);
      if (!recs.empty()) {
        ChangeLines([&](std::vector<std::int64_t>& touched) {
          for (std::int64_t rec : recs) {
            lines.GotoRecordNo(rec);
            touched.push_back(Int(lines, "PART_ID"));
            lines.Delete();
          }
        });
      }
      Find(kits, "ID", kitId);
      InTransaction(kits, [&] { kits.Delete(); });
      kitId = 0;
    } else {
      CheckCommentLength(comment, orders::kKitCommentLength);
      InTransaction(kits, [&] {
        kits.Edit();
        kits.SetFieldString("CLI_COM", comment, -1);
        kits.Post();
      });
    }
  } else if (op != 0) {
    error = Ansi1251("Неизвестная операция");
  }
  KitList(list, r.Customer);
  if (!OwnKit(r.Customer, kitId)) kitId = 0;
  current.Add({TVariant(kitId), TVariant(error)});
}

// Operation 0 lists the package's lines, 1 removes the lines whose REC_NO
// stand in column 1 of the input sheet. "Kit" (0,0) names the line to
// make current, (0,1) a refusal.
void OrdersModule::ActiveDetail(Request& r) {
  Sheet detail = r.Out("Detail");
  Sheet current = r.Out("Kit");
  const std::int32_t op = r.Int32(0);
  const std::int32_t kitId = r.Int32(1);
  std::int32_t show = r.Int32(2);
  if (!OwnKit(r.Customer, kitId)) {
    current.Add({TVariant(0), TVariant(Ansi1251("Пакет не найден"))});
    return;
  }
  std::string error;
  TQXDataSet& kits = cat_.Table(kKits);
  if (op == 1 && Int(kits, "QP_OUT") != 0) {
    error = Ansi1251("Уже невозможно удаление из пакета: доставка назначена");
  } else if (op == 1 && r.Input) {
    std::vector<std::int64_t> remove;
    for (std::int32_t row = 0; row < r.Input->GetRowCount(); ++row)
      if (const std::int64_t recNo = CellNumber(r.Input, row, 1, kInt32Min, kInt32Max)) remove.push_back(recNo);
    TQXDataSet& lines = cat_.Table(kLines);
    std::vector<std::int64_t> recs;
    for (std::int64_t rec : RowsOf(lines, "KIT_ID", "KIT_ID", kitId)) {
      lines.GotoRecordNo(rec);
      if (std::find(remove.begin(), remove.end(), Int(lines, "REC_NO")) != remove.end()) recs.push_back(rec);
    }
    if (!recs.empty()) {
      ChangeLines([&](std::vector<std::int64_t>& touched) {
        for (std::int64_t rec : recs) {
          lines.GotoRecordNo(rec);
          touched.push_back(Int(lines, "PART_ID"));
          lines.Delete();
        }
      });
    }
  } else if (op != 0 && op != 1) {
    error = Ansi1251("Неизвестная операция");
  }
  KitLines(detail, kitId);
  // The line to show, when it still exists; else the first.
  bool found = false;
  TQXDataSet& lines = cat_.Table(kLines);
  lines.SetIndexName("KIT_ID");
  found = show > 0 && lines.FindKey({{TVariant(kitId), qftLongInt}, {TVariant(show), qftLongInt}});
  if (!found) show = 0;
  current.Add({TVariant(show), TVariant(error)});
}

void OrdersModule::KitDelivery(Request& r) {
  // Every value is checked before anything is written.
  const std::int32_t kitId = r.Int32(0);
  const std::int64_t routeId = r.Int64(1);
  const double date = r.Date(2);
  std::string time = r.Text(3), comment = r.Text(4);
  // The departure time is the text of a time of day, as the route list
  // gives it, or empty where the list gives the route no time (the
  // delivery dialog then sends no text): the route's own time stands.
  const bool ownTime = Trimmed(time).empty();
  double departs = 0;
  if (!ownTime && (!platform::TryStrToTime(Trimmed(time), departs) || departs < 0 || departs >= 1)) RefuseValue(3);
  TQXDataSet& routes = cat_.Table(kRoutes);
  if (!OwnKit(r.Customer, kitId) || !Find(routes, "ID", routeId, qftInt64)) {
    r.Common->GetCell(0, 11)->SetAsString(Ansi1251("Пакет или маршрут не найден"));
    return;
  }
  if (ownTime) departs = Stamp(routes, "TIME_OUT");
  TQXDataSet& kits = cat_.Table(kKits);
  Find(kits, "ID", kitId);
  if (time.size() > 8) time.resize(8);
  CheckCommentLength(comment);
  // Ordering for the package ends the settings' minutes before it
  // departs, at the departure time sent. A morning departure can end
  // ordering the evening before.
  const std::int64_t minutes = static_cast<std::int64_t>(std::floor(date)) * kMinutesPerDay +
                               std::llround((departs - std::floor(departs)) * kMinutesPerDay) -
                               CurrentSettings().MinutesBeforeDeparture;
  std::int64_t endDay = minutes / kMinutesPerDay, endMinute = minutes % kMinutesPerDay;
  if (endMinute < 0) {
    endMinute += kMinutesPerDay;
    --endDay;
  }
  // A delivery whose ordering has already ended is refused with the
  // delivery dialog's text: a day before today, or an order end passed
  // (also one the evening before a morning departure today). Accepted, it
  // would lock the package at once.
  if (static_cast<double>(minutes) < platform::Now() * kMinutesPerDay) Refuse(kOrderTimePassed);
  InTransaction(kits, [&] {
    kits.Edit();
    kits.SetFieldInteger("ROUTE_ID", -1, routeId);
    kits.SetFieldDateTime("DEP_DATE", -1, date);
    kits.SetFieldString("DEP_TIME", time, -1);
    kits.SetFieldString("DCOMMENT", comment, -1);
    kits.SetFieldDateTime("OE_DATE", -1, static_cast<double>(endDay));
    kits.SetFieldDateTime("OE_TIME", -1,
                          platform::EncodeTime(static_cast<int>(endMinute / 60), static_cast<int>(endMinute % 60), 0, 0));
    kits.SetFieldInteger("QP_OUT", -1, 1);
    kits.Post();
  });
}

void OrdersModule::KitMeeting(Request& r) {
  // Every value is checked before anything is written.
  const std::int64_t routeId = r.Int64(0);
  const double date = r.Date(1);
  std::string comment = r.Text(2);
  // A meeting on a day gone by is refused as the meeting dialog refuses it.
  if (std::floor(date) < platform::Date()) Refuse(kBadMeetingDate);
  TQXDataSet& routes = cat_.Table(kRoutes);
  if (!Find(routes, "ID", routeId, qftInt64)) {
    r.Common->GetCell(0, 11)->SetAsString(Ansi1251("Маршрут не найден"));
    return;
  }
  CheckCommentLength(comment);
  TQXDataSet& meet = cat_.Table(kMeetings);
  InTransaction(meet, [&] {
    meet.Append();
    meet.SetFieldInteger("CLI_ID", -1, r.Customer);
    meet.SetFieldInteger("ROUTE_ID", -1, routeId);
    meet.SetFieldDateTime("DATE", -1, date);
    meet.SetFieldString("COMMENT", comment, -1);
    meet.Post();
  });
}

std::vector<PartFields> OrdersModule::PartsById(const std::vector<std::int32_t>& ids) {
  TQXDataSet& parts = cat_.Table(kParts);
  PartReader reader(parts);
  std::vector<PartFields> found;
  found.reserve(ids.size());
  parts.SetIndexName("ID");
  for (std::int32_t id : ids)
    if (parts.FindKey({{TVariant(id), qftLongInt}})) found.push_back(reader.Read());
  return found;
}

// "Comp" with the given parts (in the given order), "Refer" with the
// analogues of each part's group, "IDRefs" with the same analogues linked
// to the part by its ID. An analogue group's members are found along the
// (REF_ID, ID) tag once and kept.
void OrdersModule::SearchAnswer(Request& r, const std::vector<PartFields>& hits) {
  BoundSearchRows();
  std::vector<SearchRow> rows;
  rows.reserve(hits.size());
  for (const PartFields& hit : hits)
    rows.push_back({hit, {}, &NameOf(kMakers, hit.ManId), &NameOf(kGroups, hit.GrpId), &NameOf(kModels, hit.ModId)});
  std::vector<SearchRow*> pointers;
  pointers.reserve(rows.size());
  for (SearchRow& row : rows) pointers.push_back(&row);
  std::optional<SearchReads> reads;
  SearchPage(r, reads, pointers);
}

void OrdersModule::BoundSearchRows() {
  if (searchRows_.size() <= kSearchRowsKept) return;
  searchRows_.clear();
  rowAt_.clear();
  analogueGroups_.clear();
}

OrdersModule::SearchRow& OrdersModule::SearchRowAt(std::optional<SearchReads>& reads, std::int64_t recNo) {
  const auto at = static_cast<std::size_t>(recNo);
  if (at < rowAt_.size() && rowAt_[at]) return *rowAt_[at];
  TQXDataSet& parts = cat_.Table(kParts);
  if (!reads) reads.emplace(parts);
  parts.GotoRecordNo(recNo);
  SearchRow row{reads->Reader.Read(), {}};
  parts.GetFieldString("", row.SKey, reads->SKey);
  row.Maker = &NameOf(kMakers, row.Fields.ManId);
  row.Group = &NameOf(kGroups, row.Fields.GrpId);
  row.Model = &NameOf(kModels, row.Fields.ModId);
  if (at >= rowAt_.size()) rowAt_.resize(at + 1);
  rowAt_[at] = &searchRows_.emplace_back(std::move(row));
  return *rowAt_[at];
}

const std::vector<OrdersModule::SearchRow*>& OrdersModule::AnalogueGroup(std::optional<SearchReads>& reads,
                                                                          const SearchRow& row) {
  if (row.Analogues) return *row.Analogues;
  const std::int64_t refId = row.Fields.RefId;
  if (auto kept = analogueGroups_.find(refId); kept != analogueGroups_.end()) return kept->second;
  std::vector<SearchRow*> members;
  TQXTagWalk walk(cat_.Table(kParts), "REF_ID");
  for (bool on = walk.Seek({{TVariant(static_cast<long long>(refId)), qftLongInt}}); on; on = walk.Next()) {
    SearchRow& member = SearchRowAt(reads, walk.RecNo());
    if (member.Fields.RefId != refId) break;
    members.push_back(&member);
  }
  const auto& group = analogueGroups_.emplace(refId, std::move(members)).first->second;
  for (SearchRow* member : group) member->Analogues = &group;  // found straight away from now on
  return group;
}

void OrdersModule::SearchPage(Request& r, std::optional<SearchReads>& reads, const std::vector<SearchRow*>& hits) {
  Sheet comp = r.Out("Comp");
  Sheet refer = r.Out("Refer");
  Sheet idRefs = r.Out("IDRefs");
  // A row's cells are written once and put again on every later page.
  auto compRow = [&](SearchRow& row) {
    if (comp.Row(); row.Comp.Count) {
      comp.Put(row.Comp);
      return;
    }
    const PartFields& p = row.Fields;
    const Sheet::Mark start = comp.Here();
    comp.Int(p.Id)
        .Int(p.ManId)
        .Text(*row.Maker)
        .Text(p.Indeks)
        .Int(p.GrpId)
        .Text(*row.Group)
        .Int(p.ModId)
        .Text(*row.Model)
        .Text(p.Nazwa)
        .Int(p.QCat)
        .Int(p.RefId)
        .Int(p.Sign);
    row.Comp = comp.Since(start);
  };
  auto referRow = [&](SearchRow& row) {
    if (refer.Row(); row.Refer.Count) {
      refer.Put(row.Refer);
      return;
    }
    const PartFields& a = row.Fields;
    const Sheet::Mark start = refer.Here();
    refer.Int(a.Id).Int(a.ManId).Text(*row.Maker).Text(a.Indeks).Int(a.QCat).Int(a.RefId).Text(a.Nazwa).Int(a.Sign);
    row.Refer = refer.Since(start);
  };
  auto idRefsRow = [&](SearchRow& row, std::int64_t hitId) {
    if (idRefs.Row(); row.IDRefsHead.Count) {
      idRefs.Put(row.IDRefsHead).Int(hitId).Put(row.IDRefsTail);
      return;
    }
    const PartFields& a = row.Fields;
    Sheet::Mark start = idRefs.Here();
    idRefs.Int(a.Id).Int(a.ManId).Text(*row.Maker).Text(a.Indeks).Int(a.QCat);
    row.IDRefsHead = idRefs.Since(start);
    idRefs.Int(hitId);
    start = idRefs.Here();
    idRefs.Int(a.Sign);
    row.IDRefsTail = idRefs.Since(start);
  };
  std::vector<std::int64_t> listed;  // groups whose analogues "Refer" holds
  for (SearchRow* row : hits) {
    const PartFields& hit = row->Fields;
    compRow(*row);
    const bool first = std::find(listed.begin(), listed.end(), hit.RefId) == listed.end();
    for (SearchRow* member : AnalogueGroup(reads, *row)) {
      if (member->Fields.Id == hit.Id) continue;
      if (first) referRow(*member);
      idRefsRow(*member, hit.Id);
    }
    if (first) listed.push_back(hit.RefId);
  }
}

// The first page of the parts whose number's search key starts with the
// searched one, in (key, ID) order along the tag.
void OrdersModule::FindPos(Request& r) {
  const std::int32_t page = std::clamp(r.Int32(0), 0, 1000);
  const std::string key = SearchKey(r.Text(1));
  BoundSearchRows();
  std::optional<SearchReads> reads;
  std::vector<SearchRow*> hits;
  if (!key.empty() && page > 0) {
    TQXTagWalk walk(cat_.Table(kParts), "SKEY");
    for (bool on = walk.Seek({{TVariant(key), qftLongString}}); on && static_cast<std::int32_t>(hits.size()) < page;
         on = walk.Next()) {
      SearchRow& row = SearchRowAt(reads, walk.RecNo());
      if (!HasPrefix(row.SKey, key)) break;
      hits.push_back(&row);
    }
  }
  SearchPage(r, reads, hits);
}

// The page after (forward) or before the boundary part along (key, ID);
// a previous page comes nearest-first, as the client loads it last to
// first. No rows: no more pages that way.
void OrdersModule::FindPosBlock(Request& r) {
  const std::int32_t page = std::clamp(r.Int32(0), 0, 1000);
  const std::string key = SearchKey(r.Text(1));
  const bool forward = r.Flag(2);
  const std::int32_t boundary = r.Int32(3);
  BoundSearchRows();
  std::optional<SearchReads> reads;
  std::vector<SearchRow*> hits;
  TQXDataSet& parts = cat_.Table(kParts);
  if (!key.empty() && page > 0) {
    TQXTagWalk byId(parts, "ID");
    const SearchRow* from = nullptr;
    if (byId.Seek({{TVariant(boundary), qftLongInt}})) {
      from = &SearchRowAt(reads, byId.RecNo());
      if (from->Fields.Id != boundary) from = nullptr;
    }
    TQXTagWalk walk(parts, "SKEY");
    if (from && walk.Seek({{TVariant(from->SKey), qftLongString}, {TVariant(boundary), qftLongInt}})) {
      while (static_cast<std::int32_t>(hits.size()) < page && (forward ? walk.Next() : walk.Prior())) {
        SearchRow& row = SearchRowAt(reads, walk.RecNo());
        if (!HasPrefix(row.SKey, key)) break;
        hits.push_back(&row);
      }
    }
  }
  SearchPage(r, reads, hits);
}

// Every part of the analogue groups of the parts whose key is the searched
// one.
void OrdersModule::FindAnalogPos(Request& r) {
  const std::string key = SearchKey(r.Text(0));
  std::vector<std::int64_t> groups;
  TQXDataSet& parts = cat_.Table(kParts);
  if (!key.empty()) {
    parts.SetIndexName("SKEY");
    parts.FindNearest({{TVariant(key), qftLongString}});
    while (!parts.GetEof() && Text(parts, "SKEY") == key) {
      const std::int64_t g = Int(parts, "REF_ID");
      if (std::find(groups.begin(), groups.end(), g) == groups.end()) groups.push_back(g);
      parts.Next();
    }
  }
  std::vector<std::int32_t> found;
  for (std::int64_t g : groups) {
    for (std::int64_t rec : RowsOf(parts, "REF_ID", "REF_ID", g)) {
      parts.GotoRecordNo(rec);
      found.push_back(static_cast<std::int32_t>(Int(parts, "ID")));
    }
  }
  SearchAnswer(r, PartsById(found));
}

void OrdersModule::FindPosition(Request& r) {
  const std::int32_t id = r.Int32(0);
  SearchAnswer(r, PartsById(id > 0 ? std::vector<std::int32_t>{id} : std::vector<std::int32_t>{}));
}

void OrdersModule::PosPriceAmount(Request& r) {
  Sheet comp = r.Out("Comp");
  Sheet addRefer = r.Out("AddRefer");
  Sheet addIDRefs = r.Out("AddIDRefs");
  const std::int32_t current = r.Int32(0), selected = r.Int32(1);
  TQXDataSet& parts = cat_.Table(kParts);
  const double markup = Markup(r.Customer);
  if (selected <= 0 || !Find(parts, "ID", selected)) return;
  // "Comp" is written into the client's current parts row: that part's own
  // figures, whichever analogue was asked about (theirs come with the
  // analogue rows below).
  if (Find(parts, "ID", current)) PartRow(comp, kPriceCols, 0, markup);
  Find(parts, "ID", selected);
  const std::int64_t group = Int(parts, "REF_ID");
  for (std::int64_t rec : RowsOf(parts, "REF_ID", "REF_ID", group)) {
    parts.GotoRecordNo(rec);
    if (Int(parts, "ID") == current) continue;
    PartRow(addRefer, kAddReferCols, 0, markup);
    parts.GotoRecordNo(rec);
    PartRow(addIDRefs, kAddIDRefCols, current, markup);
  }
}

void OrdersModule::PosInfo(Request& r) {
  Sheet comp = r.Out("Comp");
  TQXDataSet& parts = cat_.Table(kParts);
  if (!Find(parts, "ID", r.Int32(0))) return;
  PartRow(comp, kPosInfoCols, 0, Markup(r.Customer));
}

void OrdersModule::DiscAmount(Request& r) {
  Sheet comp = r.Out("Comp");
  TQXDataSet& parts = cat_.Table(kParts);
  if (!Find(parts, "ID", r.Int32(0))) return;
  std::int64_t price = 0;
  MarkupPrice(Money(parts, "PRICE_EUR"), Markup(r.Customer), price);
  TQXDataSet& disc = cat_.Table(kDiscounts);
  disc.SetIndexName("");
  for (disc.First(); !disc.GetEof(); disc.Next()) {
    const double percent = Float(disc, "DISCOUNT");
    comp.Add({TVariant(static_cast<long long>(Int(disc, "AMOUNT"))), TVariant(percent),
              TVariant(static_cast<long long>(std::llround(static_cast<double>(price) * (1.0 - percent / 100.0))))});
  }
}

void OrdersModule::PresData(Request& r) {
  Sheet comp = r.Out("Comp");
  TQXDataSet& stock = cat_.Table(kStock);
  for (std::int64_t rec : RowsOf(stock, "PART_ID", "PART_ID", r.Int32(0))) {
    stock.GotoRecordNo(rec);
    comp.Add({TVariant(static_cast<long long>(Int(stock, "AMOUNT"))), TVariant(Text(stock, "CITY")),
              TVariant(Text(stock, "STORE"))});
  }
}

void OrdersModule::ExpectData(Request& r) {
  Sheet comp = r.Out("Comp");
  TQXDataSet& parts = cat_.Table(kParts);
  TQXDataSet& makers = cat_.Table(kMakers);
  const std::int32_t partId = r.Int32(0);
  if (!Find(parts, "ID", partId)) return;
  const std::string indeks = Text(parts, "INDEKS");
  const std::string maker = Find(makers, "ID", Int(parts, "MAN_ID"), qftSmallInt) ? Text(makers, "NAME") : "";
  TQXDataSet& expect = cat_.Table(kExpect);
  for (std::int64_t rec : RowsOf(expect, "PART_ID", "PART_ID", partId)) {
    expect.GotoRecordNo(rec);
    comp.Add({TVariant(maker), TVariant(indeks), TVariant(static_cast<long long>(Int(expect, "AMOUNT"))),
              TVariant(Stamp(expect, "DATE"))});
  }
}

void OrdersModule::ClosedKits(Request& r) {
  Sheet kit = r.Out("Kit");
  TQXDataSet& closed = cat_.Table(kClosedKits);
  for (std::int64_t rec : RowsOf(closed, "CLI_ID", "CLI_ID", r.Customer, qftInt64)) {
    closed.GotoRecordNo(rec);
    kit.Add({TVariant(Stamp(closed, "C_DATE")), TVariant(Text(closed, "CLI_COM")), TVariant(Float(closed, "CUR_COURSE")),
             TVariant(static_cast<long long>(Int(closed, "ID"))), TVariant(Stamp(closed, "K_DATE")),
             TVariant(static_cast<long long>(Int(closed, "K_NUMB"))),
             TVariant(static_cast<long long>(Money(closed, "SUMM_DM"))), TVariant(Text(closed, "DISP_COM"))});
  }
}

void OrdersModule::ClosedDetails(Request& r) {
  Sheet detail = r.Out("Detail");
  const std::int64_t kitId = r.Int32(0);
  TQXDataSet& closed = cat_.Table(kClosedKits);
  bool own = false;
  for (std::int64_t rec : RowsOf(closed, "CLI_ID", "CLI_ID", r.Customer, qftInt64)) {
    closed.GotoRecordNo(rec);
    own = own || Int(closed, "ID") == kitId;
  }
  if (!own) return;
  TQXDataSet& lines = cat_.Table(kClosedLines);
  for (std::int64_t rec : RowsOf(lines, "KIT_ID", "KIT_ID", kitId)) {
    lines.GotoRecordNo(rec);
    const std::int64_t partId = Int(lines, "PART_ID");
    const PartLabel part = LabelOf(partId);
    detail.Add({TVariant(static_cast<long long>(partId)), TVariant(part.Number), TVariant(part.Maker),
                TVariant(static_cast<long long>(Int(lines, "NUMB"))),
                TVariant(static_cast<long long>(Int(lines, "ORD_NO"))), TVariant(Float(lines, "PERCENT")),
                TVariant(static_cast<long long>(Money(lines, "PRICE_DM"))),
                TVariant(static_cast<long long>(Money(lines, "PRICE_GRN"))), TVariant(part.Description)});
  }
}

// The order book: every line of the customer's closed packages that was
// ordered from a supplier (an order number), with its package's date.
void OrdersModule::ObDetails(Request& r) {
  Sheet detail = r.Out("Detail");
  TQXDataSet& closed = cat_.Table(kClosedKits);
  TQXDataSet& lines = cat_.Table(kClosedLines);
  for (std::int64_t kitRec : RowsOf(closed, "CLI_ID", "CLI_ID", r.Customer, qftInt64)) {
    closed.GotoRecordNo(kitRec);
    const TVariant kitDate(Stamp(closed, "K_DATE"));
    for (std::int64_t rec : RowsOf(lines, "KIT_ID", "KIT_ID", Int(closed, "ID"))) {
      lines.GotoRecordNo(rec);
      if (Int(lines, "ORD_NO") == 0) continue;
      const std::int64_t partId = Int(lines, "PART_ID");
      const PartLabel part = LabelOf(partId);
      detail.Add({TVariant(static_cast<long long>(partId)), TVariant(part.Number), kitDate, TVariant(part.Maker),
                  TVariant(static_cast<long long>(Int(lines, "NUMB"))),
                  TVariant(static_cast<long long>(Int(lines, "ORD_NO"))),
                  TVariant(static_cast<long long>(Money(lines, "PRICE_DM"))),
                  TVariant(static_cast<long long>(Money(lines, "PRICE_GRN"))), TVariant(part.Description)});
    }
  }
}

void OrdersModule::ClientRoutes(Request& r) {
  Sheet kit = r.Out("Kit");
  TQXDataSet& routes = cat_.Table(kRoutes);
  routes.SetIndexName("ID");
  for (routes.First(); !routes.GetEof(); routes.Next())
    kit.Add({TVariant(Text(routes, "END_POINTS")), TVariant(static_cast<long long>(Int(routes, "ID"))),
             TVariant(Text(routes, "PERIODS")), TVariant(Stamp(routes, "TIME_IO")), TVariant(Stamp(routes, "TIME_OUT")),
             TVariant(Text(routes, "TRANS_NO")), TVariant(Text(routes, "TRANSPORT"))});
}

void OrdersModule::NewArrData(Request& r) {
  Sheet comp = r.Out("Comp");
  TQXDataSet& news = cat_.Table(kNews);
  news.SetIndexName("");
  for (news.First(); !news.GetEof(); news.Next())
    comp.Add({TVariant(Stamp(news, "DATE")), TVariant(Text(news, "MAN_NAME")), TVariant(Text(news, "COMMENT"))});
}


const std::string& OrdersModule::NameOf(const char* table, std::int64_t id) {
  auto& names = names_[table];
  if (names.empty()) {
    TQXDataSet& ds = cat_.Table(table);
    ds.SetIndexName("");
    for (ds.First(); !ds.GetEof(); ds.Next()) names[Int(ds, "ID")] = Text(ds, "NAME");
    names[0];  // read once even when the table is empty
  }
  return names[id];
}

OrdersModule::PartLabel OrdersModule::LabelOf(std::int64_t partId) {
  TQXDataSet& parts = cat_.Table(kParts);
  if (!Find(parts, "ID", partId)) return {};
  return {Text(parts, "INDEKS"), NameOf(kMakers, Int(parts, "MAN_ID")), Text(parts, "NAZWA")};
}

// Parts whose description starts with the text (letter case aside), paged
// along the (description, ID) tag as the number search is.
void OrdersModule::DescPage(Request& r, const std::string& text, std::int32_t page, bool forward,
                            std::int32_t boundary) {
  Sheet desc = r.Out("Desc");
  const std::string wanted = platform::AnsiUpperCase(Trimmed(text));
  page = std::clamp(page, 0, 1000);
  if (wanted.empty() || page == 0) return;
  TQXDataSet& parts = cat_.Table(kParts);
  auto matches = [&] { return HasPrefix(platform::AnsiUpperCase(Text(parts, "NAZWA")), wanted); };
  std::vector<std::int32_t> found;
  if (boundary == 0) {
    parts.SetIndexName("NAZWA");
    parts.FindNearest({{TVariant(wanted), qftLongString}});
    while (!parts.GetEof() && static_cast<std::int32_t>(found.size()) < page && matches()) {
      found.push_back(static_cast<std::int32_t>(Int(parts, "ID")));
      parts.Next();
    }
  } else {
    PageBeside(parts, "NAZWA", boundary, forward, page, matches,
               [&] { found.push_back(static_cast<std::int32_t>(Int(parts, "ID"))); });
    if (!forward) std::reverse(found.begin(), found.end());
  }
  for (std::int32_t id : found) {
    Find(parts, "ID", id);
    desc.Add({TVariant(id), TVariant(NameOf(kMakers, Int(parts, "MAN_ID"))), TVariant(Text(parts, "NAZWA")),
              TVariant(Text(parts, "INDEKS"))});
  }
}

void OrdersModule::FindDesc(Request& r) { DescPage(r, r.Text(0), r.Int32(1), true, 0); }

void OrdersModule::FindDescBlock(Request& r) {
  DescPage(r, r.Text(0), r.Int32(1), r.Flag(2), r.Int32(3));
}

void OrdersModule::MeetingHistory(Request& r) {
  Sheet comp = r.Out("Comp");
  TQXDataSet& meet = cat_.Table(kMeetings);
  TQXDataSet& routes = cat_.Table(kRoutes);
  const double rate = Rate();
  for (std::int64_t rec : RowsOf(meet, "CLI_ID", "CLI_ID", r.Customer, qftInt64)) {
    meet.GotoRecordNo(rec);
    std::string destination;
    double out = 0;
    if (Find(routes, "ID", Int(meet, "ROUTE_ID"), qftInt64)) {
      destination = Text(routes, "END_POINTS");
      out = Stamp(routes, "TIME_OUT");
    }
    comp.Add({TVariant(""), TVariant(Text(meet, "COMMENT")), TVariant(destination), TVariant(out),
              TVariant(Stamp(meet, "DATE")), TVariant(rate), TVariant("0")});
  }
}

// The customer's ordered lines (from suppliers' offers) in open packages,
// with what the catalogue knows of each: the part's description, the
// offer's return days and the day it is expected (the day the line was
// ordered and the offer's delivery days). What it does not know is sent
// as no value, never as a 0 that the window would show as a fact: the
// expected day of a line kept without its order day or of an offer gone
// since, and the execution date of a package still open.
void OrdersModule::OrdersState(Request& r) {
  Sheet comp = r.Out("Comp");
  TQXDataSet& kits = cat_.Table(kKits);
  TQXDataSet& lines = cat_.Table(kLines);
  TQXDataSet& parts = cat_.Table(kParts);
  TQXDataSet& offers = cat_.Table(kOffers);
  for (std::int64_t kitRec : RowsOf(kits, "CLI_ID", "CLI_ID", r.Customer, qftInt64)) {
    kits.GotoRecordNo(kitRec);
    const std::int64_t kitId = Int(kits, "ID");
    const double date = Stamp(kits, "K_DATE");
    for (std::int64_t rec : RowsOf(lines, "KIT_ID", "KIT_ID", kitId)) {
      lines.GotoRecordNo(rec);
      const std::int64_t offer = Int(lines, "OFFER_ID");
      if (offer == 0) continue;
      const std::int64_t partId = Int(lines, "PART_ID");
      std::int64_t maker = 0;
      std::string number;
      TVariant description;
      if (Find(parts, "ID", partId)) {
        maker = Int(parts, "MAN_ID");
        number = Text(parts, "INDEKS");
        description = TVariant(Text(parts, "NAZWA"));
      }
      TVariant returnDays, expected;
      for (std::int64_t offerRec :
           RowsOf(offers, "LO", "LO", static_cast<std::int32_t>(static_cast<std::uint32_t>(offer)))) {
        offers.GotoRecordNo(offerRec);
        if (Int(offers, "ID") != offer) continue;
        // Offers stored before their return terms were take the two weeks
        // every offer had then, as the offer window shows them.
        returnDays = TVariant(static_cast<long long>(
            offers.IsEmptyField("RET_DAYS", -1) ? 14 : Int(offers, "RET_DAYS")));
        const double day = Stamp(lines, "ORD_DATE");
        if (day > 0)
          expected = TVariant(platform::FormatDateTime("dd.mm.yyyy", day + static_cast<double>(Int(offers, "DAYS"))));
        break;
      }
      // K_TIME: the package keeps its day only.
      comp.Add({TVariant(date), TVariant(), TVariant(static_cast<long long>(maker)), TVariant(NameOf(kMakers, maker)),
                TVariant(0), TVariant(static_cast<long long>(Int(lines, "NUMB"))), TVariant(static_cast<long long>(offer)),
                TVariant(number), TVariant(static_cast<long long>(Money(lines, "CLI_PRICE_UAH"))),
                // KES_ID as the offer gave it: an ordered line is no stock of ours.
                // IN_PRICE_GRN: the purchase price, as the package line and
                // the offer window name it (the price after the customer's
                // markup, not the list price before it).
                TVariant(0), description, TVariant(0),
                TVariant(static_cast<long long>(Money(lines, "CLI_PRICE_UAH"))), TVariant(Ansi1251("Заказано")), expected,
                TVariant(), returnDays});
    }
  }
}

// Parts that suppliers offer, by number (the whole key, or its start).
void OrdersModule::FindCRParts(Request& r) {
  Sheet comp = r.Out("Comp");
  const std::string& message = CurrentSettings().OfferSearchMessage;
  if (!message.empty()) r.Answer.ForceSheetByName("Temp")->GetCell(0, 0)->SetAsString(message);
  const std::string key = SearchKey(r.Text(0));
  const bool exact = r.Flag(1);
  if (key.empty()) return;
  TQXDataSet& parts = cat_.Table(kParts);
  TQXDataSet& offers = cat_.Table(kOffers);
  std::vector<std::int32_t> found;
  parts.SetIndexName("SKEY");
  parts.FindNearest({{TVariant(key), qftLongString}});
  while (!parts.GetEof() && found.size() < 200) {
    const std::string k = Text(parts, "SKEY");
    if (exact ? k != key : !HasPrefix(k, key)) break;
    found.push_back(static_cast<std::int32_t>(Int(parts, "ID")));
    parts.Next();
  }
  for (std::int32_t id : found) {
    if (RowsOf(offers, "PART_ID", "PART_ID", id).empty() || !Find(parts, "ID", id)) continue;
    const std::int64_t maker = Int(parts, "MAN_ID");
    comp.Add({TVariant(static_cast<long long>(id)), TVariant(NameOf(kMakers, maker)), TVariant(Text(parts, "INDEKS")),
              TVariant(static_cast<long long>(Int(parts, "REF_ID"))), TVariant(Text(parts, "NAZWA")),
              TVariant(static_cast<long long>(maker))});
  }
}

// The offers for a part (ANALOG 0), then those for its analogues, the
// parts of its REF_ID group (ANALOG 2), each under its own number.
void OrdersModule::CRPartsDetail(Request& r) {
  Sheet comp = r.Out("Comp");
  const std::int64_t partId = r.Int32(0);
  TQXDataSet& parts = cat_.Table(kParts);
  if (!Find(parts, "ID", partId)) return;
  std::vector<std::int64_t> listed = {partId};
  const std::int64_t ref = Int(parts, "REF_ID");
  for (std::int64_t rec : RowsOf(parts, "REF_ID", "REF_ID", ref)) {
    parts.GotoRecordNo(rec);
    if (Int(parts, "ID") != partId) listed.push_back(Int(parts, "ID"));
  }
  const double markup = Markup(r.Customer);
  TQXDataSet& offers = cat_.Table(kOffers);
  const double today = std::floor(platform::Now());
  for (std::int64_t id : listed) {
    if (!Find(parts, "ID", id)) continue;
    const std::int64_t maker = Int(parts, "MAN_ID");
    const std::string number = Text(parts, "INDEKS"), desc = Text(parts, "NAZWA");
    const std::int64_t qcat = Int(parts, "Q_CAT"), sign = Int(parts, "SIGN");
    const std::int64_t analog = id == partId ? 0 : 2;
    for (std::int64_t rec : RowsOf(offers, "PART_ID", "PART_ID", id)) {
      offers.GotoRecordNo(rec);
      const std::int64_t in = Money(offers, "PRICE_EUR");
      std::int64_t price = 0;
      MarkupPrice(in, markup, price);
      const std::int64_t days = Int(offers, "DAYS");
      // Offers stored before their return terms were take the two weeks
      // every offer had then.
      const std::int64_t returnDays = offers.IsEmptyField("RET_DAYS", -1) ? 14 : Int(offers, "RET_DAYS");
      comp.Add({TVariant(today), TVariant(desc), TVariant(today + static_cast<double>(days)),
                TVariant(static_cast<long long>(Int(offers, "ID"))), TVariant(static_cast<long long>(in)),
                TVariant(static_cast<long long>(maker)), TVariant(NameOf(kMakers, maker)), TVariant(false),
                TVariant(number), TVariant(""), TVariant(static_cast<long long>(price)),
                TVariant(static_cast<long long>(qcat)), TVariant(static_cast<long long>(returnDays)),
                TVariant(static_cast<long long>(sign)),
                // PRICE_EUR already holds the customer's price: no discount on it.
                TVariant(0.0), TVariant(static_cast<long long>(days)),
                TVariant(static_cast<long long>(std::max<std::int64_t>(Int(offers, "SUP_ID"), 1))),
                TVariant(Text(offers, "SUP_NAME")),
                // KES_ID: a supplier's offer is no stock of ours (0), so the
                // client orders it as a line of its own, under the offer's id.
                TVariant(0), TVariant(static_cast<long long>(analog)), TVariant(0.0),
                TVariant(static_cast<long long>(maker))});
    }
  }
}

// Rows of parts by ID: first, first + step, ... (look-ups, not a scan).
void OrdersModule::OfferList(Request& r, std::int32_t first, std::int32_t step, std::int32_t rows, double addPercent) {
  Sheet comp = r.Out("Comp");
  TQXDataSet& parts = cat_.Table(kParts);
  const double markup = Markup(r.Customer);
  for (std::int32_t i = 0, id = first; i < rows; ++i, id += step) {
    if (!Find(parts, "ID", id)) break;
    std::int64_t price = 0;
    MarkupPrice(Money(parts, "PRICE_EUR"), markup + addPercent, price);
    comp.Add({TVariant(Text(parts, "INDEKS")), TVariant(NameOf(kMakers, Int(parts, "MAN_ID"))),
              TVariant(Text(parts, "NAZWA")), TVariant(static_cast<long long>(price)),
              TVariant(static_cast<long long>(Available(id)))});
  }
}

void OrdersModule::SpecProposition(Request& r) { OfferList(r, 50, 50, 40, 0); }

const OrdersModule::PriceList& OrdersModule::PriceListParts(TQXStringKind kind) {
  if (priceList_ && priceList_->Kind == kind) return *priceList_;
  // One walk along the parts' ID tag beside a walk along the stock's
  // PART_ID tag: each part's stock is summed from the rows that walk
  // passes, with no look-up per part.
  auto list = std::make_unique<PriceList>();
  list->Kind = kind;
  TQXMemorySheet& texts = *list->Book.ForceSheetByName("Texts");
  texts.SetStringKind(kind);
  list->Texts = std::make_unique<TQXSheetImageWriter>(texts);
  TQXDataSet& parts = cat_.Table(kParts);
  TQXDataSet& stock = cat_.Table(kStock);
  PartReader reader(parts);
  const int stockPart = stock.FieldIndex("PART_ID"), stockAmount = stock.FieldIndex("AMOUNT");
  auto at = [](TQXDataSet& ds, int field) {
    std::int64_t v = 0;
    ds.GetFieldInteger("", v, field);
    return v;
  };
  FieldScan stockScan(stock, {stockPart, stockAmount});
  FieldScan partScan(parts, reader.PriceFields());
  stock.SetIndexName("PART_ID");
  stock.First();
  parts.SetIndexName("ID");
  for (parts.First(); !parts.GetEof(); parts.Next()) {
    const PartFields part = reader.ReadPrice();
    std::int64_t total = 0;
    for (std::int64_t id; !stock.GetEof() && (id = at(stock, stockPart)) <= part.Id; stock.Next())
      if (id == part.Id) total += at(stock, stockAmount);
    list->Parts.push_back({part.Id, part.PriceEur, total});
    TQXSheetImageWriter& row = *list->Texts;
    row.Row();
    row.Text(part.Indeks);
    row.Text(NameOf(kMakers, part.ManId));
    row.Text(part.Nazwa);
  }
  priceList_ = std::move(list);
  return *priceList_;
}

// The price list (text-only flag set: every part of the catalogue) or the
// stock list (flag clear: the parts with a quantity available), with the
// customer's prices plus the percentage the client adds. The parts come
// from the list kept between requests; what open package lines hold is
// taken off each part's stock from one walk along the lines' PART_ID tag,
// in step with the parts' ID order.
void OrdersModule::PriceExport(Request& r) {
  Sheet comp = r.Out("Comp");
  const bool everyPart = r.Flag(0);
  // The percentage the user adds to the customer's prices, within what the
  // settings dialog keeps; the list's price is then the one the windows
  // show: the customer's price times (1 + percentage / 100).
  const long double factor = 1 + static_cast<long double>(r.Real(1, kMinPercent, kMaxPercent)) / 100;
  const double markup = Markup(r.Customer);
  const PriceList& list = PriceListParts(comp.Kind());
  TQXDataSet& lines = cat_.Table(kLines);
  const int linePart = lines.FieldIndex("PART_ID"), lineNumb = lines.FieldIndex("NUMB"),
            lineOffer = lines.FieldIndex("OFFER_ID");
  auto at = [](TQXDataSet& ds, int field) {
    std::int64_t v = 0;
    ds.GetFieldInteger("", v, field);
    return v;
  };
  FieldScan lineScan(lines, {linePart, lineNumb, lineOffer});
  lines.SetIndexName("PART_ID");
  lines.First();
  if (everyPart && !list.Parts.empty()) {
    // Every row: its texts' images, a currency and a small integer cell.
    const TQXSheetImageWriter& texts = *list.Texts;
    const auto first = texts.RowImages(0), last = texts.RowImages(texts.GetRowCount() - 1);
    const auto numbers = static_cast<std::size_t>(2 * kCellImageHeader + 8 + 2);
    comp.ReserveRoom(static_cast<std::size_t>(last.Data + last.Size - first.Data) + list.Parts.size() * numbers,
                     list.Parts.size());
  }
  for (std::size_t i = 0; i < list.Parts.size(); ++i) {
    const PriceList::Part& part = list.Parts[i];
    std::int64_t available = part.Stock;
    for (std::int64_t id; !lines.GetEof() && (id = at(lines, linePart)) <= part.Id; lines.Next())
      if (id == part.Id && at(lines, lineOffer) == 0) available -= at(lines, lineNumb);
    available = std::max<std::int64_t>(available, 0);
    if (!everyPart && available == 0) continue;
    std::int64_t price = 0;
    MarkupPrice(part.PriceEur, markup, price);
    price = platform::FloatToCurr(static_cast<long double>(price) / platform::kCurrencyScale * factor);
    comp.Row().Put(list.Texts->RowImages(static_cast<std::int32_t>(i))).Int(price).Int(available);
  }
}

// The customer's closed packages between the two dates: each a debit.
void OrdersModule::Reconciliation(Request& r) {
  Sheet comp = r.Out("Comp");
  // The period is of whole days, both ends included: the dialog's dates
  // may carry the time of day they were picked at.
  const double from = std::floor(r.Date(0)), to = std::floor(r.Date(1));
  TQXDataSet& closed = cat_.Table(kClosedKits);
  for (std::int64_t rec : RowsOf(closed, "CLI_ID", "CLI_ID", r.Customer, qftInt64)) {
    closed.GotoRecordNo(rec);
    const double date = Stamp(closed, "C_DATE");
    if (!(std::floor(date) >= from && std::floor(date) <= to)) continue;
    comp.Add({TVariant(date), TVariant(Ansi1251("Пакет ") + std::to_string(Int(closed, "K_NUMB"))),
              TVariant(static_cast<long long>(Money(closed, "SUMM_DM"))), TVariant(0LL)});
  }
}

}  // namespace

void RegisterOrdersModule(const std::string& dataFolder, TQXServerLog log) {
  auto orders = std::make_shared<OrdersModule>(dataFolder, std::move(log));
  auto m = std::make_shared<TQXServerModule>("KOrder");
  m->ClaimsSessions = true;
  m->Add("BufferedExec", [orders](TQXRPCCall& call) { return orders->Call(call); });
  RegisterServerModule(std::move(m));
}

}  // namespace qx
