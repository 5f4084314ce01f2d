// The fault injector: count-down, once or persistent, partial writes, and
// the loop over every write of a step.
#include <gtest/gtest.h>

#include "platform/os_error.h"
#include "platform/testing/fault_env.h"
#include "platform/testing/mem_env.h"
#include "platform/whole_file.h"

namespace pm::platform {
namespace {

// Arms faults in a FaultEnv laid over a MemEnv and checks both what the caller is told and what
// reached the base. A test makes its calls through the wrapper, or through a file opened from it,
// and names with FailNth the kind of operation, which call of that kind fails and the code it
// reports. Looking at the base afterwards shows whether a failed call left a trace. The last test
// puts this to use: one run without faults counts the writes of a step, and then each of those
// writes is made to fail in a run of its own.
std::unique_ptr<File> OpenForWrite(Env& env, const std::string& path) {
  OpenOptions o;
  o.write = true;
  o.create = true;
  int code = 0;
  return env.Open(path, o, &code);
}

TEST(FaultEnvTest, FailsTheNthWriteOnce) {
  MemEnv base;
  FaultEnv env(base);
  auto f = OpenForWrite(env, "t.bin");
  ASSERT_TRUE(f);
  env.FailNth(FaultOp::kWrite, 3, kOsDiskFull);
  std::vector<int> codes;
  for (int i = 0; i < 5; ++i) codes.push_back(f->Write("ab", 2).os_code);
  // Only the third call reports the fault. The fourth and fifth succeed because a fault is spent
  // after one hit unless it is armed as persistent.
  EXPECT_EQ(codes, (std::vector<int>{0, 0, kOsDiskFull, 0, 0}));
  // A failed call is counted like any other, so calls gives 5 and failures gives 1.
  EXPECT_EQ(env.calls(FaultOp::kWrite), 5);
  EXPECT_EQ(env.failures(FaultOp::kWrite), 1);
  int code = 0;
  // Four successful writes of 2 bytes each make 8.
  EXPECT_EQ(f->Size(&code), 8);  // the failed write wrote nothing
}

TEST(FaultEnvTest, PersistentFaultsKeepFailing) {
  MemEnv base;
  FaultEnv env(base);
  auto f = OpenForWrite(env, "t.bin");
  ASSERT_TRUE(f);
  // A persistent fault covers the second write and those after it, until ClearFaults.
  env.FailNth(FaultOp::kWrite, 2, kOsIoError, /*persistent=*/true);
  EXPECT_TRUE(f->WriteAt(0, "a", 1).ok());
  EXPECT_EQ(f->WriteAt(1, "b", 1).os_code, kOsIoError);
  // Write and WriteAt share one count under kWrite: the WriteAt at offset 0 was call 1, the one at
  // offset 1 was call 2, and this Write is call 3.
  EXPECT_EQ(f->Write("c", 1).os_code, kOsIoError);
  EXPECT_TRUE(f->Truncate(0) == 0);  // other operations are not affected
  env.ClearFaults();
  EXPECT_TRUE(f->Write("d", 1).ok());
}

TEST(FaultEnvTest, PartialWritesStopHalfway) {
  MemEnv base;
  FaultEnv env(base);
  env.SetPartialWrites(true);
  auto f = OpenForWrite(env, "t.bin");
  ASSERT_TRUE(f);
  env.FailNth(FaultOp::kWrite, 1, kOsDiskFull);
  const IoResult r = f->Write("abcdefg", 7);
  EXPECT_EQ(r.os_code, kOsDiskFull);
  // Half of 7 rounds down to 3. The result carries the error code and the byte count together, so
  // a caller can see how much was written before the failure.
  EXPECT_EQ(r.bytes, 3u);
  f->Close();
  std::string s;
  // Reading through the base goes round the injector and shows what was really stored.
  ASSERT_EQ(ReadFileToString(base, "t.bin", &s), 0);
  EXPECT_EQ(s, "abc");
}

TEST(FaultEnvTest, EveryOperationKind) {
  MemEnv base;
  FaultEnv env(base);
  // The file is made in the base directly, so this setup does not pass through the injector.
  ASSERT_EQ(WriteStringToFile(base, "t.bin", "data"), 0);
  env.FailNth(FaultOp::kOpen, 1, kOsTooManyFiles);
  int code = 0;
  EXPECT_FALSE(env.Open("t.bin", OpenOptions{}, &code));
  EXPECT_EQ(code, kOsTooManyFiles);
  // The open fault was used up by the call above, so this open goes through. The options do not
  // ask for truncation, and the 4 bytes of "data" are still there for the reads below.
  auto f = OpenForWrite(env, "t.bin");
  ASSERT_TRUE(f);
  char buf[4];
  env.FailNth(FaultOp::kRead, 1, kOsIoError);
  EXPECT_EQ(f->ReadAt(0, buf, 4).os_code, kOsIoError);
  EXPECT_EQ(f->ReadAt(0, buf, 4).bytes, 4u);
  env.FailNth(FaultOp::kSync, 1, kOsIoError);
  EXPECT_EQ(f->Sync(), kOsIoError);
  env.FailNth(FaultOp::kTruncate, 1, kOsAccessDenied);
  EXPECT_EQ(f->Truncate(0), kOsAccessDenied);
  // A failed Truncate must leave the file alone: the size is still 4, not 0.
  EXPECT_EQ(f->Size(&code), 4);
  env.FailNth(FaultOp::kRemove, 1, kOsAccessDenied);
  EXPECT_EQ(env.Remove("t.bin"), kOsAccessDenied);
  // The base still has the file, so the failed Remove was not passed on.
  EXPECT_TRUE(base.FileExists("t.bin"));
}

// The pattern other subsystems use: count a step's writes, then fail each
// one in turn and check that the failure is reported, never swallowed.
TEST(FaultEnvTest, LoopOverEveryWriteOfAStep) {
  // The step takes its Env as a parameter so that the same code runs on the counting wrapper and
  // on each faulty one. It stops at the first failure and returns that code.
  const auto step = [](Env& env) {
    if (const int code = WriteStringToFile(env, "a.txt", "first")) return code;
    return WriteStringToFile(env, "b.txt", "second");
  };
  MemEnv counting_base;
  FaultEnv counting(counting_base);
  ASSERT_EQ(step(counting), 0);
  const int writes = counting.calls(FaultOp::kWrite);
  // Pins the count at one write per file. With a count of 0 the loop below would run no checks and
  // still pass.
  ASSERT_EQ(writes, 2);
  for (int n = 1; n <= writes; ++n) {
    // A new base for each round keeps files left by one run from satisfying the FileExists check
    // of the next.
    MemEnv base;
    FaultEnv env(base);
    env.FailNth(FaultOp::kWrite, n, kOsDiskFull);
    EXPECT_EQ(step(env), kOsDiskFull) << "write " << n;
    // With n == 1 the write to a.txt fails and the step returns before it opens b.txt. With n == 2
    // b.txt has already been created by its open when its write fails, so it exists although the
    // step failed.
    EXPECT_EQ(base.FileExists("b.txt"), n == 2) << "write " << n;
  }
}

}  // namespace
}  // namespace pm::platform
