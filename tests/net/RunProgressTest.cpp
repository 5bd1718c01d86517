#include "net/RunProgress.h"
#include "net/DownloadStatus.h"
#include "sys/ThreadNotes.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

namespace {

constexpr uint64_t KiB = 1024;

TEST(RunProgress, KnownSizesMakeOnePercentageOverTheRun) {
    RunProgress run;
    run.Begin();
    EXPECT_EQ(RunProgress::Percent(run.Figures()), -1) << "nothing planned";
    run.Plan(400 * KiB, 0);
    {
        const RunFile first(run, 100 * KiB);
        run.FileBytes(50 * KiB, 100 * KiB);
        EXPECT_EQ(RunProgress::Percent(run.Figures()), 12);
        run.FileBytes(100 * KiB, 100 * KiB);
    }
    EXPECT_EQ(RunProgress::Percent(run.Figures()), 25) << "the next file goes on from there";
    {
        const RunFile second(run, 300 * KiB);
        run.FileBytes(150 * KiB, 300 * KiB);
        const RunFigures figures = run.Figures();
        EXPECT_EQ(figures.doneBytes, 250 * KiB);
        EXPECT_EQ(figures.totalBytes, static_cast<int64_t>(400 * KiB));
        EXPECT_FALSE(figures.estimated);
    }
}

// Files fetched together, each on its own thread, and their bytes reported from the
// scheduler's thread for the one each transfer is for: one percentage over all.
TEST(RunProgress, FilesUnderWayTogetherAddUp) {
    RunProgress run;
    run.Begin();
    run.Plan(400 * KiB, 0);
    auto first = std::make_unique<RunFile>(run, 100 * KiB);
    ThreadNotes* const firstFetcher = &CurrentThreadNotes();
    // The second file's thread starts its file, then ends it when told.
    std::promise<ThreadNotes*> secondStarted;
    std::promise<void> endSecond;
    std::thread second([&] {
        const RunFile file(run, 300 * KiB);
        secondStarted.set_value(&CurrentThreadNotes());
        endSecond.get_future().wait();
    });
    ThreadNotes* const secondFetcher = secondStarted.get_future().get();
    std::thread([&] {
        {
            const NoteForThread forFirst(firstFetcher);
            run.FileBytes(100 * KiB, 100 * KiB);
        }
        const NoteForThread forSecond(secondFetcher);
        run.FileBytes(100 * KiB, 300 * KiB);
    }).join();
    RunFigures figures = run.Figures();
    EXPECT_EQ(figures.doneBytes, 200 * KiB);
    EXPECT_EQ(figures.totalBytes, static_cast<int64_t>(400 * KiB));
    EXPECT_EQ(RunProgress::Percent(figures), 50);
    first.reset(); // the first file ends; what arrived of the second stays counted
    EXPECT_EQ(run.Figures().doneBytes, 200 * KiB);
    endSecond.set_value();
    second.join();
    figures = run.Figures();
    EXPECT_EQ(figures.doneBytes, 200 * KiB);
    EXPECT_EQ(figures.totalBytes, static_cast<int64_t>(200 * KiB));
}

TEST(RunProgress, UnknownSizesAreLearnedAsTheAnswersArrive) {
    RunProgress run;
    run.Begin();
    run.Plan(0, 3);
    {
        const RunFile first(run, 0);
        run.FileBytes(10 * KiB, 0);
        EXPECT_EQ(run.Figures().totalBytes, -1) << "no size is known yet";
        run.FileBytes(10 * KiB, 40 * KiB);
        const RunFigures figures = run.Figures();
        // Each file not answered yet counts as large as the average answered one.
        EXPECT_EQ(figures.totalBytes, static_cast<int64_t>(120 * KiB));
        EXPECT_TRUE(figures.estimated);
        run.FileBytes(40 * KiB, 40 * KiB);
    }
    {
        const RunFile second(run, 0);
        run.FileBytes(0, 200 * KiB);
        EXPECT_EQ(run.Figures().totalBytes, static_cast<int64_t>((40 + 200 + 120) * KiB));
        run.FileBytes(200 * KiB, 200 * KiB);
    }
    {
        const RunFile third(run, 0);
        run.FileBytes(10 * KiB, 10 * KiB);
    }
    const RunFigures figures = run.Figures();
    EXPECT_EQ(figures.doneBytes, 250 * KiB);
    EXPECT_EQ(figures.totalBytes, static_cast<int64_t>(250 * KiB));
    EXPECT_FALSE(figures.estimated);
    EXPECT_EQ(RunProgress::Percent(figures), 100);
}

TEST(RunProgress, TheAnnouncedSizeReplacesThePlannedOneAndNothingRunsAheadOfTheBytes) {
    RunProgress run;
    run.Begin();
    // A package planned by the manifest's size in KiB, announced a little larger.
    run.Plan(1000 * KiB, 0);
    const RunFile package(run, 1000 * KiB);
    run.FileBytes(0, 1000 * KiB + 700);
    EXPECT_EQ(run.Figures().totalBytes, static_cast<int64_t>(1000 * KiB + 700));
    // A host that sends more than it announced: the total is never below the bytes.
    run.FileBytes(1200 * KiB, 1000 * KiB + 700);
    EXPECT_EQ(run.Figures().totalBytes, static_cast<int64_t>(1200 * KiB));
    EXPECT_EQ(RunProgress::Percent(run.Figures()), 100);
}

TEST(RunProgress, BytesOutsideAPlannedFileAndANewRunCountNothing) {
    RunProgress run;
    run.Begin();
    run.FileBytes(5 * KiB, 5 * KiB); // a list, no file of the plan
    EXPECT_EQ(run.Figures().doneBytes, 0u);
    run.Plan(10 * KiB, 0);
    {
        const RunFile file(run, 10 * KiB);
        run.FileBytes(10 * KiB, 10 * KiB);
    }
    run.Begin();
    EXPECT_EQ(run.Figures().doneBytes, 0u);
    EXPECT_EQ(run.Figures().totalBytes, -1);
}

struct StatusCase {
    const char* what;
    uint64_t done;
    int64_t total;
    double rate;
    bool rateKnown;
    int64_t bytesPerSecond;
    int64_t secondsLeft;
};

TEST(DownloadStatus, RateAndTimeLeft) {
    const StatusCase cases[] = {
        {"no rate yet", 10, 100, 0, false, -1, -1},
        {"no total yet", 10, -1, 50, true, 50, -1},
        {"time left rounds up", 10, 100, 40, true, 40, 3},
        {"nothing arrives: no time left to give", 10, 100, 0, true, 0, -1},
        {"all done", 100, 100, 0, true, 0, 0},
    };
    for (const StatusCase& c : cases) {
        RunFigures run;
        run.doneBytes = c.done;
        run.totalBytes = c.total;
        const DownloadStatusFigures figures =
            DownloadStatusMeter::Combine(run, c.rate, c.rateKnown);
        EXPECT_EQ(figures.doneBytes, static_cast<int64_t>(c.done)) << c.what;
        EXPECT_EQ(figures.totalBytes, c.total) << c.what;
        EXPECT_EQ(figures.bytesPerSecond, c.bytesPerSecond) << c.what;
        EXPECT_EQ(figures.secondsLeft, c.secondsLeft) << c.what;
    }
}

TEST(DownloadStatus, TheRateIsTheBytesReceivedOverTheLastSeconds) {
    RunProgress run;
    run.Begin();
    TransferPace pace;
    DownloadStatusMeter meter(run, pace);
    const auto start = DownloadStatusMeter::Clock::now();
    EXPECT_EQ(meter.Sample(start).bytesPerSecond, -1);
    pace.Received(2000);
    EXPECT_EQ(meter.Sample(start + std::chrono::seconds(2)).bytesPerSecond, 1000);
    // Nothing more arrives: once the window has passed, the rate is 0.
    EXPECT_EQ(meter.Sample(start + std::chrono::seconds(9)).bytesPerSecond, 0);
    EXPECT_EQ(meter.Sample(start + std::chrono::seconds(10)).bytesPerSecond, 0);
}

} // namespace
