/*
 * Splits a count of items across up to four threads. A shared atomic counter hands out item
 * numbers in order, and the calling thread works as worker 0. Helper threads are joined before the
 * stored exception, if any, is rethrown.
 */
#include "project/threadpool.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace project {

int threadsFor(qsizetype count, qsizetype perThread) {
    const qsizetype most = std::min(std::max(1, QThread::idealThreadCount()), 4);
    // With 8 processors, most is 4. For 100 items at 16 per thread, 100/16 = 6 is capped to 4. For
    // 10 items, 0 is raised to 1.
    return int(qBound(qsizetype(1), count / std::max(qsizetype(1), perThread), most));
}

void runOnThreads(qsizetype count, int threads,
                  const std::function<bool(qsizetype item, int worker)>& work) {
    std::atomic<qsizetype> next{0};
    std::atomic<bool> stop{false};
    std::mutex failureLock;
    qsizetype failedAt = count;
    std::exception_ptr failure;
    auto run = [&](int worker) {
        while (!stop) {
            const qsizetype item = next++;
            if (item >= count)
                return;
            {
                const std::lock_guard<std::mutex> lock(failureLock);
                // Items after the lowest failed one are skipped. Lower items still run and may
                // replace the recorded exception with their own.
                if (item > failedAt)
                    return;
            }
            try {
                if (!work(item, worker))
                    stop = true;
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failureLock);
                if (item < failedAt) {
                    failedAt = item;
                    failure = std::current_exception();
                }
            }
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(run, t);
    run(0);
    for (std::thread& helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace project
