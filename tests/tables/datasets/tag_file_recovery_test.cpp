// What a dead process leaves of a table's QI files and structure rewrites:
// a QI file that cannot be an index is built again from the records by a
// user who can take it for himself, the files a build or a rewrite makes
// beside their targets go, and a pack killed at any write leaves tags that
// list exactly the kept records.
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "data_set_test_support.h"
#include "kill_at_every_write.h"
#include "platform/files.h"
#include "tables/storage/storage_messages.h"

namespace qx {
namespace {

using test::DataSetTest;
namespace fs = std::filesystem;

class TagFileRecovery : public DataSetTest {
 protected:
  // Two tags over eight parts; parts 1, 4 and 7 deleted, so that a pack
  // renumbers every kept record after the first.
  void SetUp() override {
    TQXDataSet ds;
    Create(ds, "PARTS", test::PartFields());
    OpenExclusive(ds, "PARTS");
    ds.AddIndex("PARTSBY_PRC", "BY_PRC", "PRC_ID", 0, {}, 0, 0);
    ds.AddIndex("PARTSSORT", "SORT", "ANALOG; PARTNER; [#C; 10000 - SORT_PRICE]", kTagDescending, {}, 0,
                kBuildKeyByKey);
    for (int i = 1; i <= 8; ++i) AddPart(ds, 10 * i, "P" + std::to_string(i), i % 2, i % 3, 1000 * i);
    for (std::int64_t r : {1, 4, 7}) {
      ds.GotoRecordNo(r);
      ds.Delete();
    }
    ds.CloseTable(true);
  }

  std::string QI(const std::string& tag) const { return Dir() + "/PARTS" + tag + ".QI"; }

