// The parts catalogue the orders module serves: tables of our own engine in
// the server's data folder, described once here as a database of table
// definitions (makers, groups, models, parts with their analogue groups,
// stock by city and store, expected arrivals, quantity discounts, supplier
// offers, rates, customers, open packages and their lines, closed packages
// and their lines, routes, meetings, news and information blocks, and the
// counters of identifiers that are never given twice).
//
// Reserving does not rewrite the stock table: a package line holds its
// quantity, and what a part has available is its stock less the quantities
// its package lines hold. A reservation is therefore one append to one
// table, which one engine transaction makes all-or-nothing: a server killed
// in the middle of it leaves the stock as it was before.
//
// The tables are opened exclusively by the one server process that owns the
// folder; the module serialises its requests on the catalogue's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tables/datasets/database.h"

namespace qx {

// The table names of the catalogue.
namespace orders {
inline constexpr char kMakers[] = "KMAKERS";
inline constexpr char kGroups[] = "KGROUPS";
inline constexpr char kModels[] = "KMODELS";
inline constexpr char kParts[] = "KPARTS";
inline constexpr char kStock[] = "KSTOCK";
inline constexpr char kExpect[] = "KEXPECT";
inline constexpr char kDiscounts[] = "KDISC";
inline constexpr char kOffers[] = "KOFFERS";
inline constexpr char kRates[] = "KRATES";
inline constexpr char kCustomers[] = "KCUST";
inline constexpr char kKits[] = "KKITS";
inline constexpr char kLines[] = "KLINES";
inline constexpr char kClosedKits[] = "KCLKITS";
inline constexpr char kClosedLines[] = "KCLLINES";
inline constexpr char kRoutes[] = "KROUTES";
inline constexpr char kMeetings[] = "KMEET";
inline constexpr char kNews[] = "KNEWS";
inline constexpr char kInfo[] = "KINFO";
inline constexpr char kCounters[] = "KCOUNTERS";
// The counter of package identifiers in kCounters: the identifier the next
// new package gets. Identifiers are never given twice, also after the
// package that held the highest one is gone.
inline constexpr char kNextPackageCounter[] = "NEXT_KIT_ID";

// The characters of a delivery's and a meeting's comment: what the client's
// dialogs take.
inline constexpr int kCommentLength = 100;
// The characters of a package's own comment: what the package list's
// field and the client's package tables hold.
inline constexpr int kKitCommentLength = 30;

// The customer a new account gets unless told otherwise.
inline constexpr double kDefaultMarkup = 15.0;  // percent over the base price
inline constexpr std::int16_t kDefaultPaymentDays = 14;

// The search key of a part number: upper case without the characters that
// people type or leave out at will (spaces, dashes, dots, slashes).
std::string SearchKey(const std::string& partNumber);

// The bytes a customer's login is kept in; a longer login is its first
// kLoginLength bytes.
inline constexpr int kLoginLength = 30;
// A login as the customers' look-up compares it: its first kLoginLength
// bytes, upper case (Windows-1251), without trailing zero bytes. Two
// logins with one key find one customer.
std::string LoginKey(const std::string& login);
}  // namespace orders

class TQXOrdersCatalogue {
 public:
  // The definitions of every table in folder (Windows-1251 texts).
  explicit TQXOrdersCatalogue(const std::string& folder);
  ~TQXOrdersCatalogue();
  TQXOrdersCatalogue(const TQXOrdersCatalogue&) = delete;
  TQXOrdersCatalogue& operator=(const TQXOrdersCatalogue&) = delete;

  // True when the folder holds no whole catalogue: no table of it yet, or
  // the mark of a fill that never finished (a fill is whole or absent
  // whatever moment its process dies; see Fill).
  bool Empty();
  // Creates missing tables, fields and tags, and alters the fields and
  // tags whose stored form differs from their definition (a comment made
  // wider since an older build made the table): each change is a rebuild of
  // its table that a process killed at any moment leaves undone or done.
  void CreateTables();
  // Fills an empty catalogue (removing what a fill cut short left) with the
  // sample one: 300 parts in analogue
  // groups, their stock, offers, rates, routes, news and two customers
  // ("demo" and "second") with their closed packages. Every third part has
  // a supplier's offer: an id, price, supplier, delivery and return terms
  // of its own (some not returnable). Offer ids lie below 2^31 but for
  // every tenth offer, whose id is at or above it (parts 3, 33, 63, ...;
  // the generator follows the same rule). The sample holds no password: a
  // sample customer can log in once AddCustomer gave it one.
  void LoadSample();
  // Fills an empty catalogue with count generated parts (the reference
  // data of the sample, no customers).
  void Generate(std::int32_t count);
  // Adds a customer with the next free client id, the default markup and
  // payment terms; only the hash of the password is stored. A sample
  // customer without a password gets this one. Raises TQXException when
  // the login already has a password.
  std::int64_t AddCustomer(const std::string& login, const std::string& password);

  // Opens every table exclusively for serving.
  void Open();
  void Close();
  // Opens again every table that a failed change closed (the engine closes
  // a table whose file refused a write), so that one failed request leaves
  // the catalogue as usable as it found it. Raises when one cannot be
  // opened.
  void ReopenClosed();
  TQXDataSet& Table(const std::string& name);
  std::mutex& Lock() { return lock_; }
  const std::string& Folder() const { return folder_; }

 private:
  void DefineTables();
  // Fills the tables from nothing under the fill's mark: fill runs with
  // every table created and open.
  void Fill(const std::function<void()>& fill);
  std::string FillMark() const;
  void FillReference();
  void AddParts(std::int32_t count, bool sample);

  std::string folder_;
  TQXDataBase db_;
  std::vector<std::unique_ptr<TQXDataSet>> open_;
  std::mutex lock_;
};

}  // namespace qx
