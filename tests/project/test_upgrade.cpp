// The core under both programs: the scan, the plan (change set) and the
// group-committing writer, without a window.

#include "binaryforms.h"
#include "fixturecopy.h"
#include "fpcjudge.h"

#include "engine/disk/failure.h"
#include "engine/disk/writer.h"
#include "project/displaytext.h"
#include "project/scan.h"
#include "project/upgrade.h"

#include <QDir>
#include <QLockFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

using namespace project;
Q_DECLARE_METATYPE(engine::SaveStep)

class TestUpgrade : public QObject {
    Q_OBJECT
private slots:
    void init();
    void plantedBadEditWritesNothingOfItsForm_data();
    void plantedBadEditWritesNothingOfItsForm();
    void scanStopsWhenAsked();
    void formsSharingAUnit();
    void batchesMatchOneRun_data();
    void batchesMatchOneRun();
    void faultInALaterGroup_data();
    void faultInALaterGroup();
    void staleTemporariesRemoved();
    void callbackThrows();
    void unitsNotPlacedRefused();
    void formUnderTwoNames();
    void unitUnderTwoNames();
    void halfWrittenFormFinishedByNextRun_data();
    void halfWrittenFormFinishedByNextRun();
    void secondRunRefused_data();
    void secondRunRefused();
    void liveRunKeepsItsTemporaries();
    void freePascalReadsTheUpgradedForms_data();
    void freePascalReadsTheUpgradedForms();
    void allReferencesStopped_data();
    void allReferencesStopped();
    void runOverAPartRefused_data();
    void runOverAPartRefused();

private:
    void writeForm(const QString& name, const QByteArray& formClass);
    std::vector<engine::TCompObj*> runOrder() const;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_project;
    engine::TUpgradeMap m_map;
    FormRecords m_records;
};

static QByteArray formBytes(const QByteArray& formClass, const QByteArray& component) {
    return "object F: " + formClass + "\r\n  object " + component +
           ": TADOQuery\r\n  end\r\nend\r\n";
}

static QByteArray unitBytes(const QByteArray& formClass, const QList<QByteArray>& components) {
    QByteArray fields;
    for (const QByteArray& c : components)
        fields += "    " + c + ": TADOQuery;\r\n";
    return "unit U;\r\ninterface\r\nuses Forms;\r\ntype\r\n  " + formClass + " = class(TForm)\r\n" +
           fields + "  end;\r\nimplementation\r\nend.\r\n";
}

void TestUpgrade::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_project = m_dir->filePath(QStringLiteral("proj"));
    QVERIFY(QDir().mkpath(m_project));
    m_records.clear();
}

void TestUpgrade::writeForm(const QString& name, const QByteArray& formClass) {
    const QByteArray component = "q" + name.toLatin1();
    QFile dfm(m_project + u'/' + name + QStringLiteral(".dfm"));
    QVERIFY(dfm.open(QIODevice::WriteOnly));
    dfm.write(formBytes(formClass, component));
    QFile pas(m_project + u'/' + name + QStringLiteral(".pas"));
    QVERIFY(pas.open(QIODevice::WriteOnly));
    pas.write(unitBytes(formClass, {component}));
}

// Every component, in the window's run order: its list from the last row up.
std::vector<engine::TCompObj*> TestUpgrade::runOrder() const {
    std::vector<engine::TCompObj*> all = componentsToShow(m_records);
    std::reverse(all.begin(), all.end());
    return all;
}

void TestUpgrade::scanStopsWhenAsked() {
    for (int i = 0; i < 5; ++i)
        writeForm(QStringLiteral("F%1").arg(i), "TF");
    int calls = 0;
    ScanCallbacks callbacks;
    callbacks.progress = [&](const ScanProgress& at) {
        ++calls;
        return at.kept < 2;
    };
    int kept = 0;
    callbacks.kept = [&](engine::TFormObj&) { ++kept; };
    QVERIFY(!ScanFolder(m_project, m_map, m_records, callbacks));
    QCOMPARE(m_records.size(), size_t(2));
    QCOMPARE(kept, 2);
    // Stopped at once: the progress is not asked again.
    const int atStop = calls;
    QVERIFY(ScanFolder(m_project, m_map, m_records));
    QCOMPARE(calls, atStop);
    QCOMPARE(m_records.size(), size_t(7));
}

