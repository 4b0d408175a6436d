// Runs ado2bexarinth-cli end to end on copies of the fixture projects.

#include "binaryforms.h"
#include "fixturecopy.h"
#include "fpcjudge.h"
#include "manualexample.h"
#include "patternprojects.h"
#include "rawfiles.h"

#include "engine/disk/failure.h"
#include "engine/disk/fileaccess.h" // ADO2B_FILEACCESS_POSIX
#include "engine/text/codepage.h"
#include "projectgen.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct Result {
    int code = -1;
    QByteArray out;
    QByteArray err;
};

Result runProgram(const QString& program, const QStringList& args, const QString& dir = {},
                  const QByteArray& input = {}) {
    QProcess p;
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    Result r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.code = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

Result cli(const QStringList& args) {
    return runProgram(QStringLiteral(ADO2B_CLI), args);
}

// Runs the program with args and then the folder's bytes as its last
// argument. QProcess spells arguments as UTF-8, so sh puts the bytes back
// together from octal escapes.
Result cliOnFolder(const QStringList& args, const QByteArray& folder) {
    QString escapes;
    for (const char c : folder)
        escapes += QStringLiteral("\\%1").arg(uint(uchar(c)), 3, 8, QLatin1Char('0'));
    const QString script = QStringLiteral("exec \"$0\" \"$@\" \"$(printf '%1')\"").arg(escapes);
    return runProgram(QStringLiteral("sh"),
                      QStringList{QStringLiteral("-c"), script, QStringLiteral(ADO2B_CLI)} + args);
}

QString fixture(const QString& name) {
    return QStringLiteral(ADO2B_FIXTURES_DIR "/") + name;
}

// Compiles project/Project.dpr with Free Pascal in Delphi mode against the
// stub units in stubs, into a fresh folder out.
Result compileProject(const QString& fpc, const QString& project, const QString& stubs,
                      const QString& out) {
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    return runProgram(fpc,
                      {QStringLiteral("-Mdelphi"), QStringLiteral("-Cn"),
                       QStringLiteral("-FU") + out, QStringLiteral("-FE") + out,
                       QStringLiteral("-Fu") + stubs, project + QStringLiteral("/Project.dpr")},
                      project);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Every file below dir, by its path relative to dir.
QMap<QString, QByteArray> tree(const QString& dir) {
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(dir).relativeFilePath(path), readFile(path));
    }
    return files;
}

QMap<QString, QDateTime> modificationTimes(const QString& dir) {
    QMap<QString, QDateTime> times;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        times.insert(QDir(dir).relativeFilePath(path), it.fileInfo().lastModified());
    }
    return times;
}

// A copy of the fixture project name in a new folder under temp.
QString copyOf(const QTemporaryDir& temp, const QString& name, const QString& as) {
    const QString from = fixture(name);
    const QString to = temp.filePath(as);
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + u'/' + QDir(from).relativeFilePath(path);
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(path, target);
        QFile(target).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }
    return to;
}

// A text report with its forms put in order of their files: the order of the
// forms follows the file system's listing, which differs between machines,
// while each form's lines stay together and in their own order.
QByteArray formsInFileOrder(const QByteArray& report) {
    QList<QByteArray> blocks;
    QByteArray lastFile;
    for (const QByteArray& line : report.split('\n')) {
        if (line.isEmpty())
            continue;
        const QByteArray file = line.left(line.indexOf('\t'));
        if (blocks.isEmpty() || file != lastFile)
            blocks.append(QByteArray());
        blocks.last() += line + '\n';
        lastFile = file;
    }
    std::sort(blocks.begin(), blocks.end());
    return blocks.join();
}

// The JSON report parsed, its forms put in order of their files.
QJsonDocument jsonInFileOrder(const QByteArray& report) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(report, &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonDocument();
    QJsonArray forms = doc.object().value(QLatin1String("forms")).toArray();
    std::vector<QJsonValue> sorted(forms.begin(), forms.end());
    std::sort(sorted.begin(), sorted.end(), [](const QJsonValue& a, const QJsonValue& b) {
        return a[QLatin1String("file")].toString() < b[QLatin1String("file")].toString();
    });
    QJsonArray out;
    for (const QJsonValue& v : sorted)
        out.append(v);
    return QJsonDocument(QJsonObject{{QStringLiteral("forms"), out}});
}

} // namespace

Q_DECLARE_METATYPE(PatternFiles)

class TestCli : public QObject {
    Q_OBJECT
private slots:
    void scanReport_data();
    void scanReport();
    void passedOverExitsThree_data();
    void passedOverExitsThree();
    void upgrade_data();
    void upgrade();
    void dryRunMatchesUpgrade_data();
    void dryRunMatchesUpgrade();
    void dryRunRefusesAsUpgradeDoes();
    void readOnlyFileFailsWhole_data();
    void readOnlyFileFailsWhole();
    void usageErrors_data();
    void usageErrors();
    void helpAndVersion();
    void usageTextIsOne();
    void namesNotValidUtf8();
    void refsReport_data();
    void refsReport();
    void refsNameNotValidUtf8();
    void compilerJudgesTheUpgrade();
    void compilerJudgesThePatterns_data();
    void compilerJudgesThePatterns();
    void unclearFilesLeftAndNamed();
    void binaryForm();
    void binaryFormWithRules();
    void binaryFormWithNullParameters();
    void freePascalReadsTheUpgradedForms_data();
    void freePascalReadsTheUpgradedForms();
    void patterns_data();
    void patterns();
    void codePageOption();
    void codePageProjects_data();
    void codePageProjects();
    void shortBig5Comment();
    void upgradeRefusedWhileAnotherRunHolds_data();
    void upgradeRefusedWhileAnotherRunHolds();
    void failedWritesExitOne_data();
    void failedWritesExitOne();
    void concurrentUpgradesLeaveNoHalfForm();
    void killedRunFinishedByTheNext();
    void rulesUpgrade_data();
    void rulesUpgrade();
    void ruleFileRefused();
    void propsReport();
    void manualExampleLeavesFormsReadable();
    void tabsAndCapitalsUpgradedAlike();
};

namespace {

// The note a run with the fixture's rule file prints on standard error, and
// the unit that keeps ADODB.
QByteArray rulesErr(const QString& ruleFile) {
    return "ado2bexarinth-cli: rules from " + QDir::toNativeSeparators(ruleFile).toLocal8Bit() +
           ": 6 class(es) in the map, 4 property rule(s), 1 unit(s) to drop\n"
           "ado2bexarinth-cli: Data.pas keeps ADODB: it still names TADOBlobStream\n";
}

} // namespace

void TestCli::passedOverExitsThree_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("what"); // "binary": a form file not understood; "locked": a folder
    QTest::addColumn<QByteArray>("named");
    QTest::addColumn<QByteArray>("json"); // what the JSON document holds, or empty

    const QByteArray binaryNamed =
        "ado2bexarinth-cli: C.dfm passed over: the form file is not understood (";
    const QByteArray lockedNamed = "ado2bexarinth-cli: Locked passed over: the folder cannot be "
                                   "listed: ";
    for (const char* what : {"binary", "locked"}) {
        const bool binary = QByteArrayView(what) == "binary";
        const QByteArray named = binary ? binaryNamed : lockedNamed;
        const QByteArray json = binary ? QByteArray("\"passedOver\":[{\"file\":\"C.dfm\"")
                                       : QByteArray("\"passedOver\":[{\"file\":\"Locked\"");
        QTest::addRow("scan, %s", what) << QStringList{"scan"} << what << named << QByteArray();
        QTest::addRow("scan --json, %s", what)
            << QStringList{"scan", "--json"} << what << named << json;
        QTest::addRow("props --json, %s", what)
            << QStringList{"props", "--json"} << what << named << json;
        QTest::addRow("upgrade, %s", what)
            << QStringList{"upgrade"} << what << named << QByteArray();
        // The rewrite of all references names the form file as one it leaves.
        QTest::addRow("upgrade -a --json, %s", what)
            << QStringList{"upgrade", "-a", "--json"} << what
            << (binary ? QByteArray("ado2bexarinth-cli: C.dfm left as it is: a binary form file")
                       : named)
            << (binary ? QByteArray("\"unclear\":[{\"file\":\"C.dfm\"") : json);
        QTest::addRow("refs --json, %s", what)
            << QStringList{"refs", "--json"} << what
            << (binary ? QByteArray("ado2bexarinth-cli: C.dfm left as it is: a binary form file")
                       : named)
            << (binary ? QByteArray("\"unclear\":[{\"file\":\"C.dfm\"") : json);
    }
}

void TestCli::passedOverExitsThree() {
    // A run that sees less of the project than it holds names what it passed
    // over, does the rest, and exits 3.
    QFETCH(QStringList, args);
    QFETCH(QString, what);
    QFETCH(QByteArray, named);
    QFETCH(QByteArray, json);

    QTemporaryDir temp;
    const QString dir = temp.filePath(QStringLiteral("p"));
    const QByteArray form = "object Form1: TForm1\r\n  object qry: TADOQuery\r\n  end\r\nend\r\n";
    auto write = [&](const QString& rel, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(dir + u'/' + rel).path());
        QFile f(dir + u'/' + rel);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    write(QStringLiteral("A.dfm"), form);
    write(QStringLiteral("A.pas"), "unit A;\r\ninterface\r\ntype\r\n  TForm1 = class(TForm)\r\n"
                                   "    qry: TADOQuery;\r\n  end;\r\nimplementation\r\nend.\r\n");
    const QString locked = dir + QStringLiteral("/Locked");
    if (what == QLatin1String("binary")) {
        static const char binary[] = "TPF0\x06TForm1\x05"
                                     "Form1\x00\x09TADOQuery\x03qry";
        write(QStringLiteral("C.dfm"), QByteArray(binary, sizeof(binary) - 1));
    } else {
#ifndef Q_OS_UNIX
        QSKIP("a folder's permission bits are POSIX's; the project tests refuse folders through "
              "the file access's stand-in");
#else
        if (::geteuid() == 0)
            QSKIP("root lists every folder; the project tests refuse folders through the file "
                  "access's stand-in");
        write(QStringLiteral("Locked/B.dfm"), form);
        QCOMPARE(::chmod(QFile::encodeName(locked).constData(), 0), 0);
#endif
    }
    const Result r = cli(args + QStringList{dir});
#ifdef Q_OS_UNIX
    ::chmod(QFile::encodeName(locked).constData(), 0755);
#endif
    QCOMPARE(r.code, 3);
    QVERIFY2(r.err.contains(named), r.err.constData());
    if (!json.isEmpty())
        QVERIFY2(r.out.contains(json), r.out.constData());
    // The rest is done: A.dfm is listed, or upgraded.
    if (args.first() == QLatin1String("upgrade"))
        QVERIFY(readFile(dir + QStringLiteral("/A.dfm")).contains("TBexarinthQuery"));
    else if (args.first() != QLatin1String("refs"))
        QVERIFY2(
            r.out.contains(args.first() == QLatin1String("props") ? "\"components\":1" : "A.dfm"),
            r.out.constData());
}

