// vidmorph-worker-startup: what a worker process costs a file before it
// converts anything. A job whose input is not there ends as soon as the
// input is opened; the time from starting it to its end over many runs
// (median and best): in a worker forked by the worker host (as the queue
// starts them), in a worker program started on its own, and in process.
// The differences are the start-up costs (the host's fork, or exec and
// loading the program with its libraries; the job over the pipe, the end
// read back); the host's own start, once a batch, is timed apart.
//
//   vidmorph-worker-startup [RUNS]   (default 40)
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "file_runner.h"
#include "worker_location.h"

namespace {

using namespace vidmorph;
using Clock = std::chrono::steady_clock;

// Milliseconds from Start to the End event of one job.
double TimeOneJob(TFileRunner& ARunner, const TWorkerJob& AJob) {
    std::mutex m;
    std::condition_variable cv;
    bool ended = false;
    const Clock::time_point start = Clock::now();
    if (!ARunner.Start(AJob, [&](const TWorkerEvent& e) {
            if (e.Kind != TWorkerEvent::End) return;
            std::lock_guard lock(m);
            ended = true;
            cv.notify_all();
        })) {
        std::fprintf(stderr, "vidmorph-worker-startup: %s\n", ARunner.LastError().c_str());
        std::exit(1);
    }
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return ended; });
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
    double median, best;
};

Figures Summary(std::vector<double> AMs) {
    std::sort(AMs.begin(), AMs.end());
    return {AMs[AMs.size() / 2], AMs.front()};
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const std::string worker = FindWorker();
    if (worker.empty()) {
        std::fprintf(stderr, "vidmorph-worker-startup: vidmorph-worker was not found; run make build first\n");
        return 1;
    }
    TWorkerJob job;
    InitInputOptions(job.Input);
    job.Input.FileName = "/nonexistent/vidmorph-startup-probe.avi";
    InitOutputOptions(job.Output);
    job.Output.FileName = "/nonexistent/vidmorph-startup-probe.mp4";
    TWorkerHost host(worker);
    double hostStart = 0;
    {
        const auto first = MakeWorkerRunner(worker, {}, &host);
        hostStart = TimeOneJob(*first, job);  // starts the host
    }
    std::vector<double> hosted, alone, inProcess;
    for (int r = 0; r < runs; ++r) {
        hosted.push_back(TimeOneJob(*MakeWorkerRunner(worker, {}, &host), job));
        alone.push_back(TimeOneJob(*MakeWorkerRunner(worker, {}), job));
        inProcess.push_back(TimeOneJob(*MakeInProcessRunner(nullptr), job));
    }
    const Figures h = Summary(hosted), a = Summary(alone), p = Summary(inProcess);
    std::printf("Worker start-up (%d runs, a job that ends at its missing input):\n", runs);
    std::printf("  forked by the worker host:   median %.1f ms, best %.1f ms\n", h.median, h.best);
    std::printf("  worker program on its own:   median %.1f ms, best %.1f ms\n", a.median, a.best);
    std::printf("  in process:                  median %.1f ms, best %.1f ms\n", p.median, p.best);
    std::printf("  a file's worker costs %.1f ms (host) or %.1f ms (on its own); the host's start, once: %.1f ms\n",
                h.median - p.median, a.median - p.median, hostStart);
    return 0;
}
