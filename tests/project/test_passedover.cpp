#include "engine/changes/upgrademap.h"
#include "engine/disk/fileaccess.h"
#include "project/displaytext.h"
#include "project/props.h"
#include "project/referencesearch.h"
#include "project/scan.h"
#include "project/upgrade.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

// What the scan, the reference search, the survey of properties and the
// upgrade pass over is named, and each goes on with the rest. The folders and
// files are refused by the file access's stand-in, so that the tests run as
// root (who reads every folder) and on every system alike.
class TestPassedOver : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void namedAndTheRestDone_data();
    void namedAndTheRestDone();
    void allReferencesPassOver();

private:
    void write(const QString& rel, const QByteArray& bytes);
    std::unique_ptr<QTemporaryDir> m_dir;
    engine::TUpgradeMap m_map;
};

void TestPassedOver::write(const QString& rel, const QByteArray& bytes) {
    const QString path = m_dir->filePath(rel);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void TestPassedOver::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QByteArray form = "object Form1: TForm1\r\n"
                            "  object qry: TADOQuery\r\n"
                            "    CursorType = ctStatic\r\n"
                            "  end\r\n"
                            "end\r\n";
    const QByteArray unit = "unit %1;\r\ninterface\r\nuses ADODB;\r\ntype\r\n"
                            "  TForm1 = class(TForm)\r\n    qry: TADOQuery;\r\n  end;\r\n"
                            "var Q: TADOTable;\r\nimplementation\r\nend.\r\n";
    // A form and its unit at the top, one in a folder, and a binary form
    // file that names TADOQuery in a stream cut short.
    write(QStringLiteral("A.dfm"), form);
    write(QStringLiteral("A.pas"), QByteArray(unit).replace("%1", "A"));
    write(QStringLiteral("Sub/B.dfm"), form);
    write(QStringLiteral("Sub/B.pas"), QByteArray(unit).replace("%1", "B"));
    static const char binary[] = "TPF0\x06TForm1\x05"
                                 "Form1\x00\x09TADOQuery\x03qry";
    write(QStringLiteral("C.dfm"), QByteArray(binary, sizeof(binary) - 1));
    // And a text form file Delphi's reader refuses: a property after a
    // child object.
    write(QStringLiteral("D.dfm"),
          "object F: TF\r\n  object q: TADOQuery\r\n  end\r\n  Left = 1\r\n"
          "end\r\n");
    // The same fault in a form file that names no class of the map: nothing
    // of it could be upgraded, and it is not named.
    write(QStringLiteral("E.dfm"), "object F: TF\r\n  object p: TPanel\r\n  end\r\n  Left = 1\r\n"
                                   "end\r\n");
}

void TestPassedOver::cleanup() {
    engine::setAccessFault({});
}

void TestPassedOver::namedAndTheRestDone_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("refused"); // relative path the stand-in refuses
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("named");
    QTest::addColumn<QStringList>("done"); // forms scanned or surveyed, files with references

    const QStringList allForms{QStringLiteral("A.dfm"), QStringLiteral("Sub/B.dfm")};
    for (const char* command : {"scan", "props", "refs"}) {
        const QString c = QString::fromLatin1(command);
        const bool refs = c == QLatin1String("refs");
        QTest::addRow("%s, folder not listed", command)
            << c << QStringLiteral("Sub") << int(project::PassedOver::FolderNotListed)
            << QStringLiteral("Sub")
            << (refs ? QStringList{QStringLiteral("A.pas")} : QStringList{QStringLiteral("A.dfm")});
        QTest::addRow("%s, form file not read", command)
            << c << QStringLiteral("A.dfm") << int(project::PassedOver::FileNotRead)
            << QStringLiteral("A.dfm")
            << (refs ? QStringList{QStringLiteral("A.pas"), QStringLiteral("Sub/B.pas")}
                     : QStringList{QStringLiteral("Sub/B.dfm")});
    }
    // A form file that cannot be read is named, whether or not it would
    // have named a class.
    QTest::newRow("scan, form file naming no class not read")
        << QStringLiteral("scan") << QStringLiteral("E.dfm")
        << int(project::PassedOver::FileNotRead) << QStringLiteral("E.dfm") << allForms;
    // The scan reads a form's unit too: the form is passed over by it.
    QTest::newRow("scan, unit not read")
        << QStringLiteral("scan") << QStringLiteral("Sub/B.pas")
        << int(project::PassedOver::FileNotRead) << QStringLiteral("Sub/B.pas")
        << QStringList{QStringLiteral("A.dfm")};
    QTest::newRow("refs, unit not read")
        << QStringLiteral("refs") << QStringLiteral("Sub/B.pas")
        << int(project::PassedOver::FileNotRead) << QStringLiteral("Sub/B.pas")
        << QStringList{QStringLiteral("A.pas")};
}