void TestCli::scanReport_data() {
    QTest::addColumn<QString>("project");
    QTest::addColumn<bool>("json");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("oneForm"); // the whole output is fixed, byte for byte

    QTest::newRow("text") << "basic" << false << "cli-expected/basic.scan.txt" << false;
    QTest::newRow("json") << "basic" << true << "cli-expected/basic.scan.json" << false;
    QTest::newRow("text, names as bytes")
        << "cli-names" << false << "cli-expected/names.scan.txt" << true;
    QTest::newRow("json, names escaped")
        << "cli-names" << true << "cli-expected/names.scan.json" << true;
}

void TestCli::scanReport() {
    QFETCH(QString, project);
    QFETCH(bool, json);
    QFETCH(QString, expected);
    QFETCH(bool, oneForm);

    QStringList args{QStringLiteral("scan"), fixture(project)};
    if (json)
        args.prepend(QStringLiteral("--json"));
    const Result r = cli(args);
    QCOMPARE(r.code, 0);
    QCOMPARE(r.err, QByteArray()); // no progress into a pipe
    const QByteArray want = readFile(fixture(expected));
    if (oneForm)
        QCOMPARE(r.out, want);
    if (json) {
        const QJsonDocument got = jsonInFileOrder(r.out);
        QVERIFY2(!got.isNull(), r.out.constData());
        QCOMPARE(got, jsonInFileOrder(want));
    } else {
        QCOMPARE(formsInFileOrder(r.out), formsInFileOrder(want));
    }
}

void TestCli::upgrade_data() {
    QTest::addColumn<QString>("project");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QByteArray>("summary");

    QTest::newRow("all") << "basic" << QStringList() << "basic.upgraded"
                         << QByteArray("upgraded 7 component(s) in 4 form(s)\n");
    QTest::newRow("quiet") << "basic" << QStringList{"--quiet"} << "basic.upgraded" << QByteArray();
    QTest::newRow("only") << "basic"
                          << QStringList{"--only", "TMainForm.qryOrders", "--only",
                                         "TChild.qryChild"}
                          << "cli-basic.only"
                          << QByteArray("upgraded 2 component(s) in 2 form(s)\n");
    QTest::newRow("only, a repeated name")
        << "cli-dup" << QStringList{"--only=tdupform.QRYDUP"} << "cli-dup.only"
        << QByteArray("upgraded 2 component(s) in 1 form(s)\n");
    // Nothing to upgrade: the summary says so.
    QTest::newRow("nothing to do") << "refs" << QStringList() << "refs"
                                   << QByteArray("upgraded 0 component(s) in 0 form(s)\n");
}

void TestCli::upgrade() {
    QFETCH(QString, project);
    QFETCH(QStringList, options);
    QFETCH(QString, expected);
    QFETCH(QByteArray, summary);

    QTemporaryDir temp;
    const QString dir = copyOf(temp, project, QStringLiteral("p"));
    const Result r = cli(QStringList{QStringLiteral("upgrade")} + options + QStringList{dir});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, summary);
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(tree(dir), tree(fixture(expected)));
}

void TestCli::dryRunMatchesUpgrade_data() {
    QTest::addColumn<QString>("project");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("err");

    QTest::newRow("all") << "basic" << QStringList() << 0 << QByteArray();
    QTest::newRow("only") << "basic" << QStringList{"--only", "TOrdersForm.spCalc"} << 0
                          << QByteArray();
    QTest::newRow("names, spaces, line endings")
        << "cli-names" << QStringList() << 0 << QByteArray();
    QTest::newRow("repeated name")
        << "cli-dup" << QStringList{"--only", "TDupForm.qryDup"} << 0 << QByteArray();
    // The include file is migrated with the unit that includes it; the
    // uncertain reference is left, and named: exit status 3.
    QTest::newRow("all references")
        << "refs" << QStringList{"-a"} << 3
        << QByteArray("ado2bexarinth-cli: Forms/Gbk.pas keeps 1 uncertain reference(s): they may "
                      "be code or comment, so they are left as they are; check them by hand\n");
    QTest::newRow("all references, with components")
        << "basic" << QStringList{"-a"} << 0 << QByteArray();
    // Every property line the rules remove or rename is in the diff.
    const QString ruleFile = fixture(QStringLiteral("rules.toml"));
    QTest::newRow("rule file") << "rules" << QStringList{"-a", "--rules", ruleFile} << 0
                               << rulesErr(ruleFile);
}

void TestCli::dryRunMatchesUpgrade() {
    QFETCH(QString, project);
    QFETCH(QStringList, options);
    QFETCH(int, code);
    QFETCH(QByteArray, err);

    QTemporaryDir temp;
    const QString dry = copyOf(temp, project, QStringLiteral("dry"));
    const QString real = copyOf(temp, project, QStringLiteral("real"));
    const QString patched = copyOf(temp, project, QStringLiteral("patched"));
    const auto bytesBefore = tree(dry);
    const auto timesBefore = modificationTimes(dry);

    const Result diff = cli(QStringList{QStringLiteral("upgrade"), QStringLiteral("--dry-run")} +
                            options + QStringList{dry});
    QCOMPARE(diff.code, code);
    QCOMPARE(diff.err, err);
    QVERIFY(diff.out.startsWith("--- a/"));
    QCOMPARE(tree(dry), bytesBefore);
    QCOMPARE(modificationTimes(dry), timesBefore);

    // Standard error says what the real run says.
    const Result run = cli(QStringList{QStringLiteral("upgrade")} + options + QStringList{real});
    QCOMPARE(run.code, code);
    QCOMPARE(diff.err, run.err);
#ifdef Q_OS_WIN
    if (QStandardPaths::findExecutable(QStringLiteral("patch")).isEmpty())
        QSKIP("GNU patch is not on the PATH (Git for Windows has it in usr\\bin)");
#endif
    const Result patch = runProgram(
        QStringLiteral("patch"),
        {QStringLiteral("-p1"), QStringLiteral("--no-backup-if-mismatch"), QStringLiteral("-s")},
        patched, diff.out);
    QVERIFY2(patch.code == 0, (patch.out + patch.err).constData());
    QCOMPARE(tree(patched), tree(real));
}

void TestCli::dryRunRefusesAsUpgradeDoes() {
    // A unit cut at a NUL byte cannot be written back whole: the run refuses,
    // and the dry run refuses the same way.
    QTemporaryDir temp;
    const QString dir = copyOf(temp, QStringLiteral("cli-dup"), QStringLiteral("p"));
    QFile unit(dir + QStringLiteral("/Dup.pas"));
    QVERIFY(unit.open(QIODevice::Append));
    unit.write(QByteArrayLiteral("{ after a NUL: \0 kept }\r\n"));
    unit.close();
    const auto before = tree(dir);

    const Result dry = cli({QStringLiteral("upgrade"), QStringLiteral("--dry-run"), dir});
    const Result real = cli({QStringLiteral("upgrade"), dir});
    QCOMPARE(real.code, 1);
    QVERIFY2(real.err.contains(QFile::encodeName(QDir::toNativeSeparators(unit.fileName()))),
             real.err.constData());
    QCOMPARE(dry.code, real.code);
    QCOMPARE(dry.err, real.err);
    QCOMPARE(dry.out, QByteArray());
    QCOMPARE(tree(dir), before);
}

void TestCli::readOnlyFileFailsWhole_data() {
    QTest::addColumn<QString>("readOnly");
    QTest::addColumn<QString>("formFile");
    QTest::addColumn<QString>("unitFile");

    QTest::newRow("unit") << "Main.pas"
                          << "Main.dfm"
                          << "Main.pas";
    QTest::newRow("form") << "Sub/Orders.dfm"
                          << "Sub/Orders.dfm"
                          << "Sub/Orders.pas";
}

void TestCli::readOnlyFileFailsWhole() {
    QFETCH(QString, readOnly);
    QFETCH(QString, formFile);
    QFETCH(QString, unitFile);

    QTemporaryDir temp;
    const QString dir = copyOf(temp, QStringLiteral("basic"), QStringLiteral("p"));
    const QString path = dir + u'/' + readOnly;
    // Every write bit clear: read-only, also for root.
    QVERIFY(QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                       QFileDevice::ReadOther));

    const Result r = cli({QStringLiteral("upgrade"), dir});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.out, QByteArray());
    const QString report = engine::errorReportText(
        engine::FileCreateError(path, QStringLiteral("Permission denied")).message());
    QCOMPARE(QString::fromLocal8Bit(r.err), report + u'\n');

    // The failing form keeps both its files; every other file is either as it
    // was or fully upgraded, depending on where the run had got to.
    const auto before = tree(fixture(QStringLiteral("basic")));
    const auto upgraded = tree(fixture(QStringLiteral("basic.upgraded")));
    const auto after = tree(dir);
    QCOMPARE(after.keys(), before.keys());
    QCOMPARE(after[formFile], before[formFile]);
    QCOMPARE(after[unitFile], before[unitFile]);
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        QVERIFY2(it.value() == before[it.key()] || it.value() == upgraded[it.key()],
                 qPrintable(it.key()));
}