// On a file system that tells letter case apart, 'Unit1.dfm' and
// 'UNIT1.dfm' both take 'Unit1.pas' as their unit: both forms are upgraded,
// their edits merged into the unit's one entry, and BexarinthUnit added once.
void TestUpgrade::formsSharingAUnit() {
    QFile a(m_project + QStringLiteral("/Unit1.dfm"));
    QVERIFY(a.open(QIODevice::WriteOnly));
    a.write(formBytes("TF", "qA"));
    a.close();
    QFile b(m_project + QStringLiteral("/UNIT1.dfm"));
    QVERIFY(b.open(QIODevice::WriteOnly));
    b.write(formBytes("TF", "qB"));
    b.close();
    QFile pas(m_project + QStringLiteral("/Unit1.pas"));
    QVERIFY(pas.open(QIODevice::WriteOnly));
    pas.write(unitBytes("TF", {"qA", "qB"}));
    pas.close();
    if (QDir(m_project).entryList({QStringLiteral("*.dfm")}, QDir::Files).size() < 2)
        QSKIP("The file system ignores letter case: the two form files are one");

    QVERIFY(ScanFolder(m_project, m_map, m_records));
    QCOMPARE(m_records.size(), size_t(2));
    UpgradePlan plan = PlanUpgrade(runOrder(), engine::Rules());
    PlanUsesClauses(plan, m_map, engine::Rules());
    QCOMPARE(plan.changes.groups().size(), size_t(1)); // one group: written all or none
    QCOMPARE(plan.changes.files().size(), size_t(3));
    int written = 0;
    WriteUpgrade(plan, [&](size_t) { ++written; });
    QCOMPARE(written, 1);

    const auto files = treeBytes(m_project);
    QCOMPARE(files.value(QStringLiteral("Unit1.pas")),
             QByteArray("unit U;\r\ninterface\r\nuses Forms, BexarinthUnit;\r\ntype\r\n"
                        "  TF = class(TForm)\r\n    qA: TBexarinthQuery;\r\n"
                        "    qB: TBexarinthQuery;\r\n  end;\r\nimplementation\r\nend.\r\n"));
    QVERIFY(files.value(QStringLiteral("Unit1.dfm")).contains("object qA: TBexarinthQuery"));
    QVERIFY(files.value(QStringLiteral("UNIT1.dfm")).contains("object qB: TBexarinthQuery"));
    QCOMPARE(files.size(), 3);
    for (const auto& record : m_records)
        QVERIFY(record->Components.empty());

    // Both records now hold what was written: a second scan and run change
    // nothing, and the two stamps agree with the file.
    FormRecords again;
    QVERIFY(ScanFolder(m_project, m_map, again));
    QVERIFY(again.empty());
}

void TestUpgrade::batchesMatchOneRun_data() {
    QTest::addColumn<int>("batchFiles");
    QTest::newRow("one file") << 1;
    QTest::newRow("three files") << 3; // a batch never splits a form
    QTest::newRow("all at once") << 1000;
}

void TestUpgrade::batchesMatchOneRun() {
    QFETCH(int, batchFiles);
    for (int i = 0; i < 7; ++i)
        writeForm(QStringLiteral("F%1").arg(i), "TF");
    QVERIFY(ScanFolder(m_project, m_map, m_records));
    UpgradePlan plan = PlanUpgrade(runOrder(), engine::Rules());
    PlanUsesClauses(plan, m_map, engine::Rules());
    QCOMPARE(plan.changes.groups().size(), size_t(7));
    std::vector<size_t> written;
    engine::writeChanges(
        plan.changes, [&](size_t g) { written.push_back(g); }, batchFiles);
    QCOMPARE(written, std::vector<size_t>({0, 1, 2, 3, 4, 5, 6}));
    const auto files = treeBytes(m_project);
    QCOMPARE(files.size(), 14);
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY2(it.value().contains("TBexarinthQuery"), qPrintable(it.key()));
}

void TestUpgrade::faultInALaterGroup_data() {
    QTest::addColumn<engine::SaveStep>("step");
    QTest::addColumn<int>("batchFiles");
    using S = engine::SaveStep;
    for (const int batch : {2, 4, 256}) {
        QTest::addRow("create, batch %d", batch) << S::CreateTemporary << batch;
        QTest::addRow("write, batch %d", batch) << S::Write << batch;
        QTest::addRow("flush, batch %d", batch) << S::Flush << batch;
        // The batch flush names the batch's first file: F2's unit starts a
        // batch when a batch holds one form.
        if (batch == 2)
            QTest::addRow("batch flush, batch %d", batch) << S::BatchFlush << batch;
        QTest::addRow("replace, batch %d", batch) << S::Replace << batch;
    }
}

