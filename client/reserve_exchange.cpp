#include "client/reserve_exchange.h"

#include <exception>
#include <limits>
#include <utility>

#include "client/common_answer.h"
#include "client/table_routines.h"
#include "foundation/object.h"
#include "platform/guid.h"
#include "tables/datasets/table.h"

namespace qx::client {

using platform::TVariant;

namespace {

// The file under a table component, locked once for a run of changes (each
// change is still whole on its own).
void Batch(std::optional<TQXDataSet::TChangeBatch>& batch, TQXComTable* table, const char* operation) {
  if (TQXTable* file = table->Provider()->LocalTable(); file && file->GetActive()) batch.emplace(*file, operation);
}

// Forces what was written into the file under a table component to the
// disk, so that a power loss keeps it; a flush the system refuses raises.
void Durable(TQXComTable* table, const char* operation) {
  if (TQXTable* file = table->Provider()->LocalTable(); file && file->GetActive()) file->FlushToDisk(operation);
}

}  // namespace

bool GotoBasketLine(TFDM& dm, std::int32_t id, std::int64_t prcId) {
  TQXComTable* basket = dm.BasketTable;
  if (basket->Empty()) return false;
  basket->SetKey();
  dm.Field(basket, "ID")->SetAsInteger(id);
  dm.Field(basket, "PRC_ID")->SetAsInteger(prcId);
  return basket->GotoKey();
}

TReserveExchange::TReserveExchange(TFDM& dm, TSend send) : dm_(dm), send_(std::move(send)) {}

bool TReserveExchange::Pending() {
  TQXComTable* t = dm_.ReserveTable;
  return t->Active() && !t->Empty();
}

TReserveRequest TReserveExchange::PendingRequest() {
  TReserveRequest request;
  TQXComTable* t = dm_.ReserveTable;
  if (!t->Active()) return request;
  // Only the lines of the first request found: a request waiting is sent
  // and removed before another one is written.
  for (t->First(); !t->Eof(); t->Next()) {
    const std::string id = dm_.Field(t, "REQ_ID")->AsString();
    if (request.Lines.empty()) {
      request.RequestId = id;
      request.KitId = static_cast<std::int32_t>(dm_.Field(t, "KIT_ID")->AsInteger());
      request.Date = dm_.Field(t, "R_DATE")->AsVariant().ToDouble();
      request.Time = dm_.Field(t, "R_TIME")->AsVariant().ToDouble();
    } else if (id != request.RequestId) {
      continue;
    }
    TReserveLine line;
    line.Id = static_cast<std::int32_t>(dm_.Field(t, "ID")->AsInteger());
    line.Numb = static_cast<std::int16_t>(dm_.Field(t, "NUMB")->AsInteger());
    line.PrcId = dm_.Field(t, "PRC_ID")->AsInteger();
    line.AddPrc = dm_.Field(t, "ADD_PRC")->AsVariant().ToDouble();
    request.Lines.push_back(line);
  }
  // The flags follow from the lines that were written: a request cut short
  // by a stop while it was written is sent as the request of those lines.
  for (const TReserveLine& l : request.Lines) (l.Id > 0 ? request.Stock : request.Ordered) = true;
  return request;
}

TQXValues TReserveExchange::Values(const TReserveRequest& request) {
  return {TVariant::Integer(request.KitId), TVariant::Date(request.Date), TVariant::Date(request.Time),
          TVariant::Boolean(request.Stock), TVariant::Boolean(request.Ordered), TVariant::String(request.RequestId)};
}

bool OfferIdFitsReserve(std::int64_t prcId) {
  return prcId >= std::numeric_limits<std::int32_t>::min() && prcId <= std::numeric_limits<std::int32_t>::max();
}

void TReserveExchange::WriteLines(const TReserveRequest& request, TQXMemoryBook& book) {
  TQXMemorySheet* sheet = book.GetSheet(0);
  std::int32_t row = 0;
  for (const TReserveLine& l : request.Lines) {
    sheet->GetCell(row, 0)->SetAsInteger(l.Id);
    sheet->GetCell(row, 2)->SetAsSmallInt(l.Numb);
    // The column is 32 bits wide; the reserve command sends no wider offer.
    sheet->GetCell(row, 7)->SetAsInteger(static_cast<std::int32_t>(l.PrcId));
    sheet->GetCell(row, 9)->SetAsDouble(l.AddPrc);
    ++row;
  }
}

std::optional<TReserveResult> TReserveExchange::Reserve(TReserveRequest request) {
  if (request.RequestId.empty()) request.RequestId = platform::GUIDToString(platform::CreateGUID());
  Record(request);
  return Send(request);
}

std::optional<TReserveResult> TReserveExchange::SendPending() {
  if (!Pending()) return std::nullopt;
  return Send(PendingRequest());
}

void TReserveExchange::Record(const TReserveRequest& request) {
  TQXComTable* t = dm_.ReserveTable;
  {
    std::optional<TQXDataSet::TChangeBatch> batch;
    Batch(batch, t, "Reserve");
    for (const TReserveLine& l : request.Lines) {
      t->Append(false);
      dm_.Field(t, "REQ_ID")->SetAsString(request.RequestId);
      dm_.Field(t, "KIT_ID")->SetAsInteger(request.KitId);
      dm_.Field(t, "R_DATE")->SetAsVariant(TVariant::Double(request.Date));
      dm_.Field(t, "R_TIME")->SetAsVariant(TVariant::Double(request.Time));
      dm_.Field(t, "ID")->SetAsInteger(l.Id);
      dm_.Field(t, "NUMB")->SetAsInteger(l.Numb);
      dm_.Field(t, "PRC_ID")->SetAsInteger(l.PrcId);
      dm_.Field(t, "ADD_PRC")->SetAsVariant(TVariant::Double(l.AddPrc));
      t->Post();
    }
  }
  // On the disk before the request leaves: once the server may have
  // carried it out, a power loss must not take the request away while the
  // basket still holds its lines. A flush that fails sends nothing; the
  // request waits as written.
  Durable(t, "Reserve");
}

std::optional<TReserveResult> TReserveExchange::Send(const TReserveRequest& request) {
  TQXMemoryBook lines;
  WriteLines(request, lines);
  const TQXMemoryBook* answer = send_(Values(request), lines);
  if (!answer) return std::nullopt;
  TReserveResult result = Apply(request, *answer);
  // The basket as the answer left it goes to the disk before the request
  // leaves the reserve table: a power loss in between then finds the
  // request again, never the basket's lines without it.
  Durable(dm_.BasketTable, "BasketSave");
  Clear();
  // And the request's removal, before the user can put the same lines into
  // the basket again: a request that came back after a power loss would be
  // answered as before and take them out unreserved. The answer is applied
  // either way; a refused flush leaves only that small chance, not a reason
  // to report the reserve as failed.
  try {
    Durable(dm_.ReserveTable, "Reserve");
  } catch (const std::exception&) {
    ClearFirstError();
  }
  return result;
}

TReserveResult TReserveExchange::Apply(const TReserveRequest& request, const TQXMemoryBook& answer) {
  TReserveResult result;
  result.Refusal = AnswerText(answer.FindSheetByName("Comp"), 0, 0);
  if (!result.Refusal.empty()) return result;
  const TQXMemorySheet* refs = answer.FindSheetByName("IDRefs");
  const std::int32_t rows = refs ? refs->GetRowCount() : 0;
  std::vector<bool> used(static_cast<std::size_t>(rows), false);
  TQXComTable* basket = dm_.BasketTable;
  TIndexFor index(basket, "ID_PRC");
  std::optional<TQXDataSet::TChangeBatch> batch;
  Batch(batch, basket, "BasketSave");
  auto find = [&](const TReserveLine& l) { return GotoBasketLine(dm_, l.Id, l.PrcId); };
  for (const TReserveLine& l : request.Lines) {
    // The row that names this line by its stock identifier and its whole
    // offer identifier, each row for one line.
    std::int32_t row = 0;
    while (row < rows && (used[static_cast<std::size_t>(row)] || AnswerInt(refs, row, 0) != l.Id ||
                          AnswerInt(refs, row, 3) != l.PrcId))
      ++row;
    if (row == rows) {
      result.Unnamed.push_back(l);
      continue;
    }
    used[static_cast<std::size_t>(row)] = true;
    const std::int64_t status = AnswerInt(refs, row, 1);
    if (status == 1) {
      // Gone already when an earlier run applied this answer and stopped
      // before the request was removed.
      if (find(l)) basket->Delete();
      ++result.Accepted;
    } else if (status == 0) {
      if (find(l)) {
        basket->Edit(false);
        dm_.Field(basket, "AMOUNT")->SetAsInteger(AnswerInt(refs, row, 2));
        basket->Post();
      }
      result.OverLimit = true;
    } else {
      ++result.Other;
    }
  }
  return result;
}

void TReserveExchange::Clear() {
  TQXComTable* t = dm_.ReserveTable;
  std::optional<TQXDataSet::TChangeBatch> batch;
  Batch(batch, t, "Reserve");
  t->First();
  while (!t->Empty()) {
    t->First();
    t->Delete();
  }
}

}  // namespace qx::client
