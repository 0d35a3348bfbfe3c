// The index over real files: reopening, the memory device, transactions with
// a process killed in the middle of one, and two processes changing one QI
// file under the header lock.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "child_process.h"
#include "foundation/file_test_support.h"
#include "index_checker.h"
#include "tables/storage/index_disk_file.h"
#include "tables/storage/index_file.h"
#include "tables/storage/index_keys.h"

namespace qx {
namespace {

using Bytes = std::vector<std::uint8_t>;

class IndexDiskTest : public test::FileFixture {
 protected:
  std::unique_ptr<TQXIndex> NewIndex() {
    auto ix = std::make_unique<TQXIndex>(&Order);
    Order.InstallOn(*ix);
    return ix;
  }
  static Bytes Key(int v) {
    Bytes k(8, 0);
    k[0] = std::uint8_t(v >> 16);
    k[1] = std::uint8_t(v >> 8);
    k[2] = std::uint8_t(v);
    return k;
  }
  test::IndexCheck Check(const std::string& name) {
    std::string s = test::ReadBytes(name);
    return test::CheckIndexImage(Bytes(s.begin(), s.end()), Order);
  }
  std::vector<std::int64_t> RecNos(const test::IndexCheck& r) {
    std::vector<std::int64_t> v;
    for (auto& it : r.Items) v.push_back(it.RecNo);
    return v;
  }

  TQXKeyOrder Order{8};
};

TEST_F(IndexDiskTest, ReopenKeepsItems) {
  std::string name = Path("TAG.QI");
  auto ix = NewIndex();
  ix->CreateIndex(name, "TAG", 8, true, 2048, "ORDERS", qi::qbmRightLeft);
  ix->OpenIndex(name);
  for (int i = 1; i <= 2000; ++i) {
    auto k = Key(i * 7919 % 2000);
    ix->AddKey(k.data(), 0, i);
  }
  ix->CloseIndex();
  auto r = Check(name);
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.Items.size(), 2000u);
  ix->OpenIndex(name);
  EXPECT_EQ(ix->TableName(), "ORDERS");
  EXPECT_EQ(ix->TagName(), "TAG");
  EXPECT_EQ(ix->GetKeyCount(), 2000);
  auto k = Key(1234);
  ASSERT_TRUE(ix->FindKey(k.data(), 0));
  EXPECT_EQ(std::memcmp(ix->CurrentKey(), k.data(), 8), 0);
}

TEST_F(IndexDiskTest, MemoryDeviceSavesOnClose) {
  std::string name = Path("MEM.QI");
  auto ix = NewIndex();
  ix->CreateIndex(name, "MEM", 8, true, 1024, "T", qi::qbmRightLeft);
  ix->SetDevice(qdtMemory);
  ix->OpenIndex(name);
  for (int i = 1; i <= 300; ++i) ix->AddKey(Key(i).data(), 0, i);
  // Nothing reaches the disk file before the index closes.
  EXPECT_EQ(Check(name).Items.size(), 0u);
  ix->CloseIndex(true);
  auto r = Check(name);
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.Items.size(), 300u);
}

TEST_F(IndexDiskTest, TransactionsRollBackAndCommit) {
  std::string name = Path("TX.QI");
  auto ix = NewIndex();
  ix->CreateIndex(name, "TX", 8, true, 1024, "T", qi::qbmRightLeft);
  ix->OpenIndex(name);
  for (int i = 1; i <= 100; ++i) ix->AddKey(Key(i).data(), 0, i);
  ASSERT_TRUE(ix->StartTransaction(false));
  EXPECT_TRUE(ix->InTransaction());
  EXPECT_QX_ERROR(ix->EmptyIndex(), "Transaction must not be started");
  ix->OpenIndex(name);
  ASSERT_TRUE(ix->StartTransaction(false));
  for (int i = 101; i <= 400; ++i) ix->AddKey(Key(i).data(), 0, i);
  EXPECT_EQ(ix->GetKeyCount(), 400);
  ix->RollbackTransaction();
  EXPECT_EQ(ix->GetKeyCount(), 100);
  ASSERT_TRUE(ix->StartTransaction(false));
  for (int i = 101; i <= 400; ++i) ix->AddKey(Key(i).data(), 0, i);
  ix->CommitTransaction();
  ix->CloseIndex();
  auto r = Check(name);
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.Items.size(), 400u);
}

