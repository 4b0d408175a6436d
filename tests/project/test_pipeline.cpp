// The upgrade's pipeline, which every caller runs: the rules reach every
// step, the units are dropped after every step that adds edits, and a caller
// stops the run where it asks to.

#include "engine/changes/changeset.h"
#include "project/pipeline.h"
#include "project/scan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace {

// A form with a query, its unit, and a unit whose only ADO names are
// references to the query's class.
const QList<std::pair<const char*, QByteArray>> kProject{
    {"F.dfm", "object F: TF\r\n  object q: TADOQuery\r\n    CommandTimeout = 30\r\n"
              "  end\r\nend\r\n"},
    {"F.pas", "unit F;\r\ninterface\r\nuses Forms, ADODB;\r\ntype\r\n"
              "  TF = class(TForm)\r\n    q: TADOQuery;\r\n  end;\r\n"
              "implementation\r\nend.\r\n"},
    {"Data.pas", "unit Data;\r\ninterface\r\nuses ADODB;\r\n"
                 "procedure Run(Q: TADOQuery);\r\nimplementation\r\n"
                 "procedure Run(Q: TADOQuery);\r\nbegin end;\r\nend.\r\n"}};

// Drops ADODB and takes CommandTimeout off every TADOQuery.
engine::Rules projectRules() {
    engine::Rules rules;
    rules.dropUnits = {"ADODB"};
    rules.classes.push_back({"TADOQuery", {"CommandTimeout"}, {}});
    return rules;
}

} // namespace

class TestPipeline : public QObject {
    Q_OBJECT
private slots:
    void init();
    void rulesReachEveryStep_data();
    void rulesReachEveryStep();
    void stopsWhereAsked_data();
    void stopsWhereAsked();
    void usesClauseMadeOnce_data();
    void usesClauseMadeOnce();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
    const engine::TUpgradeMap m_map;
    const engine::Rules m_rules = projectRules();
    project::FormRecords m_records;
};