void TestCli::usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    const QString basic = fixture(QStringLiteral("basic"));

    QTest::newRow("nothing") << QStringList();
    QTest::newRow("unknown command") << QStringList{"list", basic};
    QTest::newRow("no folder") << QStringList{"scan"};
    QTest::newRow("two folders") << QStringList{"scan", basic, basic};
    QTest::newRow("unknown option") << QStringList{"scan", "--fast", basic};
    QTest::newRow("--only without a value") << QStringList{"upgrade", basic, "--only"};
    QTest::newRow("--dry-run on scan") << QStringList{"scan", "--dry-run", basic};
    QTest::newRow("--json on upgrade") << QStringList{"upgrade", "--json", basic};
    QTest::newRow("--only without a dot") << QStringList{"upgrade", "--only", "qryOrders", basic};
    QTest::newRow("--only naming nothing") << QStringList{
        "upgrade", "--only", "TMainForm.qryOrders", "--only", "TMainForm.nope", basic};
    // An inherited form's class is read from its first line, as any form's.
    QTest::newRow("--only with the class of an inherited form left out")
        << QStringList{"upgrade", "--only", ".qryChild", basic};
    QTest::newRow("missing folder") << QStringList{"scan", basic + "/missing"};
    QTest::newRow("--only on refs") << QStringList{"refs", "--only", "TMainForm.qryOrders", basic};
    QTest::newRow("--dry-run on refs") << QStringList{"refs", "--dry-run", basic};
    QTest::newRow("refs without a folder") << QStringList{"refs"};
    // Renaming the code of a component that stays ADO would break it.
    QTest::newRow("--only with -a")
        << QStringList{"upgrade", "-a", "--only", "TMainForm.qryOrders", basic};
    QTest::newRow("-a on scan") << QStringList{"scan", "-a", basic};
}

void TestCli::usageErrors() {
    QFETCH(QStringList, args);
    const Result r = cli(args);
    QCOMPARE(r.code, 2);
    QCOMPARE(r.out, QByteArray());
    QVERIFY2(r.err.contains("Usage: ado2bexarinth-cli"), r.err.constData());
}

void TestCli::helpAndVersion() {
    const Result help = cli({QStringLiteral("--help")});
    QCOMPARE(help.code, 0);
    QVERIFY(help.out.startsWith("Usage: ado2bexarinth-cli scan"));
    QVERIFY(help.out.contains(
        "ado2bexarinth-cli refs [--json] [--code-page NAME] [--rules FILE] [--quiet] DIR"));
    for (const char* option : {"--json", "--only", "--dry-run", "--quiet", "--version"})
        QVERIFY2(help.out.contains(option), option);

    const Result version = cli({QStringLiteral("--version")});
    QCOMPARE(version.code, 0);
    QVERIFY2(QRegularExpression(QStringLiteral("^ado2bexarinth-cli \\d+\\.\\d+\\.\\d+\n$"))
                 .match(QString::fromLatin1(version.out))
                 .hasMatch(),
             version.out.constData());
}

namespace {

QByteArray fileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The part of text from the line that begins with from to the next line
// that begins with to (the end of text when there is none).
QList<QByteArray> section(const QByteArray& text, const QByteArray& from, const QByteArray& to) {
    QList<QByteArray> lines;
    bool inside = false;
    for (const QByteArray& line : text.split('\n')) {
        if (!inside && line.startsWith(from))
            inside = true;
        else if (inside && line.startsWith(to))
            break;
        if (inside)
            lines.append(line);
    }
    return lines;
}

// The synopsis lines among lines: each one that, a leading "Usage:" taken
// off, begins with the program's name and a blank.
QList<QByteArray> synopsisLines(const QList<QByteArray>& lines) {
    QList<QByteArray> found;
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.startsWith("Usage:"))
            line = line.mid(6).trimmed();
        if (line.startsWith("ado2bexarinth-cli "))
            found.append(line);
    }
    return found;
}

// Every option that pattern's groups capture in lines, sorted.
QStringList optionNames(const QList<QByteArray>& lines, const QString& pattern) {
    const QRegularExpression re(pattern);
    QStringList names;
    for (const QByteArray& line : lines) {
        for (auto it = re.globalMatch(QString::fromUtf8(line)); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            for (int g = 1; g <= m.lastCapturedIndex(); ++g) {
                if (!m.captured(g).isEmpty())
                    names.append(m.captured(g));
            }
        }
    }
    names.sort();
    names.removeDuplicates();
    return names;
}

} // namespace

// The usage has one text: --help's synopsis is the manual's SYNOPSIS and
// the Windows bundle's README's, line for line, and --help lists the options
// the manual's OPTIONS describes, no more and no fewer.
void TestCli::usageTextIsOne() {
    const Result help = cli({QStringLiteral("--help")});
    QCOMPARE(help.code, 0);
    const QByteArray manual = fileText(QStringLiteral(ADO2B_README_FILE));
    const QByteArray bundle = fileText(QStringLiteral(ADO2B_BUNDLE_README_FILE));
    QVERIFY(!manual.isEmpty() && !bundle.isEmpty());

    const QList<QByteArray> helpLines = help.out.split('\n');
    const QList<QByteArray> synopsis =
        synopsisLines(helpLines.mid(0, helpLines.indexOf(QByteArray())));
    QCOMPARE(synopsis.size(), 6);
    QCOMPARE(synopsisLines(section(manual, "### SYNOPSIS", "### ")), synopsis);
    QCOMPARE(synopsisLines(bundle.split('\n')), synopsis);
    // A usage error shows the same synopsis.
    const Result usage = cli({QStringLiteral("frobnicate")});
    QCOMPARE(usage.code, 2);
    QCOMPARE(synopsisLines(usage.err.split('\n')), synopsis);

    // --help: "  -q, --quiet   Text"; the manual: "`-q`, `--quiet`" at the
    // start of a line of OPTIONS, "`--rules FILE`" with its argument. On
    // Windows Qt adds "-?" to "-h, --help", an alias the manual leaves out.
    const QStringList options =
        optionNames(section(help.out, "Options:", "Arguments:"),
                    QStringLiteral("^  (?:-\\?, )?(?:(-\\w), )?(--[\\w-]+)"));
    QVERIFY(options.contains(QStringLiteral("--code-page")));
    QVERIFY(options.contains(QStringLiteral("-q")));
    QList<QByteArray> headings;
    for (const QByteArray& line : section(manual, "### OPTIONS", "### ")) {
        if (line.startsWith("`-"))
            headings.append(line);
    }
    QCOMPARE(optionNames(headings, QStringLiteral("`(-{1,2}[\\w-]+)")), options);
}

void TestCli::namesNotValidUtf8() {
#ifndef ADO2B_FILEACCESS_POSIX
    QSKIP("Only the POSIX file access sees a name's bytes; Qt's passes over a name it cannot "
          "spell back");
#endif
    // The project folder (工程), a folder in it (窗体) and a form (主窗体)
    // named in GBK, as an archive made on Windows leaves them.
    QTemporaryDir temp;
    const QByteArray top = QFile::encodeName(temp.path());
    const QByteArray project = top + "/\xb9\xa4\xb3\xcc";
    const QByteArray patched = top + "/patched";
    const QByteArray form = "\xb4\xb0\xcc\xe5/\xd6\xf7\xb4\xb0\xcc\xe5";
    const QByteArray dfm = "object F: TF\r\n  object q: TADOQuery\r\n  end\r\nend\r\n";
    const QByteArray pas = "unit U;\r\ninterface\r\nuses Forms;\r\ntype\r\n"
                           "  TF = class(TForm)\r\n    q: TADOQuery;\r\n  end;\r\n";
    for (const QByteArray& dir : {project, patched}) {
        QVERIFY(rawfiles::writeFile(dir + '/' + form + ".dfm", dfm));
        QVERIFY(rawfiles::writeFile(dir + '/' + form + ".pas", pas));
    }
    const auto cleanUp = qScopeGuard([&] { rawfiles::removeTree(top); });

    // The text report gives the path's bytes; JSON shows the names as the
    // window does, byte by byte.
    const Result text = cliOnFolder({QStringLiteral("scan")}, project);
    QCOMPARE(text.code, 0);
    QCOMPARE(text.out, form + ".dfm\tTF\tq\tTADOQuery\tTBexarinthQuery\t2\n");
    const Result json = cliOnFolder({QStringLiteral("scan"), QStringLiteral("--json")}, project);
    QCOMPARE(json.code, 0);
    const QJsonValue file =
        QJsonDocument::fromJson(json.out)[QLatin1String("forms")][0][QLatin1String("file")];
    QCOMPARE(file.toString(), QString::fromLatin1(form + ".dfm"));

    // The dry run's diff names the files by their bytes, so patch finds them;
    // the upgrade writes what the patch gives.
    const auto before = rawfiles::tree(project);
    const Result diff =
        cliOnFolder({QStringLiteral("upgrade"), QStringLiteral("--dry-run")}, project);
    QCOMPARE(diff.code, 0);
    // In the order of writing: the unit, then the form file.
    QVERIFY(diff.out.startsWith("--- a/" + form + ".pas\n+++ b/" + form + ".pas\n"));
    QVERIFY(diff.out.contains("\n--- a/" + form + ".dfm\n+++ b/" + form + ".dfm\n"));
    QCOMPARE(rawfiles::tree(project), before);
    const Result patch = runProgram(
        QStringLiteral("patch"),
        {QStringLiteral("-p1"), QStringLiteral("--no-backup-if-mismatch"), QStringLiteral("-s")},
        QFile::decodeName(patched), diff.out);
    QVERIFY2(patch.code == 0, (patch.out + patch.err).constData());
    const Result upgrade = cliOnFolder({QStringLiteral("upgrade")}, project);
    QCOMPARE(upgrade.code, 0);
    QCOMPARE(upgrade.out, QByteArray("upgraded 1 component(s) in 1 form(s)\n"));
    const auto after = rawfiles::tree(project);
    QCOMPARE(after.keys(), before.keys());
    QVERIFY(after.value(form + ".pas").contains("uses Forms, BexarinthUnit;"));
    QVERIFY(after.value(form + ".dfm").contains("object q: TBexarinthQuery"));
    QCOMPARE(rawfiles::tree(patched), after);
}

