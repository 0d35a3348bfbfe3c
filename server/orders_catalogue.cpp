#include "server/orders_catalogue.h"

#include <functional>

#include "foundation/object.h"
#include "foundation/string_kinds.h"
#include "network/password_hash.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/file_permissions.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "tables/datasets/index_tag.h"

namespace qx {

namespace orders {

std::string SearchKey(const std::string& partNumber) {
  std::string key;
  for (char c : platform::AnsiUpperCase(partNumber))
    if (c != ' ' && c != '-' && c != '.' && c != '/') key += c;
  return key;
}

std::string LoginKey(const std::string& login) {
  // The tag's key: the field's bytes (zeros past the text) upper-cased as
  // the tag's case-insensitive keys are.
  std::string key = login.substr(0, kLoginLength);
  key.resize(kLoginLength, '\0');
  TQXAnsiString::Kind().StrUpperBuff(key.data(), kLoginLength);
  while (!key.empty() && key.back() == '\0') key.pop_back();
  return key;
}

}  // namespace orders

namespace {

constexpr int kCodePage = 1251;
constexpr char kClass[] = "TQXOrdersCatalogue";

// The sample's texts are written here in UTF-8 and stored as the catalogue
// stores every text, in Windows-1251.
std::string Ansi(const char* utf8) { return platform::Utf8ToAnsi(utf8, kCodePage); }

const char* const kMakerNames[] = {"АЛЬТА", "БЕРКУТ", "ВОЛГА-ДЕТАЛЬ", "KAMA PARTS", "URALTEX", "СОЮЗ"};
const char* const kMakerCodes[] = {"AL", "BK", "VD", "KP", "UT", "SZ"};
const char* const kGroupNames[] = {"Тормозная система", "Фильтры", "Подвеска", "Двигатель", "Электрика",
                                   "Охлаждение"};
const char* const kGroupItems[][4] = {
    {"Колодки тормозные передние", "Колодки тормозные задние", "Диск тормозной", "Цилиндр тормозной"},
    {"Фильтр масляный", "Фильтр воздушный", "Фильтр топливный", "Фильтр салона"},
    {"Амортизатор передний", "Амортизатор задний", "Шаровая опора", "Рычаг подвески"},
    {"Прокладка ГБЦ", "Ремень ГРМ", "Поршень", "Клапан впускной"},
    {"Свеча зажигания", "Генератор", "Стартер", "Датчик температуры"},
    {"Радиатор", "Термостат", "Помпа водяная", "Вентилятор"},
};
const char* const kModelNames[] = {"ВАЗ 2107", "ГАЗель", "УАЗ Патриот", "Нива", "КамАЗ"};
const char* const kCities[] = {"Киев", "Харьков", "Одесса"};
const char* const kStores[] = {"Склад 1", "Склад 2"};
const char* const kSuppliers[] = {"Поставщик А", "Поставщик Б", "Поставщик В"};

// Supplier offers: most ids lie below 2^31, those of every tenth offer
// (parts 3, 33, 63, ...) at or above it. The id column is 64-bit; the
// basket's reserve request carries 32 bits, so the wide ones are the
// offers a client has to refuse instead of cutting them.
constexpr std::int64_t kOfferBase = 1'000'000;
constexpr std::int64_t kWideIdBase = 1LL << 31;
std::int64_t OfferId(std::int32_t part) {
  return (part % 30 == 3 ? kWideIdBase : kOfferBase) + static_cast<std::int64_t>(part) * 7;
}
// An offer's supplier and its days for a return: the three suppliers take
// the offered parts (every third) in turn, and some offers are not
// returnable (0 days), which the basket marks and asks about.
int OfferSupplier(std::int32_t part) { return (part / 3) % 3; }
std::int16_t OfferReturnDays(std::int32_t part) {
  switch (part % 4) {
    case 2: return 0;
    case 0: return 30;
    default: return 14;
  }
}

// A catalogue table: a data set that may load a new table in bulk.
class TQXCatalogueTable : public TQXDataSet {
 public:
  using TQXDataSet::BeginDeferredKeys;
  using TQXDataSet::EndDeferredKeys;
};

void Append(TQXDataSet& ds) { ds.Append(); }
void SetInt(TQXDataSet& ds, const char* field, std::int64_t v) { ds.SetFieldInteger(field, -1, v); }
void SetText(TQXDataSet& ds, const char* field, const std::string& v) { ds.SetFieldString(field, v, -1); }
void SetMoney(TQXDataSet& ds, const char* field, std::int64_t cents) { ds.SetFieldCurrency(field, -1, cents * 100); }
void SetDate(TQXDataSet& ds, const char* field, double v) { ds.SetFieldDateTime(field, -1, v); }
void SetFloat(TQXDataSet& ds, const char* field, double v) { ds.SetFieldFloat(field, -1, v); }

}  // namespace

TQXOrdersCatalogue::TQXOrdersCatalogue(const std::string& folder) : folder_(folder) {
  db_.SetLocation(folder);
  db_.SetCodePage(qcpWindows1251);
  DefineTables();
}

TQXOrdersCatalogue::~TQXOrdersCatalogue() { Close(); }

void TQXOrdersCatalogue::DefineTables() {
  using namespace orders;
  const TQXCharSet none;
  const std::uint8_t text = kTagCaseInsensitive;
  auto table = [&](const char* name) { return db_.AddTableDef(name); };
  auto field = [](TQXTableDef* t, const char* name, TQXFieldType type, std::uint16_t size = 0) {
    t->Fields.Add(name, type, size, false, false, 0);
  };
  auto tag = [&](TQXTableDef* t, const char* name, const char* keys, std::uint8_t options = 0) {
    t->Indexes.AddIndex(name, keys, options, none, 0, kBuildKeyByKey);
  };
  TQXTableDef* t = table(kMakers);
  field(t, "ID", qftSmallInt);
  field(t, "NAME", qftLongString, 20);
  tag(t, "ID", "ID", kTagUnique);
  t = table(kGroups);
  field(t, "ID", qftSmallInt);
  field(t, "NAME", qftLongString, 30);
  tag(t, "ID", "ID", kTagUnique);
  t = table(kModels);
  field(t, "ID", qftSmallInt);
  field(t, "NAME", qftLongString, 20);
  tag(t, "ID", "ID", kTagUnique);
  // Parts: SKEY is the part number's search key; REF_ID its analogue
  // group. Searches page along (key, ID) so that equal keys still have one
  // order and a page boundary names one place in it.
  t = table(kParts);
  field(t, "ID", qftLongInt);
  field(t, "INDEKS", qftLongString, 25);
  field(t, "SKEY", qftLongString, 25);
  field(t, "NAZWA", qftLongString, 80);
  field(t, "MAN_ID", qftSmallInt);
  field(t, "GRP_ID", qftSmallInt);
  field(t, "MOD_ID", qftSmallInt);
  field(t, "REF_ID", qftLongInt);
  field(t, "Q_CAT", qftShortInt);
  field(t, "SIGN", qftShortInt);
  field(t, "PRICE_EUR", qftCurrency);
  field(t, "INV_PRICE", qftBoolean);
  tag(t, "ID", "ID", kTagUnique);
  tag(t, "SKEY", "SKEY; ID");
  tag(t, "REF_ID", "REF_ID; ID");
  tag(t, "NAZWA", "NAZWA; ID", text);
  t = table(kStock);
  field(t, "PART_ID", qftLongInt);
  field(t, "CITY", qftLongString, 20);
  field(t, "STORE", qftLongString, 20);
  field(t, "AMOUNT", qftSmallInt);
  tag(t, "PART_ID", "PART_ID");
  t = table(kExpect);
  field(t, "PART_ID", qftLongInt);
  field(t, "AMOUNT", qftSmallInt);
  field(t, "DATE", qftDate);
  tag(t, "PART_ID", "PART_ID");
  t = table(kDiscounts);
  field(t, "AMOUNT", qftSmallInt);
  field(t, "DISCOUNT", qftDouble);
  t = table(kOffers);
  field(t, "ID", qftInt64);
  field(t, "LO", qftLongInt);  // the low 32 bits of ID, as the basket sends them
  field(t, "PART_ID", qftLongInt);
  field(t, "SUP_NAME", qftLongString, 20);
  field(t, "PRICE_EUR", qftCurrency);
  field(t, "DAYS", qftSmallInt);
  field(t, "SUP_ID", qftSmallInt);
  field(t, "RET_DAYS", qftSmallInt);  // days for a return; 0: not returnable
  tag(t, "LO", "LO");
  tag(t, "PART_ID", "PART_ID");
  t = table(kRates);
  field(t, "ID", qftShortInt);
  field(t, "NAME", qftLongString, 10);
  field(t, "VALUE", qftDouble);
  field(t, "INDEX", qftShortInt);
  tag(t, "ID", "ID", kTagUnique);
  t = table(kCustomers);
  field(t, "ID", qftInt64);
  field(t, "LOGIN", qftLongString, kLoginLength);
  field(t, "PWHASH", qftLongString, 160);
  field(t, "NAME", qftLongString, 60);
  field(t, "MARKUP", qftDouble);
  field(t, "PAY_DAYS", qftSmallInt);
  field(t, "NOTICE", qftLongString, 80);
  tag(t, "ID", "ID", kTagUnique);
  tag(t, "LOGIN", "LOGIN", kTagUnique | text);
  t = table(kKits);
  field(t, "ID", qftLongInt);
  field(t, "CLI_ID", qftInt64);
  field(t, "K_NUMB", qftLongInt);
  field(t, "K_DATE", qftDate);
  field(t, "CLI_COM", qftLongString, kKitCommentLength);
  field(t, "ON_LINE", qftShortInt);
  field(t, "QP_OUT", qftShortInt);
  field(t, "OE_DATE", qftDate);
  field(t, "OE_TIME", qftSmallTime);
  field(t, "ROUTE_ID", qftInt64);
  field(t, "DEP_DATE", qftDate);
  field(t, "DEP_TIME", qftLongString, 8);
  field(t, "DCOMMENT", qftLongString, kCommentLength);
  tag(t, "ID", "ID", kTagUnique);
  tag(t, "CLI_ID", "CLI_ID; ID");
  // Package lines. SAVE_KEY names the reservation request that made the
  // line, so that the same request sent again finds its lines among its
  // package's. It has no tag: every tag is one more file each reservation's
  // commit writes and flushes.
  t = table(kLines);
  field(t, "KIT_ID", qftLongInt);
  field(t, "REC_NO", qftLongInt);
  field(t, "PART_ID", qftLongInt);
  field(t, "NUMB", qftSmallInt);
  field(t, "OFFER_ID", qftInt64);
  field(t, "PRICE_UAH", qftCurrency);
  field(t, "CLI_PRICE_UAH", qftCurrency);
  field(t, "ORD_NO", qftLongInt);
  field(t, "SAVE_KEY", qftLongString, 40);
  // The day an ordered line was ordered; empty on stock lines and on lines
  // kept before the field was.
  field(t, "ORD_DATE", qftDate);
  tag(t, "KIT_ID", "KIT_ID; REC_NO", kTagUnique);
  tag(t, "PART_ID", "PART_ID");
  t = table(kClosedKits);
  field(t, "ID", qftLongInt);
  field(t, "CLI_ID", qftInt64);
  field(t, "K_NUMB", qftLongInt);
  field(t, "K_DATE", qftDate);
  field(t, "C_DATE", qftDate);
  field(t, "SUMM_DM", qftCurrency);
  field(t, "CUR_COURSE", qftDouble);
  field(t, "CLI_COM", qftLongString, kKitCommentLength);
  field(t, "ON_LINE", qftShortInt);
  field(t, "DISP_COM", qftLongString, 100);
  tag(t, "CLI_ID", "CLI_ID; ID");
  t = table(kClosedLines);
  field(t, "KIT_ID", qftLongInt);
  field(t, "PART_ID", qftLongInt);
  field(t, "NUMB", qftSmallInt);
  field(t, "PRICE_GRN", qftCurrency);
  field(t, "PRICE_DM", qftCurrency);
  field(t, "PERCENT", qftDouble);
  field(t, "ORD_NO", qftLongInt);
  tag(t, "KIT_ID", "KIT_ID");
  t = table(kRoutes);
  field(t, "ID", qftInt64);
  field(t, "TRANSPORT", qftLongString, 10);
  field(t, "END_POINTS", qftLongString, 20);
  field(t, "PERIODS", qftLongString, 10);
  field(t, "TIME_IO", qftSmallTime);
  field(t, "TRANS_NO", qftLongString, 10);
  field(t, "TIME_OUT", qftSmallTime);
  tag(t, "ID", "ID", kTagUnique);
  t = table(kMeetings);
  field(t, "CLI_ID", qftInt64);
  field(t, "ROUTE_ID", qftInt64);
  field(t, "DATE", qftDate);
  field(t, "COMMENT", qftLongString, kCommentLength);
  tag(t, "CLI_ID", "CLI_ID");
  t = table(kNews);
  field(t, "DATE", qftDate);
  field(t, "MAN_NAME", qftLongString, 20);
  field(t, "COMMENT", qftLongString, 80);
  t = table(kInfo);
  field(t, "ID", qftLongInt);
  field(t, "TITLE", qftLongString, 60);
  field(t, "SUBTITLE", qftLongString, 60);
  field(t, "BODY", qftLongString, 200);
  // Counters by name: the next value each gives (a row is made at its first
  // use). Changed in a transaction of its own before what it numbers, so
  // that a number once given is never given again, whatever moment the
  // server is killed.
  t = table(kCounters);
  field(t, "NAME", qftLongString, 20);
  field(t, "VALUE", qftInt64);
  tag(t, "NAME", "NAME", kTagUnique);
}

namespace {

// The mark of a fill under way (see TQXOrdersCatalogue::Fill).
constexpr char kFillMark[] = "KCATALOGUE.FILLING";

// The files of a table in folder: its own (NAME.*: structure, data, index,
// and the leftovers of their rewrites) and those of its rebuilds (NAME#*).
std::vector<std::string> TableFiles(const std::string& folder, const std::string& table) {
  std::vector<std::string> files;
  for (const char* mask : {".*", "#*"})
    for (const std::string& name : platform::ListDirectory(folder, table + mask)) files.push_back(folder + "/" + name);
  return files;
}

}  // namespace

std::string TQXOrdersCatalogue::FillMark() const { return folder_ + "/" + kFillMark; }

bool TQXOrdersCatalogue::Empty() {
  if (platform::FileExistsName(FillMark())) return true;
  for (const auto& def : db_.TableDefs)
    if (platform::FileExistsName(folder_ + "/" + def->TableName + ".QS")) return false;
  return true;
}

// The mark is durable before the first file of a table is made and goes
// only once every file of every table is durable: a process killed at any
// point leaves either the mark (and Empty answers true, so the next start
// fills again from nothing) or the whole catalogue. Whatever an earlier
// fill that was cut short left goes first. Files of the folder that are no
// table's (the module's settings) are never touched.
void TQXOrdersCatalogue::Fill(const std::function<void()>& fill) {
  // Never over a whole catalogue: its tables hold the customers' packages.
  if (!Empty()) throw TQXException("The data folder already holds a catalogue");
  if (!platform::ForceDirectoriesName(folder_)) platform::RaiseLastOSError();
  platform::RemoveLeftBeside(FillMark());  // a mark's writer killed before its rename
  if (!platform::FileExistsName(FillMark())) {
    static const char kText[] = "A catalogue fill under way: the tables of this folder are not whole.\n";
    if (!platform::ReplaceFileContents(FillMark(), kText, sizeof kText - 1)) platform::RaiseLastOSError();
    // The folder's own name too, when the fill made the folder.
    if (!platform::FlushDirectoryOf(folder_)) platform::RaiseLastOSError();
  }
  bool removed = false;
  for (const auto& def : db_.TableDefs) {
    for (const std::string& file : TableFiles(folder_, def->TableName)) {
      if (!platform::DeleteFileName(file)) platform::RaiseLastOSError();
      removed = true;
    }
  }
  if (removed && !platform::FlushDirectoryOf(FillMark())) platform::RaiseLastOSError();
  CreateTables();
  Open();
  fill();
  Close();
  // The engine writes a new table's blocks without forcing them out: each
  // file is forced now, and the folder with the files' names.
  for (const auto& def : db_.TableDefs) {
    for (const std::string& file : TableFiles(folder_, def->TableName)) {
      const platform::TFileHandle h = platform::OpenFileHandle(file, platform::kAccessRead, platform::kShareDenyNone);
      if (h == platform::kInvalidFileHandle) platform::RaiseLastOSError();
      const bool flushed = platform::FlushFileHandle(h);
      platform::CloseFileHandle(h);
      if (!flushed) platform::RaiseLastOSError();
    }
  }
  if (!platform::FlushDirectoryOf(FillMark())) platform::RaiseLastOSError();
  if (!platform::DeleteFileName(FillMark()) || !platform::FlushDirectoryOf(FillMark())) platform::RaiseLastOSError();
}

void TQXOrdersCatalogue::CreateTables() {
  if (!platform::ForceDirectoriesName(folder_)) platform::RaiseLastOSError();
  db_.CreateDatabase(1);
}

void TQXOrdersCatalogue::Open() {
  if (!open_.empty()) return;
  for (auto& def : db_.TableDefs) {
    auto ds = std::make_unique<TQXCatalogueTable>();
    ds->SetLocation(folder_);
    ds->SetTableName(def->TableName);
    ds->SetExclusive(true);
    // Only this process uses the files: the blocks of the tables that
    // requests only read may stay in memory (the engine runs no
    // transaction over a cached table).
    const std::string& name = def->TableName;
    ds->SetCaching(name != orders::kKits && name != orders::kLines && name != orders::kMeetings &&
                   name != orders::kCounters);
    ds->OpenTable();
    open_.push_back(std::move(ds));
  }
}

void TQXOrdersCatalogue::ReopenClosed() {
  for (auto& ds : open_)
    if (!ds->GetActive()) ds->OpenTable();
}

void TQXOrdersCatalogue::Close() {
  for (auto& ds : open_) ds->CloseTable(true);
  open_.clear();
}

TQXDataSet& TQXOrdersCatalogue::Table(const std::string& name) {
  for (std::size_t i = 0; i < open_.size(); ++i)
    if (db_.TableDefs[i]->TableName == name) return *open_[i];
  RaiseQXClassError("Table", kClass, "Unknown catalogue table %s", {name});
}

// The reference data every catalogue has: makers, groups, models, rates,
// discounts, routes, news and information blocks.
void TQXOrdersCatalogue::FillReference() {
  using namespace orders;
  auto names = [&](const char* tableName, const auto& list) {
    TQXDataSet& ds = Table(tableName);
    std::int64_t id = 1;
    for (const char* name : list) {
      Append(ds);
      SetInt(ds, "ID", id++);
      SetText(ds, "NAME", Ansi(name));
      ds.Post();
    }
  };
  names(kMakers, kMakerNames);
  names(kGroups, kGroupNames);
  names(kModels, kModelNames);
  TQXDataSet& rates = Table(kRates);
  const struct {
    int id;
    const char* name;
    double value;
  } rateRows[] = {{1, "EUR", 1.0}, {2, "USD", 1.0 / 1.08}, {3, "RUB", 1.0 / 98.5}, {4, "UAH", 1.0 / 41.2}};
  for (const auto& r : rateRows) {
    Append(rates);
    SetInt(rates, "ID", r.id);
    SetText(rates, "NAME", r.name);
    SetFloat(rates, "VALUE", r.value);
    SetInt(rates, "INDEX", r.id);
    rates.Post();
  }
  TQXDataSet& disc = Table(kDiscounts);
  const int steps[][2] = {{5, 2}, {10, 4}, {20, 7}, {50, 10}};
  for (const auto& s : steps) {
    Append(disc);
    SetInt(disc, "AMOUNT", s[0]);
    SetFloat(disc, "DISCOUNT", s[1]);
    disc.Post();
  }
  TQXDataSet& routes = Table(kRoutes);
  const char* const ends[] = {"Киев - Харьков", "Киев - Одесса", "Харьков - Днепр"};
  for (int i = 0; i < 3; ++i) {
    Append(routes);
    SetInt(routes, "ID", kWideIdBase + 100 + i);  // route ids are 64-bit
    SetText(routes, "TRANSPORT", Ansi(i == 2 ? "Авто" : "Поезд"));
    SetText(routes, "END_POINTS", Ansi(ends[i]));
    SetText(routes, "PERIODS", Ansi("Пн-Пт"));
    SetDate(routes, "TIME_IO", platform::EncodeTime(9 + i, 30, 0, 0));
    SetText(routes, "TRANS_NO", std::to_string(700 + i));
    SetDate(routes, "TIME_OUT", platform::EncodeTime(18 + i, 0, 0, 0));
    routes.Post();
  }
  TQXDataSet& news = Table(kNews);
  for (int i = 0; i < 4; ++i) {
    Append(news);
    SetDate(news, "DATE", platform::EncodeDate(2026, 11, 1 + 7 * i));
    SetText(news, "MAN_NAME", Ansi(kMakerNames[i]));
    SetText(news, "COMMENT", Ansi("Новое поступление на склад"));
    news.Post();
  }
  TQXDataSet& info = Table(kInfo);
  Append(info);
  SetInt(info, "ID", 1);
  SetText(info, "TITLE", Ansi("Новости"));
  SetText(info, "SUBTITLE", Ansi("Распродажа фильтров"));
  SetText(info, "BODY", Ansi("Скидки на фильтры до конца месяца.\r\n<A HREF=\"http://example.org/sale\">Подробнее</A>"));
  info.Post();
}

void TQXOrdersCatalogue::AddParts(std::int32_t count, bool sample) {
  using namespace orders;
  TQXDataSet& parts = Table(kParts);
  TQXDataSet& stock = Table(kStock);
  TQXDataSet& expect = Table(kExpect);
  TQXDataSet& offers = Table(kOffers);
  const double today = platform::EncodeDate(2026, 12, 1);
  // The tables are new and empty: their keys are sorted once at the end
  // instead of going into the trees one by one.
  TQXCatalogueTable* loaded[] = {static_cast<TQXCatalogueTable*>(&parts), static_cast<TQXCatalogueTable*>(&stock),
                                 static_cast<TQXCatalogueTable*>(&expect), static_cast<TQXCatalogueTable*>(&offers)};
  for (TQXCatalogueTable* ds : loaded) {
    ds->SetIndexName("");
    ds->BeginDeferredKeys(count);
  }
  for (std::int32_t i = 1; i <= count; ++i) {
    const int maker = (i - 1) % 6;
    const int group = ((i - 1) / 4) % 6;
    const std::string number =
        std::string(kMakerCodes[maker]) + "-" + std::to_string(1000 + (i * 7919) % (count + 1000)) + "-" +
        std::to_string(i % 97);
    Append(parts);
    SetInt(parts, "ID", i);
    SetText(parts, "INDEKS", number);
    SetText(parts, "SKEY", SearchKey(number));
    SetText(parts, "NAZWA", Ansi(kGroupItems[group][i % 4]) + " " + Ansi(kModelNames[i % 5]));
    SetInt(parts, "MAN_ID", maker + 1);
    SetInt(parts, "GRP_ID", group + 1);
    SetInt(parts, "MOD_ID", i % 5 + 1);
    SetInt(parts, "REF_ID", (i - 1) / 4 + 1);  // four analogues per group
    SetInt(parts, "Q_CAT", i % 5);
    SetInt(parts, "SIGN", i % 3);
    SetMoney(parts, "PRICE_EUR", 500 + (i * 37) % 5000);
    parts.Post();
    if (i % 7 != 0) {
      for (int s = 0; s < (i % 2) + 1; ++s) {
        Append(stock);
        SetInt(stock, "PART_ID", i);
        SetText(stock, "CITY", Ansi(kCities[(i + s) % 3]));
        SetText(stock, "STORE", Ansi(kStores[s]));
        SetInt(stock, "AMOUNT", (i * 13 + s) % 20 + 1);
        stock.Post();
      }
    }
    if (i % 10 == 0) {
      Append(expect);
      SetInt(expect, "PART_ID", i);
      SetInt(expect, "AMOUNT", 10 + i % 30);
      SetDate(expect, "DATE", today + 3 + i % 20);
      expect.Post();
    }
    if (i % 3 == 0) {
      const std::int64_t id = OfferId(i);
      Append(offers);
      SetInt(offers, "ID", id);
      SetInt(offers, "LO", static_cast<std::int32_t>(static_cast<std::uint32_t>(id)));
      SetInt(offers, "PART_ID", i);
      SetInt(offers, "SUP_ID", OfferSupplier(i) + 1);
      SetText(offers, "SUP_NAME", Ansi(kSuppliers[OfferSupplier(i)]));
      SetMoney(offers, "PRICE_EUR", 400 + (i * 53) % 6000);
      SetInt(offers, "DAYS", 3 + i % 12);
      SetInt(offers, "RET_DAYS", OfferReturnDays(i));
      offers.Post();
    }
  }
  for (TQXCatalogueTable* ds : loaded) ds->EndDeferredKeys();
  if (!sample) return;
  // Two sample customers with a closed package each.
  TQXDataSet& cust = Table(kCustomers);
  TQXDataSet& closed = Table(kClosedKits);
  TQXDataSet& closedLines = Table(kClosedLines);
  const char* const logins[] = {"demo", "second"};
  const char* const names[] = {"ООО \"Автодеталь\"", "ЧП Иванов"};
  for (int c = 0; c < 2; ++c) {
    const std::int64_t id = 1001 + c;
    Append(cust);
    SetInt(cust, "ID", id);
    SetText(cust, "LOGIN", logins[c]);
    SetText(cust, "NAME", Ansi(names[c]));
    SetFloat(cust, "MARKUP", kDefaultMarkup);
    SetInt(cust, "PAY_DAYS", kDefaultPaymentDays);
    cust.Post();
    Append(closed);
    SetInt(closed, "ID", 900 + c);
    SetInt(closed, "CLI_ID", id);
    SetInt(closed, "K_NUMB", 1);
    SetDate(closed, "K_DATE", today - 30);
    SetDate(closed, "C_DATE", today - 25);
    SetMoney(closed, "SUMM_DM", 12345);
    SetFloat(closed, "CUR_COURSE", 41.2);
    SetText(closed, "CLI_COM", Ansi("Первый заказ"));
    SetInt(closed, "ON_LINE", 1);
    SetText(closed, "DISP_COM", Ansi("Отгружено"));
    closed.Post();
    for (int l = 0; l < 3; ++l) {
      Append(closedLines);
      SetInt(closedLines, "KIT_ID", 900 + c);
      SetInt(closedLines, "PART_ID", 1 + l * 5 + c);
      SetInt(closedLines, "NUMB", 1 + l);
      SetMoney(closedLines, "PRICE_GRN", 41200 + l * 100);
      SetMoney(closedLines, "PRICE_DM", 1000 + l * 10);
      SetFloat(closedLines, "PERCENT", kDefaultMarkup);
      SetInt(closedLines, "ORD_NO", l == 1 ? 7100 + c : 0);  // one line ordered from a supplier
      closedLines.Post();
    }
  }
}

void TQXOrdersCatalogue::LoadSample() {
  Fill([&] {
    FillReference();
    AddParts(300, true);
  });
}

void TQXOrdersCatalogue::Generate(std::int32_t count) {
  Fill([&] {
    FillReference();
    AddParts(count, false);
  });
}

std::int64_t TQXOrdersCatalogue::AddCustomer(const std::string& login, const std::string& password) {
  if (Empty()) LoadSample();
  const std::string hash = HashPassword(password);
  Open();
  TQXDataSet& cust = Table(orders::kCustomers);
  cust.SetIndexName("LOGIN");
  std::int64_t id = 0;
  if (cust.FindKey({{platform::TVariant(login), qftLongString}})) {
    std::string stored;
    cust.GetFieldString("PWHASH", stored, -1);
    if (!stored.empty()) {
      Close();
      throw TQXException("The customer " + login + " already has a password");
    }
    cust.GetFieldInteger("ID", id, -1);
    cust.Edit();
  } else {
    cust.SetIndexName("ID");
    std::int64_t last = 1000;
    if (!cust.GetEmpty()) {
      cust.Last();
      cust.GetFieldInteger("ID", last, -1);
    }
    id = std::max<std::int64_t>(last, 1000) + 1;
    Append(cust);
    SetInt(cust, "ID", id);
    SetText(cust, "LOGIN", login);
    SetText(cust, "NAME", login);
    SetFloat(cust, "MARKUP", orders::kDefaultMarkup);
    SetInt(cust, "PAY_DAYS", orders::kDefaultPaymentDays);
  }
  SetText(cust, "PWHASH", hash);
  cust.Post();
  Close();
  return id;
}

}  // namespace qx