// Five forms, in the order the scan found them; the unit of F2 fails. The forms before it are
// written, F2 and the forms after it are not, nothing is left behind, and a second run finishes the
// job.
void TestUpgrade::faultInALaterGroup() {
    QFETCH(engine::SaveStep, step);
    QFETCH(int, batchFiles);
    for (int i = 0; i < 5; ++i)
        writeForm(QStringLiteral("F%1").arg(i), "TF");
    const auto before = treeBytes(m_project);
    QVERIFY(ScanFolder(m_project, m_map, m_records));
    QCOMPARE(m_records.size(), size_t(5));

    // The batch's flush names its first file, a unit, as a form's unit is
    // written first.
    const QString failing = m_project + QStringLiteral("/F2.pas");
    engine::setSaveFaultHook([&](engine::SaveStep s, const QString& path) {
        return s == step && path == failing ? QStringLiteral("Input/output error") : QString();
    });
    auto clearHook = qScopeGuard([] { engine::setSaveFaultHook({}); });
    UpgradePlan plan = PlanUpgrade(runOrder(), engine::Rules());
    PlanUsesClauses(plan, m_map, engine::Rules());
    QStringList writtenForms;
    try {
        WriteUpgrade(
            plan,
            [&](size_t g) {
                writtenForms.append(QFileInfo(plan.forms[g].front()->FormFile).baseName());
            },
            batchFiles);
        QFAIL("no failure");
    } catch (const engine::FileCreateError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("Input/output error")),
                 qPrintable(e.message()));
    }
    engine::setSaveFaultHook({});

    const auto now = treeBytes(m_project);
    QCOMPARE(now.keys(), before.keys()); // no temporary file left
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const QString form = QFileInfo(it.key()).baseName();
        const bool isNew = it.value() != before.value(it.key());
        QCOMPARE(isNew, writtenForms.contains(form));
    }
    // The forms written are those before F2 in the run's order.
    QStringList expected;
    for (const auto& forms : plan.forms) {
        const QString name = QFileInfo(forms.front()->FormFile).baseName();
        if (name == QLatin1String("F2"))
            break;
        expected.append(name);
    }
    QCOMPARE(writtenForms, expected);

    // A second run over the forms not written finishes the job.
    QCOMPARE(runOrder().size(), size_t(5) - size_t(expected.size()));
    UpgradePlan second = PlanUpgrade(runOrder(), engine::Rules());
    PlanUsesClauses(second, m_map, engine::Rules());
    WriteUpgrade(second);
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QVERIFY(treeBytes(m_project).value(it.key()).contains("TBexarinthQuery"));
}

void TestUpgrade::staleTemporariesRemoved() {
    writeForm(QStringLiteral("F"), "TF");
    const QString stale = m_project + QStringLiteral("/.ado2b-0123456789abcdef.tmp");
    const QString kept = m_project + QStringLiteral("/.ado2b-notours.tmp");
    for (const QString& path : {stale, kept}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(engine::isWriterTemporaryName(QStringLiteral(".ado2b-0123456789abcdef.tmp")));
    QVERIFY(!engine::isWriterTemporaryName(QStringLiteral(".ado2b-0123456789ABCDEF.tmp")));
    QVERIFY(ScanFolder(m_project, m_map, m_records));
    UpgradePlan plan = PlanUpgrade(runOrder(), engine::Rules());
    PlanUsesClauses(plan, m_map, engine::Rules());
    WriteUpgrade(plan);
    QVERIFY(!QFileInfo::exists(stale));
    QVERIFY(QFileInfo::exists(kept));
}

// Whatever the caller's callback throws ends the run after that group, as a
// failure does: the groups after it are not written and none of their
// temporary files is left.
void TestUpgrade::callbackThrows() {
    for (int i = 0; i < 4; ++i)
        writeForm(QStringLiteral("F%1").arg(i), "TF");
    const auto before = treeBytes(m_project);
    QVERIFY(ScanFolder(m_project, m_map, m_records));
    UpgradePlan plan = PlanUpgrade(runOrder(), engine::Rules());
    PlanUsesClauses(plan, m_map, engine::Rules());
    QCOMPARE(plan.changes.groups().size(), size_t(4));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, WriteUpgrade(plan, [](size_t group) {
                                 if (group == 1)
                                     throw std::runtime_error("the view is gone");
                             }));
    const auto now = treeBytes(m_project);
    QCOMPARE(now.keys(), before.keys());
    int written = 0;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        written += it.value() != before.value(it.key()) ? 1 : 0;
    QCOMPARE(written, 4); // the two files of each of the first two groups
}