void TestCli::refsReport_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QByteArray>("summary");

    const QByteArray summary("15 reference(s) in 7 file(s), 4 run-time, 1 uncertain\n");
    QTest::newRow("text") << QStringList() << "cli-expected/refs.txt" << summary;
    QTest::newRow("json") << QStringList{"--json"} << "cli-expected/refs.json" << summary;
    QTest::newRow("quiet") << QStringList{"-q"} << "cli-expected/refs.txt" << QByteArray();
}

void TestCli::refsReport() {
    // The references of every Pascal file (.pas in any letter case, .dpr,
    // .inc, a hidden folder) and the inherited lines of a form file, in the
    // order of the paths; a GBK comment that may end early is uncertain.
    QFETCH(QStringList, options);
    QFETCH(QString, expected);
    QFETCH(QByteArray, summary);
    const Result r =
        cli(QStringList{QStringLiteral("refs")} + options + QStringList{fixture("refs")});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, readFile(fixture(expected)));
    QCOMPARE(r.err, summary);
    if (options.contains(QStringLiteral("--json")))
        QVERIFY(!QJsonDocument::fromJson(r.out).isNull());
}

void TestCli::refsNameNotValidUtf8() {
#ifndef ADO2B_FILEACCESS_POSIX
    QSKIP("Only the POSIX file access sees a name's bytes");
#endif
    // A unit named in Latin-1 is read like any other: the text report gives
    // its name's bytes, JSON shows them byte by byte.
    QTemporaryDir temp;
    const QString dir = copyOf(temp, QStringLiteral("refs"), QStringLiteral("p"));
    const QByteArray name = QFile::encodeName(dir) + "/Lost\xff.pas";
    QVERIFY(rawfiles::writeFile(name, "var Q: TADOQuery;\n"));
    const Result r = cli({QStringLiteral("refs"), dir});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains("\nLost\xff.pas\t1\t8\tTADOQuery\tvariable\tTBexarinthQuery\t-\n"),
             r.out.constData());
    const Result json = cli({QStringLiteral("refs"), QStringLiteral("--json"), dir});
    QCOMPARE(json.code, 0);
    QVERIFY2(json.out.contains("\"file\":\"Lost\xc3\xbf.pas\""), json.out.constData());
}

void TestCli::compilerJudgesTheUpgrade() {
    // A real Pascal compiler judges the upgrade of a small project whose code
    // uses the ADO classes beyond its forms' components, against stub units
    // ADODB and BexarinthUnit (the Bexarinth classes not derived from the
    // ADO ones).
    const QString fpc = QStandardPaths::findExecutable(QStringLiteral("fpc"));
    if (fpc.isEmpty())
        QSKIP("Free Pascal (Debian package fp-compiler) is not installed; scripts/common.sh "
              "installs it");
    QTemporaryDir temp;
    const QString dir = copyOf(temp, QStringLiteral("fpc"), QStringLiteral("fpc"));
    const QString project = dir + QStringLiteral("/project");
    auto compile = [&] {
        return compileProject(fpc, project, dir + QStringLiteral("/stubs"),
                              temp.filePath(QStringLiteral("out")));
    };

    const Result before = compile();
    QVERIFY2(before.code == 0, before.out.constData());

    // The components only: the code around them still wants ADO classes.
    QCOMPARE(cli({QStringLiteral("upgrade"), QStringLiteral("--quiet"), project}).code, 0);
    const Result components = compile();
    QVERIFY2(components.code != 0, components.out.constData());
    QVERIFY2(components.out.contains("Incompatible type"), components.out.constData());

    // Every reference as well: the project compiles again, and a second run
    // changes nothing.
    const Result all = cli({QStringLiteral("upgrade"), QStringLiteral("-a"), project});
    QCOMPARE(all.code, 0);
    QVERIFY2(all.out.startsWith("upgraded 0 component(s) in 0 form(s), "), all.out.constData());
    const Result upgraded = compile();
    QVERIFY2(upgraded.code == 0, upgraded.out.constData());
    const auto done = tree(project);
    QCOMPARE(
        cli({QStringLiteral("upgrade"), QStringLiteral("-a"), QStringLiteral("-q"), project}).code,
        0);
    QCOMPARE(tree(project), done);
    const Result left = cli({QStringLiteral("refs"), project});
    QCOMPARE(left.out, QByteArray());

    // The components and every reference in one run: each unit gets
    // BexarinthUnit once, or the compiler would refuse the second.
    const QString fresh = copyOf(temp, QStringLiteral("fpc"), QStringLiteral("fresh"));
    QCOMPARE(cli({QStringLiteral("upgrade"), QStringLiteral("-a"), QStringLiteral("-q"),
                  fresh + QStringLiteral("/project")})
                 .code,
             0);
    QCOMPARE(tree(fresh + QStringLiteral("/project")), done);
}

void TestCli::compilerJudgesThePatterns_data() {
    QTest::addColumn<QString>("project");
    QTest::addColumn<QByteArray>("holds"); // a text the upgraded project must hold

    // An interposer, and units that use it: BexarinthUnit before its unit,
    // so that its class still hides the plain one and keeps its method.
    QTest::newRow("interposer") << "interposer" << QByteArray("BexarinthUnit, Interposer in");
    QTest::newRow("alias") << "alias"
                           << QByteArray("TBexarinthTable = BexarinthUnit.TBexarinthTable;");
    QTest::newRow("a uses clause in each branch")
        << "ifdef" << QByteArray("  Windows, Classes, ADODB, BexarinthUnit;");
    QTest::newRow("byte-order mark") << "bom" << QByteArray("'Helper.pas', BexarinthUnit;");
    // Escaped names (&TADOQuery) in a form's class and in code: each is
    // migrated with its "&", or the plain field beside it would not match.
    QTest::newRow("escaped names") << "escaped" << QByteArray("&Qry: &TBexarinthQuery;");
    // An include file of fields, included by two units in another folder:
    // migrated with them, each unit given BexarinthUnit.
    QTest::newRow("include file") << "include" << QByteArray("    Query: TBexarinthQuery;");
}

void TestCli::compilerJudgesThePatterns() {
    // Free Pascal compiles each small project before the upgrade of all
    // references and after it.
    QFETCH(QString, project);
    QFETCH(QByteArray, holds);
    const QString fpc = QStandardPaths::findExecutable(QStringLiteral("fpc"));
    if (fpc.isEmpty())
        QSKIP("Free Pascal (Debian package fp-compiler) is not installed; scripts/common.sh "
              "installs it");
    QTemporaryDir temp;
    const QString dir =
        copyOf(temp, QStringLiteral("fpc-patterns/") + project, QStringLiteral("p"));
    auto compile = [&] {
        return compileProject(fpc, dir, fixture(QStringLiteral("fpc/stubs")),
                              temp.filePath(QStringLiteral("out")));
    };
    const Result before = compile();
    QVERIFY2(before.code == 0, before.out.constData());
    const Result all = cli({QStringLiteral("upgrade"), QStringLiteral("-a"), dir});
    QCOMPARE(all.code, 0);
    QCOMPARE(all.err, QByteArray());
    QByteArray text;
    for (const QByteArray& bytes : tree(dir))
        text += bytes;
    QVERIFY2(text.contains(holds), text.constData());
    const Result after = compile();
    QVERIFY2(after.code == 0, after.out.constData());
    const auto done = tree(dir);
    QCOMPARE(cli({QStringLiteral("upgrade"), QStringLiteral("-a"), QStringLiteral("-q"), dir}).code,
             0);
    QCOMPARE(tree(dir), done);
}

void TestCli::unclearFilesLeftAndNamed() {
    // A fragment holds references, and the only unit that includes one of
    // its name includes it from outside the project folder: the rewrite
    // leaves it, names it with the reason, and ends with exit status 3; the
    // rest of the project is rewritten. The JSON summary lists it too.
    QTemporaryDir temp;
    const QString dir = temp.filePath(QStringLiteral("p"));
    QVERIFY(QDir().mkpath(dir));
    const QByteArray fragment("procedure Shared(Q: TADOQuery);\r\nbegin\r\nend;\r\n");
    const QByteArray unit("unit U;\r\ninterface\r\nuses ADODB;\r\nvar T: TADOTable;\r\n"
                          "implementation\r\n{$I ..\\Common\\Shared.pas}\r\nend.\r\n");
    QVERIFY(rawfiles::writeFile(QFile::encodeName(dir + QStringLiteral("/Shared.pas")), fragment));
    QVERIFY(rawfiles::writeFile(QFile::encodeName(dir + QStringLiteral("/U.pas")), unit));

    const Result json = cli({QStringLiteral("upgrade"), QStringLiteral("-a"),
                             QStringLiteral("--json"), QStringLiteral("--dry-run"), dir});
    QCOMPARE(json.code, 2); // the dry run prints a diff, not JSON

    const Result r =
        cli({QStringLiteral("upgrade"), QStringLiteral("-a"), QStringLiteral("--json"), dir});
    QCOMPARE(r.code, 3);
    const QByteArray note = "ado2bexarinth-cli: Shared.pas left as it is: no unit or program of "
                            "the project includes it ({$I} or {$INCLUDE}) where the tool can "
                            "see; the files that include it need BexarinthUnit\n";
    QCOMPARE(r.err, note);
    const QJsonDocument doc = QJsonDocument::fromJson(r.out);
    QVERIFY2(!doc.isNull(), r.out.constData());
    QCOMPARE(doc[QStringLiteral("references")].toInt(), 1);
    QCOMPARE(doc[QStringLiteral("unclear")][0][QStringLiteral("file")].toString(),
             QStringLiteral("Shared.pas"));
    QCOMPARE(tree(dir).value(QStringLiteral("Shared.pas")), fragment);
    QVERIFY(tree(dir).value(QStringLiteral("U.pas")).contains("uses ADODB, BexarinthUnit;"));
    // refs lists the fragment's reference; a second run leaves it again.
    const Result again = cli({QStringLiteral("upgrade"), QStringLiteral("-a"), dir});
    QCOMPARE(again.code, 3);
    QCOMPARE(again.err, note);
}