// An index held exclusively keeps the inner blocks it read in memory; a
// rollback takes the file back under them (a root split undone, separators
// gone), and the images go with it: the additions after the rollback start
// from the file as it is again.
TEST_F(IndexDiskTest, ExclusiveIndexForgetsWhatARollbackUndid) {
  std::string name = Path("XR.QI");
  auto ix = NewIndex();
  ix->CreateIndex(name, "XR", 8, true, 1024, "T", qi::qbmRightLeft);
  ix->SetExclusive(true);
  ix->OpenIndex(name);
  for (int i = 1; i <= 100; ++i) ix->AddKey(Key(i * 7919 % 100000).data(), 0, i);
  ASSERT_TRUE(ix->StartTransaction(false));
  for (int i = 101; i <= 3000; ++i) ix->AddKey(Key(i * 7919 % 100000).data(), 0, i);
  EXPECT_EQ(ix->GetKeyCount(), 3000);
  ix->RollbackTransaction();
  EXPECT_EQ(ix->GetKeyCount(), 100);
  ASSERT_TRUE(ix->StartTransaction(false));
  for (int i = 3001; i <= 5000; ++i) ix->AddKey(Key(i * 104729 % 100000).data(), 0, i);
  ix->CommitTransaction();
  auto k = Key(7919);
  ASSERT_TRUE(ix->FindKey(k.data(), 0));
  EXPECT_EQ(ix->RecNo(), 1);
  ix->CloseIndex();
  auto r = Check(name);
  ASSERT_EQ(r.Error, "");
  EXPECT_EQ(r.Items.size(), 2100u);
}

// A process killed inside a transaction leaves the file as it was before the
// transaction once the next user finishes it.
TEST_F(IndexDiskTest, KilledInsideATransaction) {
  std::string name = Path("CRASH.QI");
  {
    auto ix = NewIndex();
    ix->CreateIndex(name, "CRASH", 8, true, 1024, "T", qi::qbmRightLeft);
    ix->OpenIndex(name);
    for (int i = 1; i <= 500; ++i) ix->AddKey(Key(i * 3).data(), 0, i);
  }
  auto before = Check(name);
  ASSERT_EQ(before.Error, "");
  test::ChildProcess child([&](test::ChildProcess&) {
    auto ix = NewIndex();
    ix->OpenIndex(name);
    ix->StartTransaction(false);
    for (int i = 1; i <= 3000; ++i) {
      ix->AddKey(Key(i * 5 + 1).data(), 0, 1000 + i);
      if (i == 2000) kill(getpid(), SIGKILL);
    }
    return 0;
  });
  ASSERT_EQ(child.Join(), -SIGKILL);
  auto ix = NewIndex();
  ix->OpenIndex(name);
  ix->FinalizeTransaction();
  EXPECT_EQ(ix->GetKeyCount(), 500);
  ix->CloseIndex();
  auto after = Check(name);
  ASSERT_EQ(after.Error, "");
  EXPECT_EQ(RecNos(after), RecNos(before));
}

