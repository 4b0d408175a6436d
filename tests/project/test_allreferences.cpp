// The rewrite of all references over small projects, one per pattern a
// Delphi shop writes (patternprojects.h): each judged by what its files hold
// afterwards, and by the files left as they were with a reason.

#include "patternprojects.h"

#include "engine/changeset.h"
#include "engine/codepage.h"
#include "project/scan.h"
#include "project/upgrade.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(PatternFiles)

class TestAllReferences : public QObject {
    Q_OBJECT
private slots:
    void patterns_data();
    void patterns();
};

void TestAllReferences::patterns_data() {
    QTest::addColumn<PatternFiles>("before");
    QTest::addColumn<PatternFiles>("after");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<bool>("needsDetector");
    for (const PatternProject& p : patternProjects())
        QTest::newRow(p.name) << p.before << p.after << p.left << p.needsDetector;
}

void TestAllReferences::patterns() {
    QFETCH(PatternFiles, before);
    QFETCH(PatternFiles, after);
    QFETCH(QStringList, left);
    QFETCH(bool, needsDetector);
    if (needsDetector && !engine::hasCodePageDetector())
        QSKIP("Built without libuchardet: code pages are not detected");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const auto& [name, bytes] : before) {
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QString folder = QDir::toNativeSeparators(dir.path());
    const engine::TUpgradeMap map;
    project::FormRecords records;
    project::ScanFolder(folder, map, records);
    project::UpgradePlan plan = project::PlanUpgrade(project::componentsToShow(records));
    project::AddAllReferences(plan, folder, map);

    QStringList named;
    for (const project::UpgradePlan::Unclear& u : plan.unclear) {
        named.append(u.path);
        QVERIFY(!u.reason.isEmpty());
    }
    QCOMPARE(named, left);
    // Every file reads as the row says: changed as given, or as it was.
    for (const auto& [name, bytes] : before) {
        QByteArray expected = bytes;
        for (const auto& [changedName, changed] : after) {
            if (changedName == name)
                expected = changed;
        }
        const qsizetype entry = plan.changes.indexOf(folder + QDir::separator() + name);
        const QByteArray got =
            entry < 0 ? bytes : engine::newBytes(plan.changes.files()[size_t(entry)]);
        QCOMPARE(got, expected);
    }
}

QTEST_GUILESS_MAIN(TestAllReferences)
#include "test_allreferences.moc"