void TestCli::binaryForm() {
    // A binary form file with a resource header: the scan lists its
    // component (line 0: it has no lines), the upgrade rewrites its class in
    // the stream and the dry run says the file differs, and the upgrade of
    // all references rewrites its inherited object; nothing is left unclear.
    using namespace binform;
    auto form = [](QByteArrayView query, QByteArrayView table) {
        return withHeader(
            stream(object("TMainForm", "MainForm", prop("Caption", string("Main")),
                          object(query, "qry", prop("SQL.Strings", list({string("select 1")}))) +
                              object(table, "tbl", QByteArray(), QByteArray(), Inherited))),
            "TMAINFORM");
    };
    QTemporaryDir temp;
    const QString dir = temp.path();
    QVERIFY(rawfiles::writeFile(QFile::encodeName(dir + QStringLiteral("/Main.dfm")),
                                form("TADOQuery", "TADOTable")));
    QVERIFY(rawfiles::writeFile(QFile::encodeName(dir + QStringLiteral("/Main.pas")),
                                "unit Main;\r\ninterface\r\nuses Forms, ADODB;\r\ntype\r\n"
                                "  TMainForm = class(TBaseForm)\r\n    qry: TADOQuery;\r\n"
                                "    tbl: TADOTable;\r\n  end;\r\nimplementation\r\nend.\r\n"));

    const Result scan = cli({QStringLiteral("scan"), QStringLiteral("-q"), dir});
    QCOMPARE(scan.code, 0);
    QCOMPARE(scan.out, QByteArray("Main.dfm\tTMainForm\tqry\tTADOQuery\tTBexarinthQuery\t0\n"));
    const Result refs = cli({QStringLiteral("refs"), QStringLiteral("-q"), dir});
    QCOMPARE(refs.code, 0);
    QVERIFY2(refs.out.startsWith("Main.dfm\t0\t"), refs.out.constData());
    QVERIFY2(refs.out.contains("\tTADOTable\tinherited\tTBexarinthTable\t-\n"),
             refs.out.constData());
    QCOMPARE(refs.err, QByteArray());

    const Result dry =
        cli({QStringLiteral("upgrade"), QStringLiteral("--dry-run"), QStringLiteral("-q"), dir});
    QCOMPARE(dry.code, 0);
    QVERIFY2(dry.out.contains("\nBinary files a/Main.dfm and b/Main.dfm differ\n"),
             dry.out.constData());
    QCOMPARE(cli({QStringLiteral("upgrade"), QStringLiteral("-q"), dir}).code, 0);
    QCOMPARE(tree(dir).value(QStringLiteral("Main.dfm")), form("TBexarinthQuery", "TADOTable"));

    const Result all = cli({QStringLiteral("upgrade"), QStringLiteral("-a"), dir});
    QCOMPARE(all.code, 0);
    QCOMPARE(all.err, QByteArray());
    QCOMPARE(all.out, QByteArray("upgraded 0 component(s) in 0 form(s), 2 reference(s) in 2 "
                                 "file(s)\n"));
    const auto done = tree(dir);
    QCOMPARE(done.value(QStringLiteral("Main.dfm")), form("TBexarinthQuery", "TBexarinthTable"));
    QVERIFY(done.value(QStringLiteral("Main.pas")).contains("    tbl: TBexarinthTable;\r\n"));
    QCOMPARE(cli({QStringLiteral("refs"), QStringLiteral("-q"), dir}).out, QByteArray());
}

void TestCli::binaryFormWithRules() {
    // The project's rule file applies to a binary form as to a text one:
    // props lists what the stream's components set, the upgrade takes out
    // and renames their properties in the stream, -a those of its inherited
    // object, every other byte kept and the header's size right.
    using namespace binform;
    const QByteArray params = collection({prop("Name", string("id"))});
    auto form = [&](QByteArrayView query, const QByteArray& queryProps, QByteArrayView table,
                    const QByteArray& tableProps) {
        return withHeader(
            stream(object("TMainForm", "MainForm", prop("Caption", string("Main")),
                          object(query, "qry", queryProps) +
                              object(table, "tbl", tableProps, QByteArray(), Inherited))),
            "TMAINFORM");
    };
    const QByteArray sql = prop("SQL.Strings", list({string("select 1")}));
    const QByteArray lockType = prop("LockType", ident("ltReadOnly"));
    QTemporaryDir temp;
    const QString dir = temp.path();
    QVERIFY(rawfiles::writeFile(
        QFile::encodeName(dir + QStringLiteral("/Main.dfm")),
        form("TADOQuery", prop("CommandTimeout", integer(60)) + sql + prop("Parameters", params),
             "TADOTable", lockType + prop("Tag", integer(1)))));
    QVERIFY(rawfiles::writeFile(QFile::encodeName(dir + QStringLiteral("/Main.pas")),
                                "unit Main;\r\ninterface\r\nuses Forms, ADODB;\r\ntype\r\n"
                                "  TMainForm = class(TBaseForm)\r\n    qry: TADOQuery;\r\n"
                                "    tbl: TADOTable;\r\n  end;\r\nimplementation\r\nend.\r\n"));
    QVERIFY(rawfiles::writeFile(QFile::encodeName(dir + QStringLiteral("/ado2bexarinth.toml")),
                                "[properties.TADOQuery]\nremove = [\"CommandTimeout\"]\n"
                                "rename = { Parameters = \"Params\" }\n"
                                "[properties.TADOTable]\nremove = [\"locktype\"]\n"));

    const Result props = cli({QStringLiteral("props"), QStringLiteral("-q"), dir});
    QCOMPARE(props.code, 0);
    for (const char* name : {"CommandTimeout", "SQL.Strings", "Parameters"})
        QVERIFY2(props.out.contains(QByteArray("TAdoQuery\t") + name + "\t1\tMain.dfm\t0\n"),
                 props.out.constData());

    QCOMPARE(cli({QStringLiteral("upgrade"), QStringLiteral("-q"), dir}).code, 0);
    QCOMPARE(tree(dir).value(QStringLiteral("Main.dfm")),
             form("TBexarinthQuery", sql + prop("Params", params), "TADOTable",
                  lockType + prop("Tag", integer(1))));
    QCOMPARE(cli({QStringLiteral("upgrade"), QStringLiteral("-a"), QStringLiteral("-q"), dir}).code,
             0);
    QCOMPARE(tree(dir).value(QStringLiteral("Main.dfm")),
             form("TBexarinthQuery", sql + prop("Params", params), "TBexarinthTable",
                  prop("Tag", integer(1))));
}

void TestCli::binaryFormWithNullParameters() {
    // A data module saved as a binary form whose ADO parameters hold Null
    // (a Variant's vaNull, a 0 type byte): the scan lists its three
    // components and the upgrade rewrites their classes in the stream,
    // every other byte kept; nothing is left unclear.
    using namespace binform;
    QTemporaryDir temp;
    const QString dir = temp.path();
    QVERIFY(rawfiles::writeFile(QFile::encodeName(dir + QStringLiteral("/DataMod.dfm")),
                                nullParameters("TADOConnection", "TADOStoredProc", "TADOQuery")));
    QVERIFY(rawfiles::writeFile(QFile::encodeName(dir + QStringLiteral("/DataMod.pas")),
                                nullParametersUnit()));

    const Result scan = cli({QStringLiteral("scan"), QStringLiteral("-q"), dir});
    QCOMPARE(scan.code, 0);
    QCOMPARE(scan.err, QByteArray());
    QCOMPARE(
        scan.out,
        QByteArray(
            "DataMod.dfm\tTDataModule1\tADOConnection1\tTADOConnection\tTBexarinthConnection\t0\n"
            "DataMod.dfm\tTDataModule1\tspOrders\tTADOStoredProc\tTBexarinthStoredProc\t0\n"
            "DataMod.dfm\tTDataModule1\tqryOrder\tTADOQuery\tTBexarinthQuery\t0\n"));
    const Result refs = cli({QStringLiteral("refs"), QStringLiteral("-q"), dir});
    QCOMPARE(refs.err, QByteArray()); // the form is understood

    const Result up = cli({QStringLiteral("upgrade"), dir});
    QCOMPARE(up.code, 0);
    QCOMPARE(up.err, QByteArray());
    QCOMPARE(up.out, QByteArray("upgraded 3 component(s) in 1 form(s)\n"));
    const auto done = tree(dir);
    QCOMPARE(done.value(QStringLiteral("DataMod.dfm")),
             nullParameters("TBexarinthConnection", "TBexarinthStoredProc", "TBexarinthQuery"));
    QVERIFY(done.value(QStringLiteral("DataMod.pas"))
                .contains("    spOrders: TBexarinthStoredProc;\r\n"));
    QCOMPARE(cli({QStringLiteral("scan"), QStringLiteral("-q"), dir}).out, QByteArray());
}