// A plan whose units were never put into their uses clauses would leave each
// unit naming its new classes without the unit that declares them: writing
// it is refused before any file changes; once the uses-clause step has run,
// the same plan is written.
void TestUpgrade::unitsNotPlacedRefused() {
    writeForm(QStringLiteral("F0"), "TF");
    const auto before = treeBytes(m_project);
    QVERIFY(ScanFolder(m_project, m_map, m_records));
    UpgradePlan plan = PlanUpgrade(runOrder(), engine::Rules());
    QVERIFY_THROWS_EXCEPTION(std::logic_error, WriteUpgrade(plan));
    QCOMPARE(treeBytes(m_project), before);
    PlanUsesClauses(plan, m_map, engine::Rules());
    WriteUpgrade(plan);
    QVERIFY(treeBytes(m_project).value(QStringLiteral("F0.pas")).contains("BexarinthUnit"));
}

// A form whose two files are also reached under second names (links): the
// scan lists it twice, and one component ticked under each name is
// upgraded in the one file, with both edits, written once.
void TestUpgrade::formUnderTwoNames() {
#ifdef Q_OS_WIN
    QSKIP("QFile::link makes a shortcut on Windows, not a link the file system follows");
#endif
    QFile dfm(m_project + QStringLiteral("/X.dfm"));
    QVERIFY(dfm.open(QIODevice::WriteOnly));
    dfm.write("object F: TF\r\n  object qA: TADOQuery\r\n  end\r\n  object qB: TADOTable\r\n"
              "  end\r\nend\r\n");
    dfm.close();
    QFile pas(m_project + QStringLiteral("/X.pas"));
    QVERIFY(pas.open(QIODevice::WriteOnly));
    pas.write("unit X;\r\ninterface\r\nuses Forms;\r\ntype\r\n  TF = class(TForm)\r\n"
              "    qA: TADOQuery;\r\n    qB: TADOTable;\r\n  end;\r\nimplementation\r\nend.\r\n");
    pas.close();
    QVERIFY(
        QFile::link(m_project + QStringLiteral("/X.dfm"), m_project + QStringLiteral("/Y.dfm")));
    QVERIFY(
        QFile::link(m_project + QStringLiteral("/X.pas"), m_project + QStringLiteral("/Y.pas")));

    QVERIFY(ScanFolder(m_project, m_map, m_records));
    QCOMPARE(m_records.size(), size_t(2));
    // qA under one name, qB under the other.
    std::vector<engine::TCompObj*> selection;
    for (const auto& form : m_records) {
        const bool isX = form->FormFile.endsWith(QLatin1String("X.dfm"));
        selection.push_back(form->Components.at(isX ? 0 : 1).second.get());
    }
    UpgradePlan plan = PlanUpgrade(selection, engine::Rules());
    PlanUsesClauses(plan, m_map, engine::Rules());
    QCOMPARE(plan.changes.groups().size(), size_t(1));
    QCOMPARE(plan.changes.files().size(), size_t(2));
    WriteUpgrade(plan);

    const auto files = treeBytes(m_project);
    QCOMPARE(files.value(QStringLiteral("X.dfm")),
             QByteArray("object F: TF\r\n  object qA: TBexarinthQuery\r\n  end\r\n"
                        "  object qB: TBexarinthTable\r\n  end\r\nend\r\n"));
    QCOMPARE(files.value(QStringLiteral("X.pas")),
             QByteArray("unit X;\r\ninterface\r\nuses Forms, BexarinthUnit;\r\ntype\r\n"
                        "  TF = class(TForm)\r\n    qA: TBexarinthQuery;\r\n"
                        "    qB: TBexarinthTable;\r\n  end;\r\nimplementation\r\nend.\r\n"));
    QVERIFY(QFileInfo(m_project + QStringLiteral("/Y.dfm")).isSymLink());
    QVERIFY(QFileInfo(m_project + QStringLiteral("/Y.pas")).isSymLink());
}