void TestPassedOver::namedAndTheRestDone() {
    QFETCH(QString, command);
    QFETCH(QString, refused);
    QFETCH(int, kind);
    QFETCH(QString, named);
    QFETCH(QStringList, done);

    const QString root = m_dir->path();
    const QString target = QDir::cleanPath(m_dir->filePath(refused));
    engine::setAccessFault([target](const QString& path) {
        return QDir::cleanPath(path) == target ? QStringLiteral("Refused by the test") : QString();
    });
    project::PassedOverList passedOver;
    QStringList found;
    if (command == QLatin1String("scan")) {
        project::FormRecords records;
        project::ScanCallbacks callbacks;
        callbacks.passedOver = &passedOver;
        QVERIFY(project::ScanFolder(root, m_map, records, callbacks));
        for (const auto& form : records)
            found.append(project::relativePath(root, form->FormFile));
    } else if (command == QLatin1String("props")) {
        const project::PropertySurvey survey = project::SurveyProperties(root, m_map);
        passedOver = survey.passedOver;
        // One component of TADOQuery per form read sets CursorType.
        const qsizetype components = survey.classes[1].components;
        for (qsizetype i = 0; i < components; ++i)
            found.append(done.value(i));
    } else {
        const project::ReferenceSearch search = project::FindReferences(root, m_map);
        passedOver = search.passedOver;
        for (const project::FileReferences& file : search.files) {
            if (file.problem.isEmpty())
                found.append(file.path);
        }
    }
    QCOMPARE(found, done);
    // What was refused, with the reason; and the binary form file not
    // understood, named by the scan and the survey (the reference search
    // lists it as a file the rewrite leaves).
    const auto refusedItem =
        std::find_if(passedOver.begin(), passedOver.end(),
                     [&](const project::PassedOver& item) { return item.path == named; });
    QVERIFY(refusedItem != passedOver.end());
    QCOMPARE(int(refusedItem->kind), kind);
    QCOMPARE(refusedItem->reason, QStringLiteral("Refused by the test"));
    QVERIFY(
        project::passedOverReason(*refusedItem).endsWith(QStringLiteral("Refused by the test")));
    if (command == QLatin1String("refs")) {
        QCOMPARE(passedOver.size(), size_t(1));
        return;
    }
    QCOMPARE(passedOver.size(), size_t(3));
    for (const QString& path : {QStringLiteral("C.dfm"), QStringLiteral("D.dfm")}) {
        const auto form =
            std::find_if(passedOver.begin(), passedOver.end(),
                         [&path](const project::PassedOver& item) { return item.path == path; });
        QVERIFY(form != passedOver.end());
        QCOMPARE(form->kind, project::PassedOver::FormNotUnderstood);
        QVERIFY(!form->reason.isEmpty());
    }
    const auto text =
        std::find_if(passedOver.begin(), passedOver.end(), [](const project::PassedOver& item) {
            return item.path == QLatin1String("D.dfm");
        });
    QVERIFY2(text->reason.startsWith(QStringLiteral("line 4, column 3: ")),
             qPrintable(text->reason));
}

void TestPassedOver::allReferencesPassOver() {
    // The rewrite of all references writes what it read and names what it
    // could not; uncertain references are counted per file.
    write(QStringLiteral("Gbk.pas"),
          "unit Gbk;\r\ninterface\r\nuses ADODB;\r\n{ \xb1\x7d var Q: TADOQuery; }\r\n"
          "implementation\r\nend.\r\n");
    const QString target = QDir::cleanPath(m_dir->filePath(QStringLiteral("Sub")));
    engine::setAccessFault([target](const QString& path) {
        return QDir::cleanPath(path) == target ? QStringLiteral("Refused by the test") : QString();
    });
    project::UpgradePlan plan = project::PlanUpgrade({}, engine::Rules());
    project::AddAllReferences(plan, m_dir->path(), m_map, engine::CodePage::DoubleByte,
                              engine::Rules());
    QCOMPARE(plan.passedOver.size(), size_t(1));
    QCOMPARE(plan.passedOver[0].path, QStringLiteral("Sub"));
    QCOMPARE(plan.uncertain.size(), size_t(1));
    QCOMPARE(plan.uncertain[0].path, QStringLiteral("Gbk.pas"));
    QCOMPARE(plan.uncertain[0].references, 1);
    QVERIFY(plan.references > 0);
}

QTEST_GUILESS_MAIN(TestPassedOver)
#include "test_passedover.moc"
