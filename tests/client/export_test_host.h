// The main window as the export tests stand in for it: the save dialog
// configured for the exports, a request executor that answers every
// request with a fresh copy of the book the test set (an export spends the
// answer it is given) and records what was sent, and the progress bar's
// moves. The scripted dialogs and message boxes come with the widget
// fixture.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../documents/doc_check_util.h"
#include "../platform/ui/qt_harness.h"
#include "client/exports.h"
#include "documents/sheet_report.h"
#include "platform/codepage.h"
#include "ansi_text.h"

namespace qx::client::testing {

using qx::test::A;

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The client's report defaults, as start-up applies them, once per program.
inline void ClientDefaults() {
  static const bool applied = [] {
    ApplyClientReportDefaults();
    return true;
  }();
  (void)applied;
}

class ExportTest : public platform::testing::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    ClientDefaults();
    ConfigureExportDialog(dialog);
    host.SaveDialog = &dialog;
    host.ExecuteRequest = [this](const std::string& request, const std::vector<platform::TVariant>& values) {
      requests.push_back(request);
      sent = values;
      if (!answer) return static_cast<TQXMemoryBook*>(nullptr);
      given.Assign(answer.get());
      return &given;
    };
    host.SetProgress = [this](bool full) { progress.push_back(full); };
    host.Repaint = [this] { ++repaints; };
    host.ServerDate = [] { return platform::EncodeDate(2016, 3, 5); };
    host.ClientName = [this] { return clientName; };
    host.AddPercent = [] { return platform::TVariant::Int64(12); };
  }

  // The one box shown since the test began.
  const platform::MessageBoxRecord& OnlyBox() {
    EXPECT_EQ(boxes.Shown().size(), 1u);
    static const platform::MessageBoxRecord none;
    return boxes.Shown().empty() ? none : boxes.Shown().front();
  }

  qx::testing::ScratchDir dir;
  platform::TSaveDialog dialog;
  TExportHost host;
  std::unique_ptr<TQXMemoryBook> answer;  // what the server answers; nullptr: the request fails
  TQXMemoryBook given;                    // the answer the last request gave
  std::vector<std::string> requests;
  std::vector<platform::TVariant> sent;
  std::vector<bool> progress;
  int repaints = 0;
  std::string clientName;
};

}  // namespace qx::client::testing