// A unit linked under a second name gets its references rewritten once, and
// the run does not take its own write for a change behind its back.
void TestUpgrade::unitUnderTwoNames() {
#ifdef Q_OS_WIN
    QSKIP("QFile::link makes a shortcut on Windows, not a link the file system follows");
#endif
    QFile pas(m_project + QStringLiteral("/X.pas"));
    QVERIFY(pas.open(QIODevice::WriteOnly));
    pas.write(
        "unit X;\r\ninterface\r\nuses ADODB;\r\nvar Q: TADOQuery;\r\nimplementation\r\nend.\r\n");
    pas.close();
    QVERIFY(
        QFile::link(m_project + QStringLiteral("/X.pas"), m_project + QStringLiteral("/Y.pas")));
    UpgradePlan plan = PlanUpgrade({}, engine::Rules());
    AddAllReferences(plan, m_project, m_map, engine::CodePage::Unknown, engine::Rules());
    PlanUsesClauses(plan, m_map, engine::Rules());
    QCOMPARE(plan.references, 1);
    QCOMPARE(plan.referenceFiles, 1);
    WriteUpgrade(plan);
    QCOMPARE(treeBytes(m_project).value(QStringLiteral("X.pas")),
             QByteArray("unit X;\r\ninterface\r\nuses ADODB, BexarinthUnit;\r\nvar Q: "
                        "TBexarinthQuery;\r\nimplementation\r\nend.\r\n"));
    QVERIFY(QFileInfo(m_project + QStringLiteral("/Y.pas")).isSymLink());
}

void TestUpgrade::allReferencesStopped_data() {
    QTest::addColumn<int>("stopAtFile"); // -1: while the folders are searched; 0: never
    QTest::newRow("while the folders are searched") << -1;
    QTest::newRow("after four of the six files read") << 4;
    QTest::newRow("not stopped") << 0;
}

// A reference search stopped by its progress callback adds nothing to the
// plan, so that the component upgrade is never written without the code
// around it; one that runs on reports its entries, then its files.
void TestUpgrade::allReferencesStopped() {
    QFETCH(int, stopAtFile);
    writeForm(QStringLiteral("A"), "TA");
    writeForm(QStringLiteral("B"), "TB");
    QFile inc(m_project + QStringLiteral("/Common.inc"));
    QVERIFY(inc.open(QIODevice::WriteOnly));
    inc.write("var Shared: TADOQuery;\r\n");
    inc.close();
    QFile data(m_project + QStringLiteral("/Data.pas"));
    QVERIFY(data.open(QIODevice::WriteOnly));
    data.write("unit Data;\r\ninterface\r\nuses ADODB;\r\nfunction F(Q: TADOQuery): "
               "TADOTable;\r\nimplementation\r\nend.\r\n");
    data.close();
    QVERIFY(ScanFolder(m_project, m_map, m_records));
    const auto before = treeBytes(m_project);

    UpgradePlan plan = PlanUpgrade(runOrder(), engine::Rules());
    const size_t files = plan.changes.files().size();
    const size_t groups = plan.changes.groups().size();
    QList<project::ReferenceProgress> seen;
    const bool added = AddAllReferences(plan, m_project, m_map, engine::CodePage::Unknown,
                                        engine::Rules(), [&](const project::ReferenceProgress& p) {
                                            seen.append(p);
                                            if (stopAtFile < 0)
                                                return false;
                                            return stopAtFile == 0 || p.filesDone < stopAtFile;
                                        });
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.first().filesTotal, 0);
    if (stopAtFile != 0) {
        QVERIFY(!added);
        QCOMPARE(plan.changes.files().size(), files);
        QCOMPARE(plan.changes.groups().size(), groups);
        QCOMPARE(plan.forms.size(), groups);
        QCOMPARE(plan.references, 0);
        QCOMPARE(plan.referenceFiles, 0);
        QVERIFY(plan.unclear.empty());
        QCOMPARE(treeBytes(m_project), before);
        return;
    }
    QVERIFY(added);
    // The entries while the folders are searched, then each of the six
    // files read, the last with all of them done.
    QCOMPARE(seen.last().filesTotal, 6);
    QCOMPARE(seen.last().filesDone, 6);
    // The fields of both forms' units and the two in Data.pas.
    QCOMPARE(plan.references, 4);
    QCOMPARE(plan.referenceFiles, 3);
    QCOMPARE(plan.unclear.size(), size_t(1));
    QCOMPARE(plan.unclear.front().reason.kind, engine::LeftReason::Kind::IncludedFromNowhere);
}

// Scans folder and upgrades every component as the window's run does.
static void upgradeAll(const QString& folder) {
    engine::TUpgradeMap map;
    FormRecords records;
    ScanFolder(folder, map, records);
    std::vector<engine::TCompObj*> all = componentsToShow(records);
    std::reverse(all.begin(), all.end());
    UpgradePlan plan = PlanUpgrade(all, engine::Rules());
    PlanUsesClauses(plan, map, engine::Rules());
    WriteUpgrade(plan);
}

