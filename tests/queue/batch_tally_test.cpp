// The batch's counts and clocks both front ends show: results counted by
// kind, the first running file leads, a file's time left at its own speed,
// the batch's from the media of all files together.
#include "batch_tally.h"

#include <gtest/gtest.h>

namespace vidmorph {
namespace {

using namespace std::chrono_literals;

TEST(BatchTally, CountsLeadsAndTimesLeft) {
    const TBatchTally::Clock::time_point t0{};
    TBatchTally tally;
    tally.Start(40000, t0);  // four files of 10 s
    EXPECT_TRUE(tally.Leads(0));  // nothing runs yet
    tally.FileStarted(0, 10000, t0);
    tally.FileStarted(1, 10000, t0 + 1s);
    EXPECT_TRUE(tally.Leads(0));
    EXPECT_FALSE(tally.Leads(1));
    EXPECT_EQ(tally.FileLeftMs(0, t0 + 2s), std::nullopt);  // no progress said yet
    // File 0: 2.5 s of its 10 s in 2 s; file 1: 1 s in 1 s.
    tally.FileProgress(0, 2500, 10000);
    tally.FileProgress(1, 1000, 10000);
    EXPECT_EQ(tally.FileElapsedMs(0, t0 + 2s), 2000);
    EXPECT_EQ(tally.FileLeftMs(0, t0 + 2s), 6000);
    EXPECT_EQ(tally.FileLeftMs(1, t0 + 2s), 9000);
    // 3.5 s of 40 s in 2 s.
    ASSERT_TRUE(tally.LeftMs(t0 + 2s).has_value());
    EXPECT_NEAR(double(*tally.LeftMs(t0 + 2s)), 2000.0 * 36.5 / 3.5, 50);

    tally.FileEnded(0, TFileResult::Done);
    EXPECT_TRUE(tally.Leads(1));
    EXPECT_FALSE(tally.Running(0));
    tally.FileEnded(2, TFileResult::Fail, 10000);  // failed before it started: its media is behind us
    tally.FileEnded(3, TFileResult::NotStarted, 10000);
    tally.FileEnded(1, TFileResult::Abort);
    EXPECT_EQ(tally.Done(), 1);
    EXPECT_EQ(tally.Failed(), 1);
    EXPECT_EQ(tally.Aborted(), 1);
    EXPECT_EQ(tally.NotStarted(), 1);
    EXPECT_EQ(tally.RunningCount(), 0);
    EXPECT_EQ(tally.ElapsedMs(t0 + 5s), 5000);

    tally.Start(0, t0 + 10s);  // a new batch starts afresh; no length known
    EXPECT_EQ(tally.Done(), 0);
    EXPECT_EQ(tally.LeftMs(t0 + 12s), std::nullopt);
}

}  // namespace
}  // namespace vidmorph