void TestCli::freePascalReadsTheUpgradedForms_data() {
    QTest::addColumn<QString>("project"); // a fixture project, or "" for binary forms
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("code");
    QTest::newRow("basic") << "basic" << QStringList() << 0;
    QTest::newRow("basic, all references") << "basic" << QStringList{"-a"} << 0;
    // Its one form names components with bytes beyond ASCII, which Free
    // Pascal's text reader refuses: nothing judged, nothing refused.
    QTest::newRow("names, spaces, line endings") << "cli-names" << QStringList() << 0;
    QTest::newRow("repeated name") << "cli-dup" << QStringList() << 0;
    QTest::newRow("rule file") << "rules"
                               << QStringList{"-a", "--rules",
                                              fixture(QStringLiteral("rules.toml"))}
                               << 0;
    QTest::newRow("binary forms") << "" << QStringList{"-a"} << 0;
}

void TestCli::freePascalReadsTheUpgradedForms() {
    // Every form file the upgrade writes, text or binary, is read whole by
    // Free Pascal's reader, when that reads it before the upgrade.
    QFETCH(QString, project);
    QFETCH(QStringList, options);
    QFETCH(int, code);
    if (!fpcjudge::available())
        QSKIP(fpcjudge::kMissing);
    QTemporaryDir temp;
    QString before;
    if (project.isEmpty()) {
        using namespace binform;
        before = temp.filePath(QStringLiteral("before"));
        QVERIFY(QDir().mkpath(before + QStringLiteral("/Sub")));
        QVERIFY(
            rawfiles::writeFile(QFile::encodeName(before + QStringLiteral("/DataMod.dfm")),
                                nullParameters("TADOConnection", "TADOStoredProc", "TADOQuery")));
        QVERIFY(rawfiles::writeFile(QFile::encodeName(before + QStringLiteral("/DataMod.pas")),
                                    nullParametersUnit()));
        QVERIFY(rawfiles::writeFile(
            QFile::encodeName(before + QStringLiteral("/Sub/Main.dfm")),
            stream(object("TMainForm", "MainForm", prop("Caption", string("Main")),
                          object("TADOQuery", "qry", prop("Tag", integer(1))) +
                              object("TADOTable", "tbl", QByteArray(), QByteArray(),
                                     Inherited | ChildPos, 1)))));
        QVERIFY(rawfiles::writeFile(QFile::encodeName(before + QStringLiteral("/Sub/Main.pas")),
                                    "unit Main;\r\ninterface\r\nuses Forms, ADODB;\r\ntype\r\n"
                                    "  TMainForm = class(TBaseForm)\r\n    qry: TADOQuery;\r\n"
                                    "    tbl: TADOTable;\r\n  end;\r\nimplementation\r\nend.\r\n"));
        QVERIFY(QDir().mkpath(temp.filePath(QStringLiteral("p"))));
        QDirIterator it(before, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString from = it.next();
            const QString to =
                temp.filePath(QStringLiteral("p/")) + QDir(before).relativeFilePath(from);
            QDir().mkpath(QFileInfo(to).path());
            QVERIFY(QFile::copy(from, to));
        }
    } else {
        before = fixture(project);
        copyOf(temp, project, QStringLiteral("p"));
    }
    const QString dir = temp.filePath(QStringLiteral("p"));
    const Result r = cli(QStringList{QStringLiteral("upgrade"), QStringLiteral("-q")} + options +
                         QStringList{dir});
    QCOMPARE(r.code, code);
    QVERIFY(tree(dir) != tree(before)); // the upgrade wrote
    int judged = 0;
    QCOMPARE(fpcjudge::judgeFolder(before, dir, &judged), QStringList());
    QCOMPARE(judged > 0, project != QLatin1String("cli-names"));
}

void TestCli::patterns_data() {
    QTest::addColumn<PatternFiles>("before");
    QTest::addColumn<PatternFiles>("after");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<bool>("needsDetector");
    for (const PatternProject& p : patternProjects())
        QTest::newRow(p.name) << p.before << p.after << p.left << p.needsDetector;
}