void TestUpgrade::halfWrittenFormFinishedByNextRun_data() {
    QTest::addColumn<QString>("form");
    QTest::newRow("form at the top") << QStringLiteral("Main");
    QTest::newRow("form in a folder") << QStringLiteral("Sub/Orders");
    QTest::newRow("inherited form") << QStringLiteral("Inherited");
}

// A run that stops between a form's two renames (a crash, a failed rename)
// leaves one form half written; a second scan and upgrade of the folder
// finishes it, giving what one clean run gives.
void TestUpgrade::halfWrittenFormFinishedByNextRun() {
    QFETCH(QString, form);
    const QString clean = m_dir->filePath(QStringLiteral("clean"));
    QVERIFY(copyTree(fixturePath(QStringLiteral("basic")), m_project));
    QVERIFY(copyTree(fixturePath(QStringLiteral("basic")), clean));
    const auto before = treeBytes(m_project);
    upgradeAll(clean);

    const QString failing = QDir::cleanPath(m_project + u'/' + form + QStringLiteral(".dfm"));
    engine::setSaveFaultHook([&](engine::SaveStep s, const QString& path) {
        return s == engine::SaveStep::Replace && QDir::cleanPath(path) == failing
                   ? QStringLiteral("Input/output error")
                   : QString();
    });
    auto clearHook = qScopeGuard([] { engine::setSaveFaultHook({}); });
    QVERIFY_THROWS_EXCEPTION(engine::FileCreateError, upgradeAll(m_project));
    engine::setSaveFaultHook({});
    // Between the two renames: the unit is written, the form file is not.
    const auto half = treeBytes(m_project);
    QCOMPARE(half.value(form + QStringLiteral(".dfm")),
             before.value(form + QStringLiteral(".dfm")));
    QCOMPARE(half.value(form + QStringLiteral(".pas")),
             treeBytes(clean).value(form + QStringLiteral(".pas")));

    upgradeAll(m_project);
    QCOMPARE(treeBytes(m_project), treeBytes(clean));
}

void TestUpgrade::secondRunRefused_data() {
    QTest::addColumn<QString>("locked"); // relative to the temporary folder
    QTest::newRow("the project folder") << QStringLiteral("proj");
    QTest::newRow("a folder above it") << QString();
}

// While a live run holds the lock of the project folder, or of a folder
// above it, another run is refused, naming the run that holds it; once that
// run ends, the lock can be taken, and it is let go with the object that holds
// it.
void TestUpgrade::secondRunRefused() {
    QFETCH(QString, locked);
    const QString folder = QDir::cleanPath(m_dir->path() + u'/' + locked);
    // Another program's lock, as QLockFile takes it.
    auto other = std::make_unique<QLockFile>(folder + u'/' + engine::runLockFileName());
    QVERIFY(other->tryLock(0));
    try {
        LockProject(m_project);
        QFAIL("no refusal");
    } catch (const ProjectBusyError& e) {
        QCOMPARE(QDir::cleanPath(e.folder()), folder);
        QCOMPARE(e.holder().pid, QCoreApplication::applicationPid());
        QVERIFY2(e.message().contains(QStringLiteral("process %1").arg(e.holder().pid)),
                 qPrintable(e.message()));
    }
    other.reset();
    {
        engine::RunLock lock = LockProject(m_project);
        QVERIFY(lock.isLocked());
        // A second run of this very process is refused too.
        QVERIFY_THROWS_EXCEPTION(ProjectBusyError, LockProject(m_project));
    }
    // Let go: no lock file stays behind, and the next run takes it.
    QVERIFY(!QFileInfo::exists(m_project + u'/' + engine::runLockFileName()));
    QVERIFY(LockProject(m_project).isLocked());
}

// Temporary files in the folders of a live run's project may be its pending
// files: a run sweeps only the folders no other live run holds.
void TestUpgrade::liveRunKeepsItsTemporaries() {
    const QString sub = m_project + QStringLiteral("/Sub");
    QVERIFY(QDir().mkpath(sub));
    auto addForm = [&](const QByteArray& name) {
        QFile dfm(sub + u'/' + QString::fromLatin1(name) + QStringLiteral(".dfm"));
        QVERIFY(dfm.open(QIODevice::WriteOnly));
        dfm.write(formBytes("T" + name, "q" + name));
        QFile pas(sub + u'/' + QString::fromLatin1(name) + QStringLiteral(".pas"));
        QVERIFY(pas.open(QIODevice::WriteOnly));
        pas.write(unitBytes("T" + name, {"q" + name}));
    };
    auto upgrade = [&] {
        m_records.clear();
        QVERIFY(ScanFolder(m_project, m_map, m_records));
        UpgradePlan plan = PlanUpgrade(runOrder(), engine::Rules());
        PlanUsesClauses(plan, m_map, engine::Rules());
        QCOMPARE(plan.changes.groups().size(), size_t(1));
        WriteUpgrade(plan);
    };
    const QString pending = sub + QStringLiteral("/.ado2b-0123456789abcdef.tmp");
    QFile f(pending);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    addForm("F");
    auto other = std::make_unique<QLockFile>(m_project + u'/' + engine::runLockFileName());
    QVERIFY(other->tryLock(0));
    upgrade();
    QVERIFY(QFileInfo::exists(pending));

    // Once that run has ended, the next run sweeps them.
    other.reset();
    addForm("G");
    upgrade();
    QVERIFY(!QFileInfo::exists(pending));
}

