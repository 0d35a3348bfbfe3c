/*
 * Builds the two lists from which the data module makes its tables: those kept on disk and those
 * held in memory. Small helpers turn a name and a type into one field description, and shared
 * builders assemble the column sets that several part tables have in common. Each list is built on
 * the first call and then stays as it is, so callers may keep the reference for the whole run.
 * Where a table names an index, that name is one of its own tags, and automatic calculation is
 * switched on just for the tables that list calculated fields.
 */
#include "client/local_schema.h"

namespace qx::client {
namespace {

using F = TSchemaField;
using C = TSchemaCalcField;

// S and L store the text alike, as qftLongString with a length in characters. Only the Long flag
// differs, and it decides which kind of field component the column gets, so moving a column from
// one helper to the other leaves its stored type and size untouched.
F S(const char* name, std::uint16_t size) { return {name, qftLongString, size, false}; }
F L(const char* name, std::uint16_t size) { return {name, qftLongString, size, true}; }
// For types other than strings: the size is fixed at 0, so a text column made this way would carry
// no length.
F T(const char* name, TQXFieldType type) { return {name, type, 0, false}; }
// Calculated fields are not part of the stored record, so these three helpers name a kind of
// component instead of an engine type. A currency field needs no length and gets 0, while both
// string kinds carry theirs in characters.
C Cur(const char* name) { return {name, C::Currency, 0}; }
C Str(const char* name, std::uint16_t length) { return {name, C::String, length}; }
C LStr(const char* name, std::uint16_t length) { return {name, C::LongString, length}; }

// ID, MAN_ID, MAN_NAME, INDEKS lead the position tables.
std::vector<F> PositionHead() {
  return {T("ID", qftLongInt), T("MAN_ID", qftSmallInt), S("MAN_NAME", 20), S("INDEKS", 25)};
}

// The columns of SParts and TempPos. Both take the result of this one function, so their rows have
// the same fields in the same order, and a column added here reaches both. The Refs tables keep a
// list of their own.
std::vector<F> PartsFields() {
  std::vector<F> f = PositionHead();
  const std::vector<F> rest = {S("NAZWA", 80),           T("AMOUNT", qftShortInt), T("MOD_ID", qftSmallInt),
                               S("MOD_NAME", 20),        T("GRP_ID", qftSmallInt), S("GRP_NAME", 30),
                               T("PRICE_EUR", qftCurrency), T("SUB_PRC", qftDouble), T("Q_CAT", qftShortInt),
                               T("REF_ID", qftLongInt),  T("AMT", qftShortInt),    T("SIGN", qftShortInt),
                               T("EXP_DATE", qftDate),   T("INV_PRICE", qftBoolean)};
  // The head holds positions 0 to 3 and the fourteen fields of rest follow it: NAZWA is at index 4
  // and INV_PRICE, the last one, at 17.
  f.insert(f.end(), rest.begin(), rest.end());
  return f;
}

// The six calculated fields of a part row. longSign changes nothing but the component of CSignStr:
// a long-string field for the Refs tables, a plain string field for SParts and TempPos, with 30
// characters either way.
std::vector<C> PartsCalcs(bool longSign) {
  return {Str("CAmount", 3),      Str("CAmt", 3), Cur("CKesPrice"), Cur("CCliPrice"), Cur("CCliPriceEUR"),
          longSign ? LStr("CSignStr", 30) : Str("CSignStr", 30)};
}

// SRefs and SIDRefs come from here and differ in their table and component names alone. Unlike
// PartsFields this set has no MOD_ or GRP_ columns, and it adds SORT_PRICE, which the RI_SP tag
// needs as a key.
TSchemaTable Refs(const char* tableName, const char* component) {
  std::vector<F> f = PositionHead();
  const std::vector<F> rest = {T("AMOUNT", qftShortInt), T("PRICE_EUR", qftCurrency), T("SUB_PRC", qftDouble),
                               T("Q_CAT", qftShortInt),  T("REF_ID", qftLongInt),     T("AMT", qftShortInt),
                               T("SIGN", qftShortInt),   T("EXP_DATE", qftDate),      S("NAZWA", 80),
                               T("INV_PRICE", qftBoolean), T("SORT_PRICE", qftCurrency)};
  f.insert(f.end(), rest.begin(), rest.end());
  // The values follow the member order of TSchemaTable, so false marks a memory table and the
  // closing true turns on automatic calculation. RI_A is descending in its whole key: REF_ID 7
  // comes before 5, and within 7 an AMOUNT of 4 before 1. CUR_POS joins the option bits 2 and 4
  // into 6. Renaming the RI_A tag means changing the index name below it too.
  return {tableName,
          component,
          false,
          f,
          {{"RI_A", "REF_ID; AMOUNT", kTagDescending},
           {"CUR_POS", "ID; MAN_ID; INDEKS", kTagUpper | kTagStrip},
           {"RI_SP", "REF_ID; SORT_PRICE", kTagDescending}},
          PartsCalcs(true),
          "RI_A",
          true};
}

}  // namespace

const std::vector<TSchemaTable>& FileTablesSchema() {
  // ID, NUMB, PRC_ID and ADD_PRC have the same types in the basket and in the reserve table, so
  // the values of a basket line fit a reserve record unchanged; a type altered in one has to be
  // altered in the other.
  static const std::vector<TSchemaTable> tables = {
      {"T000",
       "BasketTable",
       true,
       {T("ID", qftLongInt), T("MAN_ID", qftSmallInt), S("MAN_NAME", 20), S("INDEKS", 25), T("NUMB", qftSmallInt),
        T("AMOUNT", qftSmallInt), T("PRICE_UAH", qftCurrency), T("CLI_PRICE_UAH", qftCurrency),
        T("PRC_ID", qftInt64), T("ADD_PRC", qftDouble), T("RETURN", qftSmallInt)},
       {{"ID_PRC", "ID; PRC_ID", 0}},
       {Cur("AddCliPriceUAH")},
       "",
       true},
      // The ports are LongInt fields, so that every port from 1 to 65535
      // fits beside the empty field: a Word field keeps 65535 for its 0. A
      // record of an older build, whose ports are Word fields, has them
      // altered at the start (see AlterFileTables); an empty port stays
      // empty.
      {"T001",
       "SettingsTable",
       true,
       {S("SVR_NM", 30), T("SVR_PRT", qftLongInt), S("USR_NM", 20), S("USR_PSW", 10), T("RATE_ID", qftShortInt),
        L("SVR_NM1", 30), T("SVR_PRT1", qftLongInt), T("PRX_TP", qftShortInt), L("PRX_NM", 30), T("PRX_PRT", qftLongInt),
        T("PRX_AUTH", qftBoolean), L("PRX_USR", 20), L("PRX_PSW", 10)},
       {},
       {},
       "",
       false},
      // A reserve request written before it is sent and removed once its
      // answer is applied to the basket: one record per line, each with the
      // request's identifier and values (see client/reserve_exchange.h).
      {"T002",
       "ReserveTable",
       true,
       {S("REQ_ID", 38), T("KIT_ID", qftLongInt), T("R_DATE", qftDouble), T("R_TIME", qftDouble),
        T("ID", qftLongInt), T("NUMB", qftSmallInt), T("PRC_ID", qftInt64), T("ADD_PRC", qftDouble)},
       {},
       {},
       "",
       false},
  };
  return tables;
}

// ID is not one type across these tables: it is Int64 in TimeRoute, CRParts and CRDetails,
// ShortInt in Rate and LongInt in the others that have it. Code that carries an identifier from
// one table to another must use a type wide enough for both.
const std::vector<TSchemaTable>& MemoryTablesSchema() {
  // A descending tag turns its whole key around. ANG_PRT_SP of CRDetails keeps ANALOG and PARTNER
  // ascending and still puts the dearer row first by subtracting the price: 200 gives 9800 and 150
  // gives 9850, so the row at 200 comes earlier.
  static const std::vector<TSchemaTable> tables = {
      {"SParts", "SPartsTable", false, PartsFields(), {}, PartsCalcs(false), "", true},
      Refs("SRefs", "SRefsTable"),
      Refs("SIDRefs", "SIDRefsTable"),
      {"SDesc", "SDescTable", false, {T("ID", qftLongInt), S("MAN_NAME", 20), S("INDEKS", 25), S("NAZWA", 80)},
       {}, {}, "", false},
      {"OSKitHist",
       "OSKitHistTable",
       false,
       {T("ID", qftLongInt), T("K_NUMB", qftLongInt), T("K_DATE", qftDate), T("C_DATE", qftDate),
        T("SUMM_DM", qftCurrency), T("CUR_COURSE", qftDouble), S("CLI_COM", 30), T("ON_LINE", qftShortInt),
        L("DISP_COM", 100)},
       {{"K_NUMB", "K_NUMB", 0}},
       {},
       "K_NUMB",
       false},
      {"OSDetHist",
       "OSDetHistTable",
       false,
       {T("ID", qftLongInt), S("MAN_NAME", 20), S("INDEKS", 25), T("NUMB", qftSmallInt), T("PRICE_GRN", qftCurrency),
        T("PRICE_DM", qftCurrency), T("PERCENT", qftDouble), T("ORD_NO", qftLongInt), L("DESC", 80)},
       {},
       {Cur("SumDM"), Cur("SumGRN")},
       "",
       true},
      {"SPres", "SPresTable", false, {S("CITY_NAME", 20), S("STORE_NAME", 20), T("AMOUNT", qftShortInt)}, {},
       {Str("CAmount", 3)}, "", true},
      {"OSKit",
       "OSKitTable",
       false,
       {T("ID", qftLongInt), T("K_NUMB", qftLongInt), T("K_DATE", qftDate), S("CLI_COM", 30),
        T("ON_LINE", qftShortInt), T("QP_OUT", qftShortInt), T("OE_DATE", qftDate), T("OE_TIME", qftSmallTime)},
       {{"ID", "ID", 0}},
       {},
       "ID",
       false},
      {"OSDetail",
       "OSDetailTable",
       false,
       {T("ID", qftLongInt), T("MAN_ID", qftSmallInt), S("MAN_NAME", 20), S("INDEKS", 25), T("NUMB", qftSmallInt),
        T("PRICE_UAH", qftCurrency), T("CLI_PRICE_UAH", qftCurrency), T("REC_NO", qftLongInt),
        T("ORD_NO", qftLongInt)},
       {{"REC_NO", "REC_NO", 0}},
       {Cur("AddCliPriceUAH")},
       "",
       true},
      {"TimeRoute",
       "TimeRouteTable",
       false,
       {T("ID", qftInt64), S("TRANSPORT", 10), S("END_POINTS", 20), S("PERIODS", 10), T("TIME_IO", qftSmallTime),
        S("TRANS_NO", 10), T("TIME_OUT", qftSmallTime)},
       {},
       {Str("EndOrdTime", 8)},
       "",
       true},
      {"Expect", "ExpectTable", false,
       {S("MAN_NAME", 20), S("INDEKS", 25), T("AMOUNT", qftShortInt), T("DATE", qftDate)}, {},
       {Str("CAmount", 3)}, "", true},
      {"NewArr", "NewArrTable", false, {T("DATE", qftDate), S("MAN_NAME", 20), S("COMMENT", 80)}, {}, {}, "",
       false},
      {"DiscAmount", "DiscAmountTable", false,
       {T("AMOUNT", qftSmallInt), T("DISCOUNT", qftDouble), T("CLI_PRICE_EUR", qftCurrency)}, {}, {}, "", false},
      {"TempPos", "TempPosTable", false, PartsFields(), {}, PartsCalcs(false), "", true},
      {"Rate",
       "RateTable",
       false,
       {T("ID", qftShortInt), L("NAME", 10), T("VALUE", qftDouble), T("INDEX", qftShortInt)},
       {{"ID", "ID", 0}, {"INDEX", "INDEX", 0}},
       {},
       "ID",
       false},
      {"CRParts", "CRPartsTable", false,
       {T("ID", qftInt64), T("REF_ID", qftInt64), L("MAN_NAME", 20), L("POS_NAME", 24), L("DESC", 30),
        T("MAN_ID", qftSmallInt)},
       {}, {}, "", false},
      {"CRDetails",
       "CRDetailsTable",
       false,
       {T("ID", qftInt64),          T("MAN_ID", qftSmallInt),    L("MAN_NAME", 20),          L("POS_NAME", 24),
        L("DESC", 30),              L("PRES", 4),                T("PRICE_EUR", qftCurrency), T("SUB_PRC", qftDouble),
        T("Q_CAT", qftShortInt),    T("PARTNER", qftBoolean),    T("EXP_DATE", qftDate),     T("SIGN", qftShortInt),
        T("SUP_ID", qftSmallInt),   L("SUP_NAME", 20),           T("SUP_DAYS", qftSmallInt), T("DATE", qftDate),
        T("RETURN", qftSmallInt),   T("IN_PRC_EUR", qftCurrency), T("KES_ID", qftLongInt),   T("ANALOG", qftShortInt),
        T("ADD_PRC", qftDouble),    T("SORT_PRICE", qftCurrency), T("KES_MAN_ID", qftSmallInt)},
       {{"ANG_PRT_INPRC", "ANALOG; PARTNER; IN_PRC_EUR", 0},
        {"ANG_PRT_PD", "ANALOG; PARTNER; SUP_DAYS", 0},
        {"PRT_INPRC", "PARTNER; IN_PRC_EUR", 0},
        {"PRT_PD", "PARTNER; SUP_DAYS", 0},
        {"PRT_SP", "[#B; NOT PARTNER]; SORT_PRICE", kTagDescending},
        {"ANG_PRT_SP", "ANALOG; PARTNER; [#C; 10000 - SORT_PRICE]", 0}},
       {LStr("CSignStr", 1), LStr("CSupDaysStr", 9), Cur("CKesPrice"), Cur("CCliPrice"), Cur("CCliPriceEUR")},
       "",
       true},
      {"OrdersState",
       "OrdersStateTable",
       false,
       {T("PART_NO", qftInt64), T("KES_ID", qftLongInt), T("MAN_ID", qftSmallInt), L("MAN_NAME", 20),
        L("POS_NO", 25), T("K_DATE", qftDate), T("K_TIME", qftSmallTime), T("PRICE_GRN", qftCurrency),
        T("O_NUMB", qftSmallInt), T("MARK", qftShortInt), L("COMMENT", 50), T("I_NUMB", qftSmallInt),
        T("IN_PRICE_GRN", qftCurrency), L("STATUS", 15), L("OUT_DATE", 10), T("EXE_DATE", qftDate),
        T("BK_DAYS", qftSmallInt)},
       {},
       {Cur("CKesPrice")},
       "",
       true},
      {"OBDetHist",
       "OBDetHistTable",
       false,
       {T("ID", qftLongInt), L("MAN_NAME", 20), L("INDEKS", 25), T("NUMB", qftSmallInt), T("K_DATE", qftDate),
        T("PRICE_GRN", qftCurrency), T("PRICE_EUR", qftCurrency), T("ORD_NO", qftLongInt), L("DESC", 80)},
       {},
       {Cur("SumGRN"), Cur("SumEUR")},
       "",
       true},
      {"TrDetHist", "TrDetHistTable", false,
       {T("PACK_DATE", qftDate), T("OUT_TIME", qftSmallTime), L("SENDED", 1), L("CARGO", 40), L("COMMENT", 100),
        L("DESTINAT", 30), T("RATE", qftDouble)},
       {}, {}, "", false},
  };
  return tables;
}

}  // namespace qx::client