void TestCli::patterns() {
    // The small projects of patternprojects.h through the program: a project
    // with files left as they were ends with exit status 3, and standard
    // error names each of them.
    QFETCH(PatternFiles, before);
    QFETCH(PatternFiles, after);
    QFETCH(QStringList, left);
    QFETCH(bool, needsDetector);
    if (needsDetector && !engine::hasCodePageDetector())
        QSKIP("Built without libuchardet: code pages are not detected");
    QTemporaryDir temp;
    for (const auto& [name, bytes] : before) {
        QFile f(temp.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const Result r = cli({QStringLiteral("upgrade"), QStringLiteral("-a"), temp.path()});
    QCOMPARE(r.code, left.isEmpty() ? 0 : 3);
    QStringList named;
    for (const QByteArray& line : r.err.split('\n')) {
        const qsizetype at = line.indexOf(" left as it is: ");
        if (at >= 0)
            named.append(QString::fromLatin1(line.mid(19, at - 19)));
    }
    QCOMPARE(named, left);
    const auto files = tree(temp.path());
    for (const auto& [name, bytes] : after)
        QCOMPARE(files.value(name), bytes);
    for (const QString& name : left) {
        for (const auto& [original, bytes] : before) {
            if (original == name)
                QCOMPARE(files.value(name), bytes);
        }
    }
}

void TestCli::codePageOption() {
    // A Western unit: "é}" would be one GBK character. Detected (its accented
    // letters before blanks are evidence enough), the project reads as
    // single-byte and says so; given as GBK, the span after it is
    // disputed and its reference uncertain.
    QTemporaryDir temp;
    QFile f(temp.filePath(QStringLiteral("W.pas")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(
        "unit W;\r\n{ Cr\xe9\xe9 par Andr\xe9}\r\ninterface\r\nvar Q: TADOQuery; { d\xe9j\xe0 }\r\n"
        "{ Modifi\xe9 le 3 ao\xfbt par H\xe9l\xe8ne, \xe0 voir \xab Param\xe8tres \xbb. }\r\n"
        "implementation\r\nend.\r\n");
    f.close();
    const QString dir = temp.path();
    const Result gbk =
        cli({QStringLiteral("refs"), QStringLiteral("--code-page"), QStringLiteral("GBK"), dir});
    QCOMPARE(gbk.code, 0);
    QCOMPARE(gbk.out, QByteArray("W.pas\t4\t8\tTADOQuery\tuncertain\tTBexarinthQuery\t-\n"));
    const Result western = cli({QStringLiteral("refs"), QStringLiteral("--code-page"),
                                QStringLiteral("windows-1252"), dir});
    QCOMPARE(western.out, QByteArray("W.pas\t4\t8\tTADOQuery\tvariable\tTBexarinthQuery\t-\n"));
    QCOMPARE(western.err, QByteArray("1 reference(s) in 1 file(s), 0 run-time, 0 uncertain\n"));
    if (engine::hasCodePageDetector()) {
        const Result detected = cli({QStringLiteral("refs"), dir});
        QCOMPARE(detected.out, western.out);
        QVERIFY2(detected.err.contains("1 file(s) read as ") &&
                     detected.err.contains("--code-page NAME reads them otherwise"),
                 detected.err.constData());
    }
    for (const QStringList& wrong :
         {QStringList{QStringLiteral("refs"), QStringLiteral("--code-page"),
                      QStringLiteral("klingon"), dir},
          QStringList{QStringLiteral("upgrade"), QStringLiteral("--code-page"),
                      QStringLiteral("gbk"), dir},
          QStringList{QStringLiteral("scan"), QStringLiteral("--code-page"), QStringLiteral("gbk"),
                      dir}})
        QCOMPARE(cli(wrong).code, 2);
}

void TestCli::codePageProjects_data() {
    // The projects of tests/fixtures/codepages (make_codepages.py), which
    // scripts/check-bundle.sh also runs through the Linux and the Windows
    // CLI to compare their answers. Line 15 of each unit is a comment that
    // a "}" second byte ends early to a reading one byte at a time: "倉}" in
    // GBK and "開}" in Big5 (read both ways, the class name in it uncertain),
    // "é}" in Windows-1252 (detected, read one byte at a time: what follows
    // the "}" is a field).
    QTest::addColumn<QString>("project");
    QTest::addColumn<QByteArray>("line15");
    QTest::addColumn<QByteArray>("note");
    QTest::addColumn<bool>("needsDetector");
    QTest::newRow("GBK") << QStringLiteral("gbk")
                         << QByteArray("Main.pas\t15\t12\tTADOTable\tuncertain\t") << QByteArray()
                         << false;
    QTest::newRow("Big5") << QStringLiteral("big5")
                          << QByteArray("Main.pas\t15\t12\tTADOTable\tuncertain\t") << QByteArray()
                          << false;
    QTest::newRow("Windows-1252")
        << QStringLiteral("western") << QByteArray("Main.pas\t15\t46\tTADOTable\tfield\t")
        << QByteArray("1 file(s) read as ISO-8859-1, a single-byte code page, as detected") << true;
}

void TestCli::codePageProjects() {
    QFETCH(QString, project);
    QFETCH(QByteArray, line15);
    QFETCH(QByteArray, note);
    QFETCH(bool, needsDetector);
    if (needsDetector && !engine::hasCodePageDetector())
        QSKIP("Built without libuchardet: code pages are not detected");
    const Result r = cli({QStringLiteral("refs"), fixture(QStringLiteral("codepages/") + project)});
    QCOMPARE(r.code, 0);
    QByteArrayList onLine15;
    for (const QByteArray& line : r.out.split('\n')) {
        if (line.startsWith("Main.pas\t15\t"))
            onLine15.append(line.left(line15.size()));
    }
    QCOMPARE(onLine15, QByteArrayList{line15});
    if (note.isEmpty())
        QVERIFY2(!r.err.contains(" read as "), r.err.constData());
    else
        QVERIFY2(r.err.contains(note), r.err.constData());
}

void TestCli::shortBig5Comment() {
    // "{ 開啟 TADOQuery 的資料 }" in Big5, the unit's only text above 127: the
    // detector's "Windows-1252" on so little text would end the comment at
    // 開's "}". The class name in it is left, uncertain; the code is
    // rewritten, and the run ends with exit status 3.
    const QByteArray comment("{ \xb6}\xb1\xd2 TADOQuery \xaa\xba\xb8\xea\xae\xc6 }\r\n");
    QTemporaryDir temp;
    QFile f(temp.filePath(QStringLiteral("Big5.pas")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("unit Big5;\r\ninterface\r\nuses ADODB;\r\n" + comment +
            "var Q: TADOQuery;\r\nimplementation\r\nend.\r\n");
    f.close();
    const Result r = cli({QStringLiteral("upgrade"), QStringLiteral("-a"), temp.path()});
    QCOMPARE(r.code, 3);
    QVERIFY2(r.err.contains("Big5.pas keeps 1 uncertain reference(s)"), r.err.constData());
    QCOMPARE(tree(temp.path()).value(QStringLiteral("Big5.pas")),
             "unit Big5;\r\ninterface\r\nuses ADODB, BexarinthUnit;\r\n" + comment +
                 "var Q: TBexarinthQuery;\r\nimplementation\r\nend.\r\n");
}

void TestCli::failedWritesExitOne_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("fullOut"); // standard output to the full disk, else standard error
    QTest::addColumn<QByteArray>("message"); // on standard error; empty when it is the full one
    const QByteArray cannotWrite = "ado2bexarinth-cli: cannot write to standard output: ";
    const QString dir = QStringLiteral("DIR"); // a copy of the fixture "basic"
    QTest::newRow("scan") << QStringList{QStringLiteral("scan"), dir} << true << cannotWrite;
    QTest::newRow("scan --json") << QStringList{QStringLiteral("scan"), QStringLiteral("--json"),
                                                dir}
                                 << true << cannotWrite;
    QTest::newRow("refs --json") << QStringList{QStringLiteral("refs"), QStringLiteral("--json"),
                                                dir}
                                 << true << cannotWrite;
    QTest::newRow("upgrade -a --dry-run")
        << QStringList{QStringLiteral("upgrade"), QStringLiteral("-a"), QStringLiteral("--dry-run"),
                       dir}
        << true << cannotWrite;
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << true << cannotWrite;
    // The summary on standard error.
    QTest::newRow("refs, summary")
        << QStringList{QStringLiteral("refs"), dir} << false << QByteArray();
    // A usage error's message on standard error.
    QTest::newRow("usage error") << QStringList{QStringLiteral("frobnicate")} << false
                                 << QByteArray();
}

// A write to standard output or standard error that fails (here into a full
// disk) ends the program with status 1 and, where standard error still
// works, a message there with the system's reason.
void TestCli::failedWritesExitOne() {
#ifdef Q_OS_WIN
    QSKIP("/dev/full, a device that is always full, is Linux's");
#endif
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("this system has no /dev/full");
    QFETCH(QStringList, args);
    QFETCH(bool, fullOut);
    QFETCH(QByteArray, message);
    QTemporaryDir temp;
    const QString project = copyOf(temp, QStringLiteral("basic"), QStringLiteral("p"));
    args.replaceInStrings(QStringLiteral("DIR"), project);
    QProcess p;
    if (fullOut)
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
    else
        p.setStandardErrorFile(QStringLiteral("/dev/full"));
    p.start(QStringLiteral(ADO2B_CLI), args);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    if (fullOut) {
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.contains(message) && err.endsWith('\n'), err.constData());
        QVERIFY2(err.contains(QByteArray(std::strerror(ENOSPC))), err.constData());
    }
}

void TestCli::upgradeRefusedWhileAnotherRunHolds_data() {
    QTest::addColumn<QString>("locked"); // relative to the project folder
    QTest::newRow("the project folder") << QStringLiteral(".");
    // A run over Sub alone, which the upgrade of the whole writes in.
    QTest::newRow("a folder below it") << QStringLiteral("Sub");
}

// While another run holds the project, or a folder of it, an upgrade is
// refused before it writes anything, naming that run and the folder it
// holds; what writes nothing (the dry run, scan, refs) goes on.
void TestCli::upgradeRefusedWhileAnotherRunHolds() {
    QFETCH(QString, locked);
    QTemporaryDir temp;
    const QString project = copyOf(temp, QStringLiteral("basic"), QStringLiteral("p"));
    const QString folder = QDir::cleanPath(project + u'/' + locked);
    engine::RunLock other;
    engine::LockHolder holder;
    QString reason;
    QCOMPARE(other.tryLock(folder, &holder, &reason), engine::RunLock::Taken);
    const auto before = tree(project);

    const Result refused = cli({QStringLiteral("upgrade"), project});
    QCOMPARE(refused.code, 1);
    QVERIFY2(refused.err.contains("Another run is upgrading the project folder \"" +
                                  QDir::toNativeSeparators(folder).toLocal8Bit() + "\""),
             refused.err);
    QVERIFY2(refused.err.contains("process " +
                                  QByteArray::number(QCoreApplication::applicationPid()) + " on "),
             refused.err);
    QCOMPARE(cli({QStringLiteral("upgrade"), QStringLiteral("-a"), project}).code, 1);
    QCOMPARE(tree(project), before);
    for (const QStringList& args :
         {QStringList{QStringLiteral("upgrade"), QStringLiteral("--dry-run")},
          QStringList{QStringLiteral("scan")}, QStringList{QStringLiteral("refs")}})
        QCOMPARE(cli(args + QStringList{project}).code, 0);

    other.unlock();
    QCOMPARE(cli({QStringLiteral("upgrade"), QStringLiteral("-q"), project}).code, 0);
    QVERIFY(!QFileInfo::exists(project + u'/' + engine::runLockFileName()));
    QVERIFY(!QFileInfo::exists(folder + u'/' + engine::runLockFileName()));
}

namespace {

constexpr int kGeneratedForms = 400;

// A generated project large enough that an upgrade takes a while.
QString generated(const QTemporaryDir& temp, const QString& name) {
    const QString project = temp.filePath(name);
    bench::generateProject(QFile::encodeName(project).toStdString(),
                           std::uint64_t(kGeneratedForms));
    return project;
}

// The same project upgraded by one run alone.
QMap<QString, QByteArray> upgradedAlone(const QTemporaryDir& temp) {
    const QString clean = generated(temp, QStringLiteral("clean"));
    if (cli({QStringLiteral("upgrade"), QStringLiteral("-q"), clean}).code != 0)
        return {};
    return tree(clean);
}

} // namespace

// Two upgrades of one project started together: one does the job, the other
// is refused or finds nothing left; no form is left half written, no
// temporary file stays, and the project ends as one run alone leaves it.
void TestCli::concurrentUpgradesLeaveNoHalfForm() {
    QTemporaryDir temp;
    const QMap<QString, QByteArray> clean = upgradedAlone(temp);
    QVERIFY(!clean.isEmpty());
    for (int trial = 0; trial < 3; ++trial) {
        const QString project = generated(temp, QStringLiteral("p%1").arg(trial));
        QProcess first;
        QProcess second;
        const QStringList args{QStringLiteral("upgrade"), QStringLiteral("-q"), project};
        first.start(QStringLiteral(ADO2B_CLI), args);
        second.start(QStringLiteral(ADO2B_CLI), args);
        for (QProcess* run : {&first, &second}) {
            QVERIFY(run->waitForFinished(120000));
            const QByteArray err = run->readAllStandardError();
            QVERIFY2(run->exitCode() == 0 ||
                         (run->exitCode() == 1 &&
                          err.contains("Another run is upgrading the project folder")),
                     err.constData());
        }
        QCOMPARE(tree(project), clean);
    }
}

// A run killed at any moment of its writing leaves forms the next run
// finishes: its lock dies with it, its temporary files are swept, and the
// project ends as one whole run leaves it.
void TestCli::killedRunFinishedByTheNext() {
    QTemporaryDir temp;
    const QMap<QString, QByteArray> clean = upgradedAlone(temp);
    QVERIFY(!clean.isEmpty());
    const QString project = generated(temp, QStringLiteral("k"));
    QProcess run;
    run.start(QStringLiteral(ADO2B_CLI),
              {QStringLiteral("upgrade"), QStringLiteral("-q"), project});
    QVERIFY(run.waitForStarted());
    // Killed once it has begun writing: at its first temporary file.
    QElapsedTimer waited;
    waited.start();
    while (run.state() == QProcess::Running && waited.elapsed() < 60000) {
        QDirIterator it(project, {QStringLiteral(".ado2b-*.tmp")}, QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        if (it.hasNext())
            break;
        QThread::msleep(1);
    }
    run.kill();
    run.waitForFinished();
    const Result next = cli({QStringLiteral("upgrade"), QStringLiteral("-q"), project});
    QCOMPARE(next.code, 0);
    QCOMPARE(tree(project), clean);
}

void TestCli::rulesUpgrade_data() {
    QTest::addColumn<bool>("ownFile"); // the project's own ado2bexarinth.toml, else --rules
    QTest::newRow("the project's rule file") << true;
    QTest::newRow("--rules") << false;
}

void TestCli::rulesUpgrade() {
    QFETCH(bool, ownFile);
    QTemporaryDir temp;
    const QString dir = copyOf(temp, QStringLiteral("rules"), QStringLiteral("p"));
    QString ruleFile = fixture(QStringLiteral("rules.toml"));
    QStringList args{QStringLiteral("upgrade"), QStringLiteral("-a")};
    if (ownFile) {
        const QString own = dir + QStringLiteral("/ado2bexarinth.toml");
        QVERIFY(QFile::copy(ruleFile, own));
        ruleFile = own;
    } else {
        args << QStringLiteral("--rules") << ruleFile;
    }
    const Result r = cli(args << dir);
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QByteArray("upgraded 3 component(s) in 1 form(s), 5 reference(s) in 2 "
                               "file(s)\n"));
    QCOMPARE(r.err, rulesErr(ruleFile));
    QMap<QString, QByteArray> after = tree(dir);
    after.remove(QStringLiteral("ado2bexarinth.toml"));
    QCOMPARE(after, tree(fixture(QStringLiteral("rules.upgraded"))));
}

void TestCli::ruleFileRefused() {
    // Refused before anything is read, with the place of the fault.
    QTemporaryDir temp;
    const QString dir = copyOf(temp, QStringLiteral("rules"), QStringLiteral("p"));
    const QString own = dir + QStringLiteral("/ado2bexarinth.toml");
    QFile f(own);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[units]\ndrop = [\"ADODB\"]\nkeep = true\n");
    f.close();
    const auto before = tree(dir);
    const Result r = cli({QStringLiteral("upgrade"), dir});
    QCOMPARE(r.code, 2);
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(r.err, "ado2bexarinth-cli: " + QDir::toNativeSeparators(own).toLocal8Bit() +
                        ":3:1: unknown key \"keep\" in [units] (drop, unmapped)\n");
    QCOMPARE(tree(dir), before);
}

void TestCli::propsReport() {
    const QString ruleFile = fixture(QStringLiteral("rules.toml"));
    const QString project = fixture(QStringLiteral("rules"));
    const Result text = cli({QStringLiteral("props"), QStringLiteral("--quiet"),
                             QStringLiteral("--rules"), ruleFile, project});
    QCOMPARE(text.code, 0);
    QCOMPARE(text.err, QByteArray());
    QCOMPARE(text.out, readFile(fixture(QStringLiteral("cli-expected/rules.props.txt"))));

    // Every class of the map, those without components too.
    const Result json =
        cli({QStringLiteral("props"), QStringLiteral("--json"), QStringLiteral("--quiet"),
             QStringLiteral("--rules"), ruleFile, project});
    QCOMPARE(json.code, 0);
    const QJsonArray classes =
        QJsonDocument::fromJson(json.out)[QLatin1String("classes")].toArray();
    QCOMPARE(classes.size(), 6);
    const QJsonObject command = classes.at(5).toObject();
    QCOMPARE(command[QLatin1String("class")].toString(), QStringLiteral("TADOCommand"));
    QCOMPARE(command[QLatin1String("target")].toString(), QStringLiteral("TBexarinthCommand"));
    QCOMPARE(command[QLatin1String("components")].toInt(), 1);
    QCOMPARE(command[QLatin1String("properties")][0][QLatin1String("name")].toString(),
             QStringLiteral("CommandText"));
    QCOMPARE(classes.at(2)[QLatin1String("components")].toInt(), 0);
}

QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"

// The manual's example rule file, applied by upgrade -a to forms whose ADO
// components set properties of every shape Delphi writes (a long string on
// the lines after its name, lists, a collection with Null values, binary
// data), text and binary: every form is still read whole by Free Pascal's
// form reader, and the properties the example removes are gone.
void TestCli::manualExampleLeavesFormsReadable() {
    const QByteArray example = manualExampleText();
    QVERIFY(!example.isEmpty());
    const QByteArray text =
        "object DataMod: TDataMod\r\n"
        "  object Conn: TADOConnection\r\n"
        "    ConnectionString = \r\n"
        "      'Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\Data Links\\'#28145#22323 +\r\n"
        "      '_172.16.0.8.udl;Persist Security Info=False'\r\n"
        "    LoginPrompt = False\r\n"
        "    Provider = \r\n"
        "      'C:\\Program Files\\Common Files\\System\\OLE DB\\Data Links\\'#28145 +\r\n"
        "      '.udl'\r\n"
        "    Mode = cmShareDenyNone\r\n"
        "  end\r\n"
        "  object qryOrders: TADOQuery\r\n"
        "    Connection = Conn\r\n"
        "    CursorType = ctStatic\r\n"
        "    Parameters = <\r\n"
        "      item\r\n"
        "        Name = 'id'\r\n"
        "        Attributes = [paNullable]\r\n"
        "        DataType = ftInteger\r\n"
        "        Value = Null\r\n"
        "      end>\r\n"
        "    SQL.Strings = (\r\n"
        "      'select * from orders'\r\n"
        "      'where id = :id')\r\n"
        "    Left = 8\r\n"
        "  end\r\n"
        "  object dsItems: TADODataSet\r\n"
        "    CommandText = \r\n"
        "      'select a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u' +\r\n"
        "      ' from items'\r\n"
        "    CommandType = cmdText\r\n"
        "    EnableBCD = False\r\n"
        "    Tag = {\r\n"
        "      0A0B0C0D}\r\n"
        "  end\r\n"
        "end\r\n";
    const QByteArray unit = "unit DataMod;\r\ninterface\r\nuses Classes, ADODB, DB;\r\ntype\r\n"
                            "  TDataMod = class(TDataModule)\r\n    Conn: TADOConnection;\r\n"
                            "    qryOrders: TADOQuery;\r\n    dsItems: TADODataSet;\r\n  end;\r\n"
                            "implementation\r\n{$R *.dfm}\r\nend.\r\n";
    auto put = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    };
    QTemporaryDir temp;
    const QString before = temp.filePath(QStringLiteral("before"));
    const QString dir = temp.filePath(QStringLiteral("p"));
    QVERIFY(QDir().mkpath(before + QStringLiteral("/Bin")));
    put(before + QStringLiteral("/DataMod.dfm"), text);
    put(before + QStringLiteral("/DataMod.pas"), unit);
    put(before + QStringLiteral("/Bin/DataMod.pas"), unit);
    if (fpcjudge::available()) {
        QString reason;
        const QByteArray binary = fpcjudge::fpcTextToBinary(text, false, &reason);
        QVERIFY2(!binary.isEmpty(), qPrintable(reason));
        put(before + QStringLiteral("/Bin/DataMod.dfm"), binary);
    }
    put(before + QStringLiteral("/ado2bexarinth.toml"), example);
    QVERIFY(copyTree(before, dir));
    const Result r =
        cli({QStringLiteral("upgrade"), QStringLiteral("-a"), QStringLiteral("-q"), dir});
    QCOMPARE(r.code, 0);
    const QByteArray after = readFile(dir + QStringLiteral("/DataMod.dfm"));
    for (const char* removed : {"Provider =", "Mode =", "CursorType", "CommandType", "EnableBCD"})
        QVERIFY2(!after.contains(removed), removed);
    QVERIFY(after.contains("ConnectString = \r\n      'Provider=Microsoft"));
    QVERIFY(after.contains("object qryOrders: TBexarinthQuery"));
    if (!fpcjudge::available())
        QSKIP(fpcjudge::kMissing);
    int judged = 0;
    QCOMPARE(fpcjudge::judgeFolder(before, dir, &judged), QStringList());
    QCOMPARE(judged, 2);
}

// An object line indented with a tab and keywords and classes in capitals,
// which Delphi's reader takes: the scan finds the components and the
// upgrade of all references rewrites the form and the unit alike, so the
// form still matches its unit.
void TestCli::tabsAndCapitalsUpgradedAlike() {
    QTemporaryDir temp;
    auto put = [&temp](const QString& name, const QByteArray& bytes) {
        QFile f(temp.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    };
    put(QStringLiteral("Edge.dfm"), "OBJECT EdgeForm: TEdgeForm\r\n"
                                    "\tobject tblEdge : TAdoTable\r\n"
                                    "\t\tTableName = 'edge'\r\n"
                                    "\tEND\r\n"
                                    "  Object Qry:\r\n    TADOQUERY\r\n  end\r\n"
                                    "END\r\n");
    put(QStringLiteral("Edge.pas"), "unit Edge;\r\ninterface\r\nuses Forms, ADODB;\r\ntype\r\n"
                                    "  TEdgeForm = class(TForm)\r\n    tblEdge: TADOTable;\r\n"
                                    "    Qry: TADOQuery;\r\n  end;\r\nimplementation\r\nend.\r\n");
    const Result scan = cli({QStringLiteral("scan"), temp.path()});
    QCOMPARE(scan.code, 0);
    QCOMPARE(scan.out, QByteArray("Edge.dfm\tTEdgeForm\ttblEdge\tTAdoTable\tTBexarinthTable\t2\n"
                                  "Edge.dfm\tTEdgeForm\tQry\tTADOQUERY\tTBexarinthQuery\t5\n"));
    const Result upgrade =
        cli({QStringLiteral("upgrade"), QStringLiteral("-a"), QStringLiteral("-q"), temp.path()});
    QCOMPARE(upgrade.code, 0);
    QCOMPARE(readFile(temp.filePath(QStringLiteral("Edge.dfm"))),
             QByteArray("OBJECT EdgeForm: TEdgeForm\r\n"
                        "\tobject tblEdge: TBexarinthTable\r\n"
                        "\t\tTableName = 'edge'\r\n"
                        "\tEND\r\n"
                        "  object Qry: TBexarinthQuery\r\n  end\r\n"
                        "END\r\n"));
    const QByteArray unit = readFile(temp.filePath(QStringLiteral("Edge.pas")));
    QVERIFY(unit.contains("tblEdge: TBexarinthTable;"));
    QVERIFY(unit.contains("Qry: TBexarinthQuery;"));
    if (fpcjudge::available())
        QCOMPARE(fpcjudge::judgeForm(readFile(temp.filePath(QStringLiteral("Edge.dfm")))),
                 QString());
}
