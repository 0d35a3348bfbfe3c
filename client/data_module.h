// TFDM: the client's data module. It owns the local database component,
// the three file tables (the basket, the connection settings and the
// reserve request on its way, client/reserve_exchange.h) and the
// twenty memory tables that hold what the server sends, each with one field
// component per stored field plus its calculated and lookup fields.
//
// The whole local schema is described once, as data (client/local_schema),
// and that one description gives both the table definitions the engine
// creates or restructures and the field components the windows bind to, so
// a stored field and its component can never disagree.
//
// The local database password is a deployment setting handed in by the
// caller; it is given to the database and to every table, and never
// written anywhere else.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "components/database.h"
#include "components/fields.h"
#include "components/table.h"
#include "platform/components.h"

namespace qx::client {

using components::TQXComDataBase;
using components::TQXComTable;
using components::TQXCustomField;

// Port the settings record returns to at every start unless the user may
// choose ports (Settings CustomPorts).
inline constexpr std::uint16_t kDefaultServerPort = 4131;
// The currency shown in the offer window on a first start.
inline constexpr std::int8_t kDefaultRateId = 4;

// Builds the local schema on the database: the file tables are created
// where their files are missing and gain fields and tags added to their
// definitions; then the definitions of the memory tables are left in place
// for RestructureTables.
void BuildLocalSchema(TQXComDataBase* dataBase);
// Brings the file tables in location that exist to their definitions: a
// field an older build stored otherwise is altered (the ports of the
// settings record), each change a rebuild of its table that a process
// killed at any moment leaves undone or done. A missing table is left to
// BuildLocalSchema.
void AlterFileTables(const std::string& location, const std::string& password);

class TFDM : public platform::TDataModule {
 public:
  // location: the program folder; password: the local database password;
  // the two default hosts for a first start; the splash's progress bar
  // steps once per file table made (none without). Builds every component, then
  // runs DataModuleCreate (an engine error propagates: a wrong password, a
  // damaged or locked table file).
  TFDM(TComponent* owner, const std::string& location, const std::string& password,
       const std::string& firstHost, const std::string& secondHost,
       platform::TProgressBar* progressBar = nullptr);
  ~TFDM() override;
  void BeforeDestruction() override;

  TQXComDataBase* DataBase = nullptr;
  TQXComTable* BasketTable = nullptr;
  TQXComTable* SettingsTable = nullptr;
  TQXComTable* ReserveTable = nullptr;
  TQXComTable* SPartsTable = nullptr;
  TQXComTable* SRefsTable = nullptr;
  TQXComTable* SIDRefsTable = nullptr;
  TQXComTable* SDescTable = nullptr;
  TQXComTable* OSKitHistTable = nullptr;
  TQXComTable* OSDetHistTable = nullptr;
  TQXComTable* SPresTable = nullptr;
  TQXComTable* OSKitTable = nullptr;
  TQXComTable* OSDetailTable = nullptr;
  TQXComTable* TimeRouteTable = nullptr;
  TQXComTable* ExpectTable = nullptr;
  TQXComTable* NewArrTable = nullptr;
  TQXComTable* DiscAmountTable = nullptr;
  TQXComTable* TempPosTable = nullptr;
  TQXComTable* RateTable = nullptr;
  TQXComTable* CRPartsTable = nullptr;
  TQXComTable* CRDetailsTable = nullptr;
  TQXComTable* OrdersStateTable = nullptr;
  TQXComTable* OBDetHistTable = nullptr;
  TQXComTable* TrDetHistTable = nullptr;

  // The field component of a table component by field name
  // ("BasketTable", "INDEKS" is BasketTableINDEKS); raises EComponentError
  // when there is none.
  TQXCustomField* Field(const TQXComTable* table, const std::string& fieldName) const;

  // A component going away leaves the fields found so far.
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

  void DataModuleCreate(TObject* sender);
  void DataModuleDestroy(TObject* sender);
  // The schema step: with recreate every definition is created or
  // restructured, otherwise the memory tables get their structure.
  void BuildSchema(bool recreate);
  // INDEKS - MAN_NAME of the information card's position.
  std::string FormatTempPosName();
  // A part is not listed among its own analogues.
  void SRefsTableFilteredRecords(TObject* sender, bool& accept);

  // Calculated-field and read handlers (client/prices.cpp).
  void PositionCalcFields(TObject* sender);
  void CRDetailsTableCalcFields(TObject* sender);
  void SortPriceReadDumpRecord(TObject* sender);
  void AmountCalcFields(TObject* sender);
  void TimeRouteTableCalcFields(TObject* sender);
  void ClientPriceCalcFields(TObject* sender);
  void OrdersStateTableCalcFields(TObject* sender);
  void OSDetHistTableCalcFields(TObject* sender);
  void OBDetHistTableCalcFields(TObject* sender);

 private:
  void BuildComponents();
  std::string location_;
  std::string password_;
  std::string firstHost_;
  std::string secondHost_;
  bool destroyed_ = false;
  // The fields Field found, by table and field name: the calculated fields
  // and the load handlers ask for them at every record.
  // Looked up by a view of the name, so that a hit builds no string.
  struct FieldKeyLess {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return a.first != b.first ? std::less<const TQXComTable*>()(a.first, b.first)
                                : std::string_view(a.second) < std::string_view(b.second);
    }
  };
  mutable std::map<std::pair<const TQXComTable*, std::string>, TQXCustomField*, FieldKeyLess> fields_;
};

}  // namespace qx::client
