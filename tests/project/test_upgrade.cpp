// The core under both programs: the scan, the plan (change set) and the
// group-committing writer, without a window.

#include "fixturecopy.h"

#include "engine/failure.h"
#include "engine/writer.h"
#include "project/scan.h"
#include "project/upgrade.h"

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace project;
Q_DECLARE_METATYPE(engine::SaveStep)

class TestUpgrade : public QObject {
    Q_OBJECT
private slots:
    void init();
    void scanStopsWhenAsked();
    void formsSharingAUnit();
    void batchesMatchOneRun_data();
    void batchesMatchOneRun();
    void faultInALaterGroup_data();
    void faultInALaterGroup();
    void staleTemporariesRemoved();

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
    UpgradePlan plan = PlanUpgrade(runOrder());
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
    UpgradePlan plan = PlanUpgrade(runOrder());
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
        // The batch flush names the batch's first file: F2's form file starts
        // a batch when a batch holds one form.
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

    const QString failing =
        m_project + (step == engine::SaveStep::BatchFlush ? QStringLiteral("/F2.dfm")
                                                          : QStringLiteral("/F2.pas"));
    engine::setSaveFaultHook([&](engine::SaveStep s, const QString& path) {
        return s == step && path == failing ? QStringLiteral("Input/output error") : QString();
    });
    auto clearHook = qScopeGuard([] { engine::setSaveFaultHook({}); });
    UpgradePlan plan = PlanUpgrade(runOrder());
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
        // Only a failed rename of the unit leaves its form file new.
        const bool mixed = step == engine::SaveStep::Replace && it.key() == QLatin1String("F2.dfm");
        QCOMPARE(isNew, writtenForms.contains(form) || mixed);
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
    UpgradePlan second = PlanUpgrade(runOrder());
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
    UpgradePlan plan = PlanUpgrade(runOrder());
    WriteUpgrade(plan);
    QVERIFY(!QFileInfo::exists(stale));
    QVERIFY(QFileInfo::exists(kept));
}

QTEST_GUILESS_MAIN(TestUpgrade)
#include "test_upgrade.moc"