  // The PRC_ID of every live record along BY_PRC.
  static std::vector<std::int64_t> Prices(TQXDataSet& ds) {
    std::vector<std::int64_t> v;
    ds.SetIndexName("BY_PRC");
    for (ds.First(); !ds.GetEof(); ds.Next()) v.push_back(Int(ds, "PRC_ID"));
    return v;
  }
};

const std::vector<std::int64_t> kLivePrices = {20, 30, 50, 60, 80};

// An empty file (the build died right after creating it), one cut inside
// its header, and one that keeps its header but lost the blocks it names.
TEST_F(TagFileRecovery, AQIFileThatCannotBeAnIndexIsBuiltAgainAtTheNextOpen) {
  const std::uintmax_t whole = fs::file_size(QI("BY_PRC"));
  for (std::uintmax_t size : {std::uintmax_t{0}, std::uintmax_t{10}, whole / 2}) {
    SCOPED_TRACE("cut to " + std::to_string(size) + " bytes");
    for (bool exclusive : {true, false}) {
      fs::resize_file(QI("BY_PRC"), size);
      TQXDataSet ds;
      exclusive ? OpenExclusive(ds, "PARTS") : OpenShared(ds, "PARTS");
      EXPECT_EQ(fs::file_size(QI("BY_PRC")), whole);
      EXPECT_EQ(Prices(ds), kLivePrices);
      test::ExpectTagsConsistent(ds);
      ds.CloseTable(true);
    }
  }
}

TEST_F(TagFileRecovery, AnUnreadableQIFileAnotherUserHoldsIsReportedAndLeftAlone) {
  fs::resize_file(QI("BY_PRC"), 0);
  const platform::TFileHandle other =
      platform::OpenFileHandle(QI("BY_PRC"), platform::kAccessRead, platform::kShareDenyNone);
  ASSERT_NE(other, platform::kInvalidFileHandle);
  TQXDataSet ds;
  const std::string error = test::RaisedText([&] { OpenShared(ds, "PARTS"); });
  EXPECT_TRUE(test::Mentions(error, kMsgIndexCorrupt)) << error;
  EXPECT_EQ(fs::file_size(QI("BY_PRC")), 0u);
  platform::CloseFileHandle(other);
  // Once the other user is gone, the next open builds it.
  TQXDataSet again;
  OpenShared(again, "PARTS");
  EXPECT_EQ(Prices(again), kLivePrices);
  again.CloseTable(true);
}

// Names the platform makes beside a file for its new bytes, as a process
// with id 99999 that died would have left them.
TEST_F(TagFileRecovery, FilesADeadRewriteOrBuildLeftBesideTheTableGo) {
  const std::string qs = Dir() + "/PARTS.QS.~99999_0", qi = QI("SORT") + ".~99999_3";
  for (const std::string& f : {qs, qi}) std::ofstream(f) << "left";
  {
    // A user who shares the table leaves the QI file's neighbour: another
    // user's build may be writing it.
    TQXDataSet ds;
    OpenShared(ds, "PARTS");
    EXPECT_FALSE(fs::exists(qs));
    EXPECT_TRUE(fs::exists(qi));
    ds.CloseTable(true);
  }
  TQXDataSet ds;
  OpenExclusive(ds, "PARTS");
  EXPECT_FALSE(fs::exists(qi));
  ds.CloseTable(true);
}

// A transaction killed while it built a QI file's journal leaves it under a
// name of its own beside the journal's. The next open, shared as well,
// removes it; a file of that kind whose maker still runs stays until it
// has ended.
TEST_F(TagFileRecovery, AQIJournalADeadProcessLeftHalfBuiltGoesAtTheNextOpen) {
  test::ChildProcess killed([&](test::ChildProcess&) {
    TQXDataSet ds;
    OpenShared(ds, "PARTS");
    ds.SetIndexName("BY_PRC");
    platform::SetFileFaultHook([&](const char* op, const std::string& name, std::int64_t) {
      if (std::string(op) == "rename" && name.find(".QI.QT.~") != std::string::npos) raise(SIGKILL);
      return platform::FileFault{};
    });
    ds.StartTransaction(false);
    return 0;
  });
  ASSERT_EQ(killed.Join(), -SIGKILL);
  ASSERT_EQ(platform::ListDirectory(Dir(), "*.QI.QT.~*").size(), 1u);
  test::ChildProcess live([](test::ChildProcess& self) {
    self.Receive(60000);
    return 0;
  });
  const std::string living = QI("SORT") + ".QT.~" + std::to_string(live.Pid()) + "_2";
  std::ofstream(living) << "left";
  {
    TQXDataSet ds;
    OpenShared(ds, "PARTS");
    EXPECT_EQ(Prices(ds), kLivePrices);
    test::ExpectTagsConsistent(ds);
    ds.CloseTable(true);
  }
  EXPECT_EQ(platform::ListDirectory(Dir(), "*.QI.QT.~*"),
            std::vector<std::string>{living.substr(living.find_last_of('/') + 1)});
  live.Send();
  ASSERT_EQ(live.Join(), 0);
  TQXDataSet ds;
  OpenShared(ds, "PARTS");
  ds.CloseTable(true);
  EXPECT_EQ(platform::ListDirectory(Dir(), "*.~*"), std::vector<std::string>{});
}

TEST_F(TagFileRecovery, APackKilledAtAnyWriteLeavesTagsOfTheKeptRecords) {
  const test::KilledRuns runs = test::KillAtEveryWrite(
      Dir(), "PARTS",
      [](TQXDataSet& ds) {
        ds.CloseTable(true);
        ds.SetExclusive(true);
        ds.OpenTable();
      },
      [](TQXDataSet& ds) { ds.PackTable(); },
      [&](TQXDataSet& ds) {
        EXPECT_EQ(Prices(ds), kLivePrices);
        // What the dead pack left beside the files goes once a user has the
        // table to himself.
        ds.CloseTable(true);
        ds.SetExclusive(true);
        ds.OpenTable();
        ds.CloseTable(true);
        for (const auto& e : fs::directory_iterator(Dir())) {
          const std::string name = e.path().filename().string();
          EXPECT_EQ(name.find(".~"), std::string::npos) << name;
          EXPECT_EQ(name.find("###"), std::string::npos) << name;
        }
      });
  EXPECT_GE(runs.Writes, 0);
  EXPECT_GT(runs.Killed, 10);
  std::printf("%d kill points; the pack needs %d file operations\n", runs.Killed, runs.Writes);
}

}  // namespace
}  // namespace qx