void TestPipeline::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_folder = QDir::toNativeSeparators(m_dir->path());
    for (const auto& [name, bytes] : kProject) {
        QFile f(m_dir->filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    m_records.clear();
    project::ScanFolder(m_folder, m_map, m_records);
}

void TestPipeline::rulesReachEveryStep_data() {
    QTest::addColumn<bool>("allReferences");
    QTest::addColumn<QByteArray>("data"); // Data.pas as the plan leaves it
    const QByteArray data = kProject[2].second;
    QTest::newRow("components") << false << data;
    QByteArray migrated = data;
    migrated.replace("uses ADODB;", "uses BexarinthUnit;").replace("TADOQuery", "TBexarinthQuery");
    QTest::newRow("components and references") << true << migrated;
}

// The form loses the property, its unit and, with every reference
// rewritten, the unit that only names the class lose ADODB: the unit is
// dropped once every step has made its edits, the references' included.
void TestPipeline::rulesReachEveryStep() {
    QFETCH(bool, allReferences);
    QFETCH(QByteArray, data);
    std::vector<engine::TCompObj*> selection = project::componentsToShow(m_records);
    std::reverse(selection.begin(), selection.end());
    project::UpgradeInputs inputs(selection, m_folder, m_map, m_rules);
    inputs.allReferences = allReferences;
    project::UpgradePlan plan;
    QVERIFY(project::PlanUpgradeRun(plan, inputs));
    QVERIFY(plan.unclear.empty());
    QVERIFY(plan.keptUnits.empty());
    auto planned = [&](const char* name) {
        const qsizetype entry = plan.changes.indexOf(m_dir->filePath(QLatin1String(name)));
        return entry < 0 ? QByteArray(kProject[name[0] == 'D' ? 2 : 0].second)
                         : engine::newBytes(plan.changes.files()[size_t(entry)]);
    };
    QCOMPARE(planned("F.dfm"), QByteArray("object F: TF\r\n  object q: TBexarinthQuery\r\n"
                                          "  end\r\nend\r\n"));
    QCOMPARE(planned("F.pas"), QByteArray("unit F;\r\ninterface\r\nuses Forms, BexarinthUnit;\r\n"
                                          "type\r\n  TF = class(TForm)\r\n"
                                          "    q: TBexarinthQuery;\r\n  end;\r\n"
                                          "implementation\r\nend.\r\n"));
    QCOMPARE(planned("Data.pas"), data);
}

void TestPipeline::stopsWhereAsked_data() {
    QTest::addColumn<int>("stopAfter"); // the step whose end stops the run; -1 none
    QTest::addColumn<bool>("stopSearch");
    QTest::addColumn<QList<int>>("steps"); // the steps done, in order
    using Step = project::UpgradeStep;
    const QList<int> all{int(Step::Components), int(Step::References), int(Step::UsesClauses),
                         int(Step::ReadBack)};
    QTest::newRow("to the end") << -1 << false << all;
    QTest::newRow("in the search") << -1 << true << all.mid(0, 1);
    QTest::newRow("after the search") << int(Step::References) << false << all.mid(0, 2);
    QTest::newRow("after the read-back") << int(Step::ReadBack) << false << all;
}

// The steps run in their order, each once; a stop, in the search or after a
// step, ends the run there and the answer says the plan is not whole.
void TestPipeline::stopsWhereAsked() {
    QFETCH(int, stopAfter);
    QFETCH(bool, stopSearch);
    QFETCH(QList<int>, steps);
    project::UpgradeInputs inputs({}, m_folder, m_map, m_rules);
    inputs.allReferences = true;
    inputs.searchProgress = [&](const project::ReferenceProgress&) { return !stopSearch; };
    QList<int> done;
    inputs.stepDone = [&](project::UpgradeStep step) {
        done.append(int(step));
        return int(step) != stopAfter;
    };
    project::UpgradePlan plan;
    QCOMPARE(project::PlanUpgradeRun(plan, inputs), stopAfter < 0 && !stopSearch);
    QCOMPARE(done, steps);
    // A search stopped adds nothing of what it found.
    if (stopSearch)
        QVERIFY(plan.changes.files().empty());
}

void TestPipeline::usesClauseMadeOnce_data() {
    QTest::addColumn<bool>("allReferences");
    QTest::addColumn<bool>("dropUnits");
    QTest::addColumn<QByteArray>("uses"); // F.pas's clause as the plan leaves it
    // The component step alone puts the unit at the clause's end; the
    // references know Interposer declares a TADOQuery of its own, and put
    // it before.
    QTest::newRow("components") << false << false
                                << QByteArray("uses Forms, Interposer, ADODB, BexarinthUnit;");
    QTest::newRow("components, ADODB dropped")
        << false << true << QByteArray("uses Forms, Interposer, BexarinthUnit;");
    QTest::newRow("references") << true << false
                                << QByteArray("uses Forms, BexarinthUnit, Interposer, ADODB;");
    QTest::newRow("references, ADODB dropped")
        << true << true << QByteArray("uses Forms, BexarinthUnit, Interposer;");
}

// No step before the uses-clause step puts a uses-clause edit into the plan:
// each states the units it needs, and the uses-clause step makes the edits
// once, from every step's needs, the units dropped among them. Where both
// the components and the references need the unit in a form's unit, the
// references' placement is made, and only it.
void TestPipeline::usesClauseMadeOnce() {
    QFETCH(bool, allReferences);
    QFETCH(bool, dropUnits);
    QFETCH(QByteArray, uses);
    const QList<std::pair<const char*, QByteArray>> files{
        {"F.pas",
         QByteArray(kProject[1].second).replace("Forms, ADODB", "Forms, Interposer, ADODB")},
        {"Interposer.pas", "unit Interposer;\r\ninterface\r\nuses ADODB;\r\ntype\r\n"
                           "  TADOQuery = class(ADODB.TADOQuery) end;\r\n"
                           "implementation\r\nend.\r\n"}};
    for (const auto& [name, bytes] : files) {
        QFile f(m_dir->filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    m_records.clear();
    project::ScanFolder(m_folder, m_map, m_records);
    project::UpgradeInputs inputs(project::componentsToShow(m_records), m_folder, m_map,
                                  dropUnits ? m_rules : engine::Rules());
    inputs.allReferences = allReferences;
    project::UpgradePlan plan;
    std::vector<engine::TextEdit> made; // F.pas's uses-clause edits, once made
    const QString unit = m_dir->filePath(QStringLiteral("F.pas"));
    inputs.stepDone = [&](project::UpgradeStep step) {
        for (const engine::FileChange& change : plan.changes.files()) {
            for (const engine::TextEdit& e : change.edits) {
                const bool clause =
                    e.step == engine::EditStep::UsesClause || e.step == engine::EditStep::UnitDrop;
                if (clause && step < project::UpgradeStep::UsesClauses)
                    return false;
                if (clause && step == project::UpgradeStep::UsesClauses && change.path == unit)
                    made.push_back(e);
            }
        }
        return true;
    };
    QVERIFY(project::PlanUpgradeRun(plan, inputs));
    const engine::FileChange& change = plan.changes.files()[size_t(plan.changes.indexOf(unit))];
    std::vector<engine::TextEdit> left;
    for (const engine::TextEdit& e : change.edits) {
        if (e.step == engine::EditStep::UsesClause || e.step == engine::EditStep::UnitDrop)
            left.push_back(e);
    }
    QVERIFY(!made.empty());
    QCOMPARE(left, made);
    const QByteArray after = engine::newBytes(change);
    QVERIFY2(after.contains(uses), after.constData());
}

QTEST_GUILESS_MAIN(TestPipeline)
#include "test_pipeline.moc"
