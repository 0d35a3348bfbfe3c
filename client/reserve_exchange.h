// Reserving basket lines into an order package ("BasketSave") as one
// exchange that a restart can finish.
//
// The request is written into the local reserve table before it is sent,
// under an identifier of its own (a new GUID), and is on the disk before it
// leaves; it leaves that table only once its answer has been applied to the
// basket and the basket is on the disk. A client stopped at any point in
// between (a kill, a power loss, a lost connection, a crash) finds the request
// there at its next start or its next reserve and sends it again, exactly
// as it was, identifier included: the server answers a request it has
// already carried out from what it made then and reserves nothing twice,
// so the lines it holds leave the basket and no line is reserved twice or
// lost.
//
// Each line of the request is then matched with the answer's row that
// names it (its stock identifier and its offer identifier): accepted lines
// leave the basket, lines over the available quantity stay with that
// quantity, and lines no row names stay as they are and are reported,
// never taken for accepted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/data_module.h"
#include "foundation/memory_book.h"
#include "platform/variant.h"

namespace qx::client {

// Makes the basket line with this stock identifier and offer the current
// one, through the basket's index ID_PRC (which must be active); false when
// there is none.
bool GotoBasketLine(TFDM& dm, std::int32_t id, std::int64_t prcId);

// Whether a supplier offer's identifier fits the request's offer column,
// which is 32 bits wide: a wider one cannot be reserved (cut, it would name
// another offer or none).
bool OfferIdFitsReserve(std::int64_t prcId);

// One basket line as a request sends it.
struct TReserveLine {
  std::int32_t Id = 0;      // the stock position, 0 or less for an ordered line
  std::int16_t Numb = 0;    // the quantity wanted
  std::int64_t PrcId = 0;   // the supplier offer, 0 for a stock line
  double AddPrc = 0;        // the offer's surcharge
  bool operator==(const TReserveLine&) const = default;
};

struct TReserveRequest {
  std::string RequestId;  // a GUID's text; a new one when empty
  std::int32_t KitId = 0;
  double Date = 0;
  double Time = 0;
  bool Stock = false;    // stock lines among the lines
  bool Ordered = false;  // ordered lines among the lines
  std::vector<TReserveLine> Lines;
};

// What an answer did to the basket.
struct TReserveResult {
  // The server's refusal ("Comp" (0, 0)); the basket is as it was.
  std::string Refusal;
  // Lines that left the basket, accepted.
  int Accepted = 0;
  // Some line stays with the quantity the server has.
  bool OverLimit = false;
  // Lines the answer names with a status that is neither accepted nor over
  // the limit: they stay as they are.
  int Other = 0;
  // Lines no row of the answer names: they stay as they are.
  std::vector<TReserveLine> Unnamed;
};

class TReserveExchange {
 public:
  // Sends "BasketSave" with the request's values and lines: the answer, or
  // none when the call failed (the request then stays to be sent again).
  using TSend = std::function<const TQXMemoryBook*(const TQXValues& values, const TQXMemoryBook& lines)>;

  TReserveExchange(TFDM& dm, TSend send);

  // A request written and not yet finished is waiting in the reserve table.
  bool Pending();
  // The waiting request, as it was written (no lines when none waits).
  TReserveRequest PendingRequest();

  // Writes the request (with a new identifier when it has none), sends it
  // and applies its answer. None when the call failed: the request waits.
  std::optional<TReserveResult> Reserve(TReserveRequest request);
  // Sends the waiting request again and applies its answer; none when
  // nothing waits or the call failed (it then still waits).
  std::optional<TReserveResult> SendPending();

  // The request's value list after the request name: package, date, time,
  // the two flags and the request identifier.
  static TQXValues Values(const TReserveRequest& request);
  // The request's input sheet: one row per line, ID in column 0, NUMB in 2,
  // the offer in 7 (32 bits), the surcharge in 9.
  static void WriteLines(const TReserveRequest& request, TQXMemoryBook& book);

 private:
  void Record(const TReserveRequest& request);
  std::optional<TReserveResult> Send(const TReserveRequest& request);
  TReserveResult Apply(const TReserveRequest& request, const TQXMemoryBook& answer);
  void Clear();

  TFDM& dm_;
  TSend send_;
};

}  // namespace qx::client