void TestUpgrade::freePascalReadsTheUpgradedForms_data() {
    QTest::addColumn<QString>("project"); // a fixture project, or "" for binary forms
    QTest::addColumn<int>("components");
    QTest::newRow("basic") << "basic" << 7;
    // Names beyond ASCII, which Free Pascal's text reader refuses: nothing
    // judged, nothing refused.
    QTest::newRow("names, spaces, line endings") << "cli-names" << 3;
    QTest::newRow("binary, ADO parameters holding Null") << "" << 3;
}

void TestUpgrade::freePascalReadsTheUpgradedForms() {
    // The forms the scan and the plan's writer upgrade, text or binary, are
    // read whole by Free Pascal's reader when it reads them before.
    QFETCH(QString, project);
    QFETCH(int, components);
    if (!fpcjudge::available())
        QSKIP(fpcjudge::kMissing);
    const QString before = m_dir->filePath(QStringLiteral("before"));
    if (project.isEmpty()) {
        using namespace binform;
        QVERIFY(QDir().mkpath(before));
        QFile dfm(before + QStringLiteral("/DataMod.dfm"));
        QVERIFY(dfm.open(QIODevice::WriteOnly));
        dfm.write(nullParameters("TADOConnection", "TADOStoredProc", "TADOQuery"));
        dfm.close();
        QFile pas(before + QStringLiteral("/DataMod.pas"));
        QVERIFY(pas.open(QIODevice::WriteOnly));
        pas.write(nullParametersUnit());
    } else {
        QVERIFY(copyTree(fixturePath(project), before));
    }
    QVERIFY(copyTree(before, m_project));
    QVERIFY(ScanFolder(m_project, m_map, m_records));
    const std::vector<engine::TCompObj*> all = runOrder();
    QCOMPARE(int(all.size()), components);
    UpgradePlan plan = PlanUpgrade(all, engine::Rules());
    PlanUsesClauses(plan, m_map, engine::Rules());
    WriteUpgrade(plan, [](size_t) {});
    QVERIFY(treeBytes(m_project) != treeBytes(before));
    int judged = 0;
    QCOMPARE(fpcjudge::judgeFolder(before, m_project, &judged), QStringList());
    QCOMPARE(judged > 0, project != QLatin1String("cli-names"));
}

void TestUpgrade::runOverAPartRefused_data() {
    QTest::addColumn<QString>("locked"); // relative to the project folder
    QTest::addColumn<QString>("only");   // the forms upgraded: those whose path holds it
    QTest::addColumn<bool>("refused");
    QTest::newRow("a folder below it that the run writes in")
        << QStringLiteral("Sub") << QString() << true;
    QTest::newRow("a folder between it and one the run writes in")
        << QStringLiteral("Sub") << QStringLiteral("/Deep/") << true;
    QTest::newRow("a folder above it") << QStringLiteral("..") << QString() << true;
    // A folder the run writes nothing in is no other run's business.
    QTest::newRow("a folder below it without forms")
        << QStringLiteral("Empty") << QString() << false;
}

