// How the command-line program ends when a command raises: every exception
// gets a message and an exit status.

#include "cli/cli.h"
#include "engine/disk/failure.h"
#include "project/rulefile.h"

#include <QDir>
#include <QTest>

#include <new>
#include <stdexcept>

class TestCliFailure : public QObject {
    Q_OBJECT
private slots:
    void failureExits_data();
    void failureExits();
};

// Each row's kind picks what failureExits throws: 0 to 4 an exception, 5 a plain int. Only the
// refused rule file expects exit status 2; every other row expects 1.
void TestCliFailure::failureExits_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("message");
    // The expected line is the program name, then the path in native separators, then line:column
    // and the text.
    QTest::newRow("a refused rule file")
        << 0 << 2
        << "ado2bexarinth-cli: " +
               QDir::toNativeSeparators(QStringLiteral("/p/rules.toml")).toLocal8Bit() +
               ":3:1: unknown key\n";
    // The expected text comes from errorReportText on the error's own message. This row checks
    // that the run wraps that report and ends it with a newline, not how the report is worded.
    QTest::newRow("a file that cannot be read")
        << 1 << 1
        << engine::errorReportText(engine::FileOpenError(QStringLiteral("/p/Main.pas"),
                                                         QStringLiteral("Permission denied"))
                                       .message())
                   .toLocal8Bit() +
               '\n';
    // The what() text of a logic_error follows a fixed sentence and ends with a period.
    QTest::newRow("two edits of the same bytes")
        << 2 << 1
        << QByteArray("A fault of this program stopped the run: two different edits of the same "
                      "bytes.\n");
    QTest::newRow("memory run out") << 3 << 1 << QByteArray("Not enough memory for the run.\n");
    // Any other exception shows its what() text with a period added.
    QTest::newRow("another exception")
        << 4 << 1 << QByteArray("Resource temporarily unavailable.\n");
    QTest::newRow("not an exception")
        << 5 << 1 << QByteArray("The run stopped for an unknown reason.\n");
}

// Whatever a command raises ends the program with a message and a status,
// never with an abort and no word.
void TestCliFailure::failureExits() {
    QFETCH(int, kind);
    QFETCH(int, code);
    QFETCH(QByteArray, message);
    std::exception_ptr failure;
    switch (kind) {
    case 0:
        failure = std::make_exception_ptr(project::RuleFileError(QStringLiteral("/p/rules.toml"), 3,
                                                                 1, QStringLiteral("unknown key")));
        break;
    case 1:
        failure = std::make_exception_ptr(engine::FileOpenError(
            QStringLiteral("/p/Main.pas"), QStringLiteral("Permission denied")));
        break;
    case 2:
        failure =
            std::make_exception_ptr(std::logic_error("two different edits of the same bytes"));
        break;
    case 3:
        failure = std::make_exception_ptr(std::bad_alloc());
        break;
    case 4:
        failure = std::make_exception_ptr(std::runtime_error("Resource temporarily unavailable"));
        break;
    default:
        // A thrown int comes from no exception class, and the run still expects a message for it.
        failure = std::make_exception_ptr(42);
        break;
    }
    // failureExit takes the stored exception, not a live catch, so each kind can be built and
    // tested here one at a time.
    const cli::FailureExit exit = cli::failureExit(failure);
    QCOMPARE(exit.code, code);
    QCOMPARE(exit.message, message);
}

QTEST_GUILESS_MAIN(TestCliFailure)
#include "test_clifailure.moc"
