// The exports over the real orders server: the qxdataserver process with
// the orders module over a generated catalogue, the answers fetched as the
// request executor fetches them (the data client's buffered remote call,
// the books serialised both ways), and the saved files compared with the
// answer sheets they came from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "../documents/doc_check_util.h"
#include "../network/data_server_process.h"
#include "../network/generated_catalogue.h"
#include "../platform/ui/qt_harness.h"
#include "client/exports.h"
#include "foundation/memory_cell.h"
#include "foundation/memory_sheet.h"
#include "foundation/raw_memory.h"
#include "network/client.h"
#include "platform/codepage.h"
#include "test_paths.h"

namespace qx::client {
namespace {

using platform::TVariant;
using qx::testing::Quote;
using qx::testing::ReadWholeFile;
using qx::testing::RunCommand;
using qx::testing::RunPythonCheck;
using qx::testing::ScratchDir;

// Catalogues of a few thousand parts, and of 100 000 (the size of the real
// one, slow under the sanitizers).
class ExportsOverTheServer : public platform::testing::WidgetTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    parts = GetParam();
    WidgetTest::SetUp();
    {
      std::ofstream out(data / "setup.conf");
      out << "hello = 00112233445566778899aabbccddeeff\nrefusal_value = -7\nuser = setup "
          << HashPassword("unused") << "\ndata_folder = " << (data / "catalogue") << "\n";
    }
    // Generated once for every test process; this test's copy gets a customer.
    ASSERT_TRUE(test::CopyGeneratedCatalogue(parts, data / "catalogue"));
    const auto added =
        RunCommand(std::string("echo s3cret | ") + QX_DATA_SERVER + " " + Quote(data / "setup.conf") + " --add-customer alpha");
    ASSERT_EQ(added.status, 0) << added.output;
    test::ServerOptions options;
    options.extra = "module = KOrder\ndata_folder = " + (data / "catalogue") + "\n";
    server = std::make_unique<test::DataServerProcess>(options);
    ASSERT_TRUE(server->Running());
    server->SetUp(client);
    client.Connect();
    ASSERT_TRUE(Call("USERLOGIN", {TVariant("alpha"), TVariant("s3cret")}));
    const TQXMemorySheet* common = answer.FindSheetByName("Common");
    ASSERT_NE(common, nullptr);
    ASSERT_NE(common->Entry(3, 0), nullptr);
    clientId = common->Entry(3, 0)->ConvertToInt64();
    ASSERT_GT(clientId, 0);

    ConfigureExportDialog(dialog);
    host.SaveDialog = &dialog;
    host.ExecuteRequest = [this](const std::string& request, const std::vector<TVariant>& values) {
      std::string name = request;
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (!Call(name, values)) return static_cast<TQXMemoryBook*>(nullptr);
      // The export spends the answer; the test compares with what came.
      received.Assign(&answer);
      return &answer;
    };
    host.AddPercent = [] { return TVariant::Int64(10); };
  }

  // One request as the client sends it; the answer in answer.
  bool Call(const std::string& name, const std::vector<TVariant>& values) {
    TQXValues params{TVariant::Int64(clientId), TVariant(name)};
    params.insert(params.end(), values.begin(), values.end());
    TQXMemoryBook in;
    in.GetSheet(0);
    std::int64_t size = in.GetStreamSize();
    void* buffer = nullptr;
    AllocMemBlock(buffer, size);
    in.WriteToBuffer(buffer);
    const bool ok = client.RemoteCallBuffer("KOrder", "BufferedExec", params, buffer, size);
    if (ok) answer.ReadFromBuffer(buffer, size);
    FreeMemBlock(buffer);
    return ok;
  }

  int parts = 0;
  ScratchDir data, out;
  std::unique_ptr<test::DataServerProcess> server;
  TQXClient client;
  std::int64_t clientId = 0;
  TQXMemoryBook answer, received;
  platform::TSaveDialog dialog;
  TExportHost host;
};

// The price list: the columns' titles, then a line per part of the
// catalogue, each the answer's row as text; the stock list as a workbook
// whose rows are the titles and the answer's, or refused when a sheet
// cannot hold them.
TEST_P(ExportsOverTheServer, ThePriceListAndTheStockListHoldTheServersAnswer) {
  dialogs.QueueText(out / "prices.txt");
  ASSERT_EQ(ExportPriceList(host), TExportOutcome::Saved);
  const TQXMemorySheet& prices = *received.FindSheetByName(kExportSheet);
  ASSERT_EQ(prices.GetRowCount(), parts);
  ASSERT_EQ(prices.GetColCount(), 5);
  std::string expected = platform::Utf8ToAnsi("№ производителя\tПроизводитель\tОписание\tЦена продажи, EUR\tНаличие\t\r\n");
  for (std::int32_t r = 0; r < prices.GetRowCount(); ++r) {
    for (std::int32_t c = 0; c < prices.GetColCount(); ++c) {
      const TQXMemoryCell* cell = prices.Entry(r, c);
      expected += (cell ? cell->GetAsString() : std::string()) + "\t";
    }
    expected += "\r\n";
  }
  EXPECT_EQ(ReadWholeFile(out / "prices.txt"), expected);

  dialogs.Queue({true, out / "stock", 1, platform::clBlack});
  const TExportOutcome outcome = ExportStockList(host);
  const TQXMemorySheet& stock = *received.FindSheetByName(kExportSheet);
  ASSERT_GT(stock.GetRowCount(), 0);
  ASSERT_LT(stock.GetRowCount(), parts);  // only the parts in stock
  if (parts > kMaxXlsRows) {
    // The full catalogue has more parts in stock than a sheet holds: the
    // user is told with the file's name, and no file is made.
    ASSERT_GT(stock.GetRowCount(), kMaxXlsRows);
    EXPECT_EQ(outcome, TExportOutcome::TooManyRows);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_NE(boxes.Shown()[0].Text.find(out / "stock.XLS"), std::string::npos) << boxes.Shown()[0].Text;
    EXPECT_FALSE(std::filesystem::exists(out / "stock.XLS"));
    return;
  }
  ASSERT_EQ(outcome, TExportOutcome::Saved);
  const auto xlrd = RunPythonCheck("sheet_report_check.py", "xls " + Quote(out / "stock.XLS"));
  ASSERT_EQ(xlrd.status, 0) << xlrd.output;
  EXPECT_FALSE(xlrd.output.find("WARNING") != std::string::npos) << xlrd.output;
  EXPECT_NE(xlrd.output.find("sheet|Comp|" + std::to_string(stock.GetRowCount() + 1) + "x5\n"), std::string::npos)
      << xlrd.output.substr(0, 200);
  EXPECT_NE(xlrd.output.find("0,3|text|Цена продажи, EUR|"), std::string::npos) << xlrd.output.substr(0, 400);
  const std::int32_t last = stock.GetRowCount() - 1;
  const std::string lastPart =
      std::to_string(last + 1) + ",0|text|" + platform::AnsiToUtf8(stock.Entry(last, 0)->GetAsString()) + "|";
  EXPECT_NE(xlrd.output.find(lastPart), std::string::npos) << lastPart;
  EXPECT_TRUE(boxes.Shown().empty());
}

INSTANTIATE_TEST_SUITE_P(Catalogue, ExportsOverTheServer, ::testing::Values(3000, 100000),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 3000 ? std::string("Small") : std::string("Full");
                         });

}  // namespace
}  // namespace qx::client