// While a live run of another process holds a folder that this run's plan
// writes in, or a folder above one, the plan is refused before anything is
// written, naming the folder held: a run over P must not write P/Sub while
// a run over P/Sub does, whichever began first.
void TestUpgrade::runOverAPartRefused() {
    QFETCH(QString, locked);
    QFETCH(QString, only);
    QFETCH(bool, refused);
    QVERIFY(copyTree(fixturePath(QStringLiteral("basic")), m_project));
    QVERIFY(QDir().mkpath(m_project + QStringLiteral("/Empty")));
    // A form two folders down, below Sub.
    for (const QString& ext : {QStringLiteral(".dfm"), QStringLiteral(".pas")})
        QVERIFY(QFile::copy(m_project + QStringLiteral("/Sub/Orders") + ext,
                            m_project + QStringLiteral("/Sub/Deep/Orders") + ext));
    const QString heldFolder = QDir::cleanPath(m_project + u'/' + locked);

    engine::RunLock own = LockProject(m_project);
    // Another program's lock, as QLockFile takes it, taken once this run
    // holds its own: a run over a part of the project cannot see this
    // run's lock before it takes its own.
    auto other = std::make_unique<QLockFile>(heldFolder + u'/' + engine::runLockFileName());
    QVERIFY(other->tryLock(0));
    const auto before = treeBytes(m_project);
    QVERIFY(ScanFolder(m_project, m_map, m_records));
    std::vector<engine::TCompObj*> selection;
    for (engine::TCompObj* c : runOrder()) {
        if (QDir::fromNativeSeparators(c->Form->FormFile).contains(only))
            selection.push_back(c);
    }
    QVERIFY(!selection.empty());
    UpgradePlan plan = PlanUpgrade(selection, engine::Rules());
    PlanUsesClauses(plan, m_map, engine::Rules());
    if (!refused) {
        CheckNoOtherRun(plan);
        WriteUpgrade(plan);
        QVERIFY(treeBytes(m_project) != before);
        return;
    }
    try {
        CheckNoOtherRun(plan);
        QFAIL("no refusal");
    } catch (const ProjectBusyError& e) {
        QCOMPARE(QDir::cleanPath(e.folder()), heldFolder);
        QCOMPARE(e.holder().pid, QCoreApplication::applicationPid());
    }
    QCOMPARE(treeBytes(m_project), before);
    // Once that run has ended, the plan goes through.
    other.reset();
    CheckNoOtherRun(plan);
    WriteUpgrade(plan);
    QVERIFY(treeBytes(m_project) != before);
}

void TestUpgrade::plantedBadEditWritesNothingOfItsForm_data() {
    QTest::addColumn<bool>("inUnit"); // planted in the form's unit, else in its form file
    QTest::addColumn<QByteArray>("problem");
    QTest::newRow("form file") << false << QByteArray("the new bytes do not read as a form");
    QTest::newRow("unit") << true << QByteArray("the new bytes read otherwise than planned");
}

// An edit that breaks what it touches, planted in one form's plan, is caught
// by reading the new bytes back: neither file of that form is written, the
// file is named with the reason, and every other form is written whole.
void TestUpgrade::plantedBadEditWritesNothingOfItsForm() {
    QFETCH(bool, inUnit);
    QFETCH(QByteArray, problem);
    QVERIFY(copyTree(fixturePath(QStringLiteral("basic")), m_project));
    const auto before = treeBytes(m_project);
    QVERIFY(ScanFolder(m_project, m_map, m_records));
    UpgradePlan plan = PlanUpgrade(runOrder(), engine::Rules());
    PlanUsesClauses(plan, m_map, engine::Rules());
    QVERIFY(plan.changes.groups().size() > 1);
    const engine::TFormObj* form = plan.forms[0].front();
    const QString path = inUnit ? form->UnitFile : form->FormFile;
    engine::FileChange& change = plan.changes.files()[size_t(plan.changes.indexOf(path))];
    if (inUnit) {
        // "unit" joined to the name after it.
        const qsizetype at = change.base.indexOf("unit ") + 4;
        change.edits.insert(change.edits.begin(), {at, 1, QByteArray()});
    } else {
        // The form's last "end" taken away.
        const qsizetype at = change.base.lastIndexOf("end");
        change.edits.push_back({at, 3, QByteArray()});
    }
    CheckReadBack(plan, m_project);
    QCOMPARE(plan.unclear.size(), size_t(1));
    QCOMPARE(plan.unclear[0].path, relativePath(m_project, path));
    QCOMPARE(plan.unclear[0].reason.kind, engine::LeftReason::Kind::NotReadBack);
    QVERIFY2(plan.unclear[0].reason.detail.startsWith(problem),
             plan.unclear[0].reason.detail.constData());
    WriteUpgrade(plan);
    const auto after = treeBytes(m_project);
    for (auto it = before.begin(); it != before.end(); ++it) {
        const bool ofTheForm = m_project + u'/' + it.key() == form->FormFile ||
                               m_project + u'/' + it.key() == form->UnitFile;
        if (ofTheForm)
            QCOMPARE(after.value(it.key()), it.value());
    }
    QVERIFY(after != before);
}

QTEST_GUILESS_MAIN(TestUpgrade)
#include "test_upgrade.moc"
