// The one thread pool of the project's steps: every item done once, the
// failure raised the one of the first item in order, a stop heeded.

#include "project/threadpool.h"

#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Lets QFETCH and addColumn carry the list of failing item indices.
Q_DECLARE_METATYPE(std::vector<qsizetype>)

class TestThreadPool : public QObject {
    Q_OBJECT
private slots:
    void everyItemOnce_data();
    void everyItemOnce();
    void firstFailureInOrder_data();
    void firstFailureInOrder();
    void stopBeginsNoMore();
};

void TestThreadPool::everyItemOnce_data() {
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<int>("threads");
    // The rows cover no items, fewer items than threads, one thread and many items over four
    // threads.
    QTest::newRow("nothing") << qsizetype(0) << 3;
    QTest::newRow("one item, more threads") << qsizetype(1) << 4;
    QTest::newRow("one thread") << qsizetype(200) << 1;
    QTest::newRow("four threads") << qsizetype(5000) << 4;
}

void TestThreadPool::everyItemOnce() {
    QFETCH(qsizetype, count);
    QFETCH(int, threads);
    // One counter per item plus one spare, so a count of zero still allocates; only indices below
    // count are checked.
    std::unique_ptr<std::atomic<int>[]> times(new std::atomic<int>[size_t(count) + 1]);
    for (qsizetype i = 0; i <= count; ++i)
        times[size_t(i)] = 0;
    std::atomic<bool> badWorker{false};
    // Each call gets an item index and the number of the worker running it; returning true lets
    // the run go on.
    project::runOnThreads(count, threads, [&](qsizetype item, int worker) {
        ++times[size_t(item)];
        // A worker number outside 0 to threads minus one is flagged rather than failed here, since
        // QVERIFY cannot run off the test thread.
        if (worker < 0 || worker >= threads)
            badWorker = true;
        return true;
    });
    QVERIFY(!badWorker);
    for (qsizetype i = 0; i < count; ++i)
        QCOMPARE(times[size_t(i)].load(), 1);
}

void TestThreadPool::firstFailureInOrder_data() {
    QTest::addColumn<int>("threads");
    QTest::addColumn<std::vector<qsizetype>>("failing");
    // Failing items are listed out of order, so the expected failure is the smallest index, not
    // the first listed: {7, 3} expects 3.
    QTest::newRow("one thread") << 1 << std::vector<qsizetype>{7, 3};
    QTest::newRow("four threads, far apart") << 4 << std::vector<qsizetype>{900, 40};
    QTest::newRow("four threads, side by side") << 4 << std::vector<qsizetype>{11, 10, 12};
}

void TestThreadPool::firstFailureInOrder() {
    QFETCH(int, threads);
    QFETCH(std::vector<qsizetype>, failing);
    const qsizetype count = 1000;
    const qsizetype first = *std::min_element(failing.begin(), failing.end());
    std::unique_ptr<std::atomic<bool>[]> done(new std::atomic<bool>[size_t(count)]);
    for (qsizetype i = 0; i < count; ++i)
        done[size_t(i)] = false;
    // Stays -1 if nothing is thrown, which fails the comparison below.
    qsizetype raised = -1;
    try {
        project::runOnThreads(count, threads, [&](qsizetype item, int) {
            if (std::find(failing.begin(), failing.end(), item) != failing.end())
                throw std::runtime_error(std::to_string(item));
            done[size_t(item)] = true;
            return true;
        });
    } catch (const std::runtime_error& e) {
        // The failing item's index comes back from the exception text, which was written with
        // std::to_string.
        raised = std::stoll(e.what());
    }
    QCOMPARE(raised, first);
    // Every item before the failure was done, as one thread would do them.
    for (qsizetype i = 0; i < first; ++i)
        QVERIFY(done[size_t(i)]);
}

void TestThreadPool::stopBeginsNoMore() {
    std::vector<qsizetype> begun;
    // With one thread the items run in order; the callback returns false once it reaches item 4.
    project::runOnThreads(100, 1, [&](qsizetype item, int) {
        begun.push_back(item);
        return item < 4;
    });
    // Item 4 is begun and itself returns false; no item after it is begun.
    QCOMPARE(begun, (std::vector<qsizetype>{0, 1, 2, 3, 4}));
}

QTEST_GUILESS_MAIN(TestThreadPool)
#include "test_threadpool.moc"