// An index held exclusively adds inside the pages its transaction holds
// (the items move where the journal keeps the blocks, nothing is copied in
// or out). A child adds keys among the old ones and past the last one (the
// full last leaf then starts a new leaf) with few pages held, so that they
// are written out to the journal and the file while it adds, and is killed
// before its k-th file operation: the index is then the old one or, once
// the commit was decided, the new one, whole by the checker and by a walk.
TEST_F(IndexDiskTest, ExclusiveAdditionsKilledAtAnyOperationLeaveTheOldOrTheNewIndex) {
  const std::string name = Path("XK.QI");
  std::vector<std::int64_t> oldRecNos, newRecNos;
  {
    auto ix = NewIndex();
    ix->CreateIndex(name, "XK", 8, true, 1024, "T", qi::qbmRightLeft);
    ix->SetExclusive(true);
    ix->OpenIndex(name);
    for (int i = 1; i <= 400; ++i) ix->AddKey(Key(i * 7919 % 4000).data(), 0, i);
  }
  const auto before = Check(name);
  ASSERT_EQ(before.Error, "");
  const std::string oldBytes = test::ReadBytes(name);
  // Keys 0..3999 step 10-ish among the old ones, then 4000.. past the last.
  auto newKey = [](int i) { return i <= 900 ? Key(i * 104729 % 4000) : Key(4000 + i); };
  const int added = 1400;
  auto expectNew = [&] {
    std::vector<std::pair<Bytes, std::int64_t>> all;
    for (const auto& it : before.Items) all.push_back({it.Key, it.RecNo});
    for (int i = 1; i <= added; ++i) all.push_back({newKey(i), 1000 + i});
    std::sort(all.begin(), all.end());
    std::vector<std::int64_t> v;
    for (auto& a : all) v.push_back(a.second);
    return v;
  };
  oldRecNos = RecNos(before);
  newRecNos = expectNew();
  int finished = 0, sawOld = 0, sawNew = 0;
  for (int k = 1; k < 3000 && !finished; k += k < 60 ? 1 : 1 + k / 40) {
    test::WriteBytes(name, oldBytes);
    std::unique_ptr<TQXIndex> child;
    const auto open = [&] {
      child = NewIndex();
      child->SetExclusive(true);
      child->OpenIndex(name);
      auto& file = dynamic_cast<TQIDiskBlockFile&>(child->BlockFile()).File();
      file.SetJournalBlockSize(2048);
      file.SetJournalGatherLimit(6 * 2048);
    };
    const test::KilledRun run = test::RunKilledBefore(k, name + ".QT", open, [&] {
      child->StartTransaction(false);
      for (int i = 1; i <= added; ++i) child->AddKey(newKey(i).data(), 0, 1000 + i);
      child->CommitTransaction();
    });
    const int rc = run.ExitCode;
    const bool decided = run.Decided;
    ASSERT_TRUE(rc == 0 || rc == -SIGKILL) << "k=" << k << " rc=" << rc;
    if (rc == 0) finished = k;
    auto ix = NewIndex();
    ix->OpenIndex(name);
    ix->FinalizeTransaction();
    std::vector<std::int64_t> walked;
    if (ix->First()) {
      do walked.push_back(ix->RecNo());
      while (ix->Next() == 1);
    }
    ix->CloseIndex();
    const auto r = Check(name);
    ASSERT_EQ(r.Error, "") << "k=" << k;
    const auto now = RecNos(r);
    EXPECT_EQ(walked, now) << "k=" << k;
    if (decided) {
      EXPECT_EQ(now, newRecNos) << "killed before operation " << k << " after the decision";
    } else {
      EXPECT_TRUE(now == oldRecNos || now == newRecNos) << "killed before operation " << k;
    }
    sawOld += now == oldRecNos;
    sawNew += now == newRecNos;
  }
  EXPECT_GT(finished, 20) << "the additions and the commit run through many operations";
  EXPECT_GT(sawOld, 10);
  EXPECT_GT(sawNew, 0);
}

// Two processes add to one file at the same time; each change holds the
// header lock, so the file ends with every item of both and stays consistent.
TEST_F(IndexDiskTest, TwoProcessesShareOneFile) {
  std::string name = Path("SHARED.QI");
  {
    auto ix = NewIndex();
    ix->CreateIndex(name, "SHARED", 8, true, 1024, "T", qi::qbmRightLeft);
  }
  // Locks are waited for in short steps rather than put to the user.
  NetworkAccessTries = 20000;
  NetworkAccessDelay = 1;
  const int perProcess = 1500;
  test::ChildProcess child([&](test::ChildProcess&) {
    try {
      auto ix = NewIndex();
      ix->OpenIndex(name);
      for (int i = 0; i < perProcess; ++i) {
        ix->AddKey(Key(i * 2 + 1).data(), 0, 2 * i + 2);
        if (i % 8 == 0) usleep(200);  // leave the other process a gap at the lock
      }
      ix->CloseIndex();
    } catch (const std::exception& e) {
      fprintf(stderr, "child: %s\n", e.what());
      return 1;
    }
    return 0;
  });
  auto ix = NewIndex();
  ix->OpenIndex(name);
  for (int i = 0; i < perProcess; ++i) {
    ix->AddKey(Key(i * 2).data(), 0, 2 * i + 1);
    if (i % 8 == 0) usleep(200);
  }
  ASSERT_EQ(child.Join(), 0);
  EXPECT_EQ(ix->GetKeyCount(), 2 * perProcess);
  ix->CloseIndex();
  auto r = Check(name);
  ASSERT_EQ(r.Error, "");
  ASSERT_EQ(r.Items.size(), size_t(2 * perProcess));
  for (int i = 0; i < 2 * perProcess; ++i) ASSERT_EQ(r.Items[size_t(i)].RecNo, i + 1);
}

}  // namespace
}  // namespace qx
