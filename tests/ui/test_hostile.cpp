// Projects that try to break the tool: huge, deep, crowded, oddly named or
// oddly encoded files, and folders that change while the scan runs. Each
// must end quickly with a clear result and never damage a file.

#include "binaryforms.h"
#include "fixturecopy.h"
#include "rawfiles.h"

#include "engine/disk/fileaccess.h" // ADO2B_FILEACCESS_POSIX
#include "engine/forms/formobj.h"
#include "headlessview.h"
#include "ui/rowtips.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace ui;
using project::FormRecords;

// Each test builds a small project under a fresh temporary folder, runs the window's scan and
// upgrade through a HeadlessView, and checks the records, the lists, the reported errors and the
// bytes left on disk.
class TestHostile : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void hugeSingleLineForm();
    void deepFolderTree();
    void crowdedFolder();
    void oddNames();
    void nameNotValidUtf8();
    void binaryFormAmongTextForms();
    void nulByteMidFile_data();
    void nulByteMidFile();
    void crOnlyLineEnds();
    void hugeUnit();
    void folderRemovedDuringScan();

private:
    void write(const QString& rel, const QByteArray& bytes);
    bool scan();
    bool upgradeAll();
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_project;
    project::RuleSet m_rules;
    FormRecords m_records;
    std::unique_ptr<HeadlessView> m_view;
    // Restarted by scan and upgradeAll, so each logged time covers only the step just run.
    QElapsedTimer m_timer;
};

// The plain form and its unit; kFormDone and kUnitDone are the exact bytes each should hold after
// an upgrade, CRLF line ends included.
static const QByteArray kForm = "object F: TF\r\n  object q: TADOQuery\r\n  end\r\nend\r\n";
static const QByteArray kUnit =
    "unit U;\r\ninterface\r\nuses Forms;\r\ntype\r\n  TF = class(TForm)\r\n"
    "    q: TADOQuery;\r\n  end;\r\nimplementation\r\nend.\r\n";
static const QByteArray kFormDone =
    "object F: TF\r\n  object q: TBexarinthQuery\r\n  end\r\nend\r\n";
static const QByteArray kUnitDone = "unit U;\r\ninterface\r\nuses Forms, BexarinthUnit;\r\ntype\r\n"
                                    "  TF = class(TForm)\r\n    q: TBexarinthQuery;\r\n  end;\r\n"
                                    "implementation\r\nend.\r\n";

// The records are cleared before the view that holds a reference to them is rebuilt, so no test
// sees an earlier test's forms.
void TestHostile::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_project = m_dir->filePath(QStringLiteral("proj"));
    QVERIFY(QDir().mkpath(m_project));
    m_records.clear();
    m_view = std::make_unique<HeadlessView>(m_records);
    m_timer.start();
}

void TestHostile::cleanup() {
    // QTemporaryDir removes only what QDir can spell, which leaves names that
    // are not valid UTF-8, and the folders holding them, behind.
    const QByteArray top = QFile::encodeName(m_dir->path());
    m_records.clear();
    // Auto-removal is turned off so that rawfiles::removeTree, which works on bytes, deletes the
    // whole folder, including names Qt cannot spell.
    m_dir->setAutoRemove(false);
    m_dir.reset();
    QVERIFY(rawfiles::removeTree(top));
}

// Makes the parent folders first, so rel may name a nested path such as "Sub/F1.dfm".
void TestHostile::write(const QString& rel, const QByteArray& bytes) {
    const QString path = m_project + u'/' + rel;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

bool TestHostile::scan() {
    // The scan asks the folder browser for its folder, and this answer points it at the project.
    m_view->browseAnswer = m_project;
    const bool ok = RunCommand(*m_view, [&] { ScanProject(*m_view, m_rules, m_records); });
    qInfo("scan: %lld ms", qint64(m_timer.restart()));
    return ok;
}

bool TestHostile::upgradeAll() {
    m_view->tickAll();
    // Ticks every component row first, so the run upgrades everything the scan listed.
    const bool ok = RunCommand(*m_view, [&] { RunUpgrade(*m_view, m_rules, m_records); });
    qInfo("upgrade: %lld ms", qint64(m_timer.restart()));
    return ok;
}

void TestHostile::hugeSingleLineForm() {
    // One line of just over 50 MiB with no line end: the scan must pass over it, so only F.dfm
    // yields a record and no error is reported.
    QByteArray big = "object Big: TBig " + QByteArray(50 * 1024 * 1024, 'A');
    write(QStringLiteral("Big.dfm"), big);
    write(QStringLiteral("F.dfm"), kForm);
    QVERIFY(scan());
    QCOMPARE(m_records.size(), size_t(1));
    QVERIFY(m_view->errors.isEmpty());
}

void TestHostile::deepFolderTree() {
    QString rel;
    for (int i = 0; i < 300; ++i)
        rel += QStringLiteral("d/");
    write(rel + QStringLiteral("F.dfm"), kForm);
    write(rel + QStringLiteral("F.pas"), kUnit);
    QVERIFY(scan());
    QCOMPARE(m_records.size(), size_t(1));
    QVERIFY(upgradeAll());
    QCOMPARE(treeBytes(m_project).value(rel + QStringLiteral("F.pas")), kUnitDone);
}

void TestHostile::crowdedFolder() {
    const QString crowd = m_project + QStringLiteral("/crowd");
    QVERIFY(QDir().mkpath(crowd));
#ifdef Q_OS_WIN
    // Under Wine each file made costs a look through the whole folder, whose
    // names it matches without regard to case: a smaller crowd, as many forms.
    const int files = 5000;
#else
    const int files = 50000;
#endif
    for (int i = 0; i < files; ++i) {
        // With 50000 files, every 5000th one is a form (i = 0, 5000, ..., 45000), which gives 10
        // forms; the 5000-file crowd also gives 10.
        const bool form = i % (files / 10) == 0;
        QFile f(crowd + QStringLiteral("/f%1.%2").arg(i).arg(form ? "dfm" : "txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (form)
            f.write(kForm);
    }
    // Creating the files is left out of the scan's logged time.
    m_timer.restart();
    QVERIFY(scan());
    QCOMPARE(m_records.size(), size_t(10));
    // One component row per form, since each kForm holds a single query.
    QCOMPARE(m_view->componentRows.size(), size_t(10));
}

void TestHostile::oddNames() {
    const QString name = QStringLiteral("My Forms/主 窗体 (1).dfm");
    write(name, kForm);
    write(QStringLiteral("My Forms/主 窗体 (1).pas"), kUnit);
    QVERIFY(scan());
    QCOMPARE(m_records.size(), size_t(1));
    QVERIFY(upgradeAll());
    const auto files = treeBytes(m_project);
    QCOMPARE(files.value(name), kFormDone);
    QCOMPARE(files.value(QStringLiteral("My Forms/主 窗体 (1).pas")), kUnitDone);
}

void TestHostile::nameNotValidUtf8() {
#ifndef ADO2B_FILEACCESS_POSIX
    QSKIP("Only the POSIX file access sees a name's bytes; Qt's passes over a name it cannot "
          "spell back, and Windows names are Unicode");
#endif
    // Names in GBK (窗体/主窗体) and Latin-1, as an archive made on Windows
    // leaves them: the folder is searched, its form listed and both forms
    // upgraded, every name keeping its bytes.
    const QByteArray top = QFile::encodeName(m_project);
    const QByteArray folder = "\xb4\xb0\xcc\xe5";
    const QByteArray gbk = folder + "/\xd6\xf7\xb4\xb0\xcc\xe5";
    QVERIFY(rawfiles::writeFile(top + '/' + gbk + ".dfm", kForm));
    QVERIFY(rawfiles::writeFile(top + '/' + gbk + ".pas", kUnit));
    QVERIFY(rawfiles::writeFile(top + "/caf\xe9.dfm", kForm));
    // The unit's name differs from the form's only in letter case, yet the expected tree below has
    // it upgraded, so the unit is paired with its form regardless of case.
    QVERIFY(rawfiles::writeFile(top + "/CAF\xe9.pas", kUnit));

    QVERIFY(scan());
    QVERIFY(m_view->errors.isEmpty());
    QCOMPARE(m_records.size(), size_t(2));
    QCOMPARE(m_view->componentRows.size(), size_t(2));
    QStringList formFiles;
    for (const auto& record : m_records) {
        formFiles.append(record->FormFile);
        // kUnit has nine CRLF-ended lines, from "unit U;" to "end.", so each unit must have been
        // read whole through its raw name.
        QCOMPARE(record->UnitLines.count(), 9);
    }
    formFiles.sort();
    // Expected form paths are made with the engine's own decoding, so they compare equal to the
    // strings the records hold.
    const QString project = engine::decodePath(top);
    QCOMPARE(formFiles, QStringList({project + u'/' + engine::decodePath("caf\xe9.dfm"),
                                     project + u'/' + engine::decodePath(gbk + ".dfm")}));

    QVERIFY(upgradeAll());
    QVERIFY(m_view->errors.isEmpty());
    const QMap<QByteArray, QByteArray> expected{{gbk + ".dfm", kFormDone},
                                                {gbk + ".pas", kUnitDone},
                                                {"caf\xe9.dfm", kFormDone},
                                                {"CAF\xe9.pas", kUnitDone}};
    // Compares names and contents as bytes: every file must still carry its original name bytes
    // and hold the upgraded text.
    QCOMPARE(rawfiles::tree(top), expected);
}

void TestHostile::binaryFormAmongTextForms() {
    // A binary form cut short is passed over and never written; a whole one
    // is listed like any other, its row tells it has no lines, and the
    // window's run upgrades it in its stream.
    using namespace binform;
    // The length is passed explicitly so the NUL bytes inside the literal are kept rather than
    // ending the array.
    const QByteArray cut("\xff\x0a\x00TPF0\x06TForm1\x05Form1\x00", 21);
    // Builds a whole binary form with a single query of the given class, so the same helper yields
    // both the input and the expected upgraded bytes.
    auto whole = [](QByteArrayView cls) {
        return stream(object("TB", "B", QByteArray(), object(cls, "q", prop("Tag", integer(1)))));
    };
    write(QStringLiteral("Bin.dfm"), cut);
    write(QStringLiteral("F.dfm"), kForm);
    write(QStringLiteral("Whole.dfm"), whole("TADOQuery"));
    QVERIFY(scan());
    // Only F.dfm and Whole.dfm yield records; the cut-short form is passed over.
    QCOMPARE(m_records.size(), size_t(2));
    // Row 0 of the forms list is the all-forms row, so the forms themselves start at row 1.
    QCOMPARE(m_view->formRows.at(1).caption, QStringLiteral("TF"));
    QCOMPARE(m_view->formRows.at(2).caption, QStringLiteral("TB"));
    const engine::TCompObj& q = *m_records.at(1)->Components.at(0).second;
    QCOMPARE(q.ComponentName, QByteArray("q"));
    QCOMPARE(ui::componentRowTip(q, m_project),
             QStringLiteral("窗体文件：Whole.dfm\n行：无（二进制窗体文件）\n单元文件：无"));
    QVERIFY(upgradeAll());
    QVERIFY(m_view->errors.isEmpty());
    // Bin.dfm keeps its bytes exactly, while the whole binary form is rewritten with the new class
    // inside its stream.
    QCOMPARE(rawfiles::tree(QFile::encodeName(m_project)),
             (QMap<QByteArray, QByteArray>{
                 {"Bin.dfm", cut}, {"F.dfm", kFormDone}, {"Whole.dfm", whole("TBexarinthQuery")}}));
}

void TestHostile::nulByteMidFile_data() {
    QTest::addColumn<bool>("inUnit");
    QTest::newRow("form file") << false;
    QTest::newRow("unit file") << true;
}

void TestHostile::nulByteMidFile() {
    QFETCH(bool, inUnit);
    // Built with an explicit length of 5 so the leading NUL is kept; the appended tail puts a NUL
    // partway through the chosen file.
    const QByteArray tail("\0tail", 5);
    const QByteArray form = inUnit ? kForm : kForm + tail;
    const QByteArray unit = inUnit ? kUnit + tail : kUnit;
    write(QStringLiteral("F.dfm"), form);
    write(QStringLiteral("F.pas"), unit);
    // The form is listed with its component.
    QVERIFY(scan());
    QCOMPARE(m_view->formRows.size(), size_t(2));
    QCOMPARE(m_view->formRows.at(1).caption, QStringLiteral("TF"));
    QCOMPARE(m_view->componentRows.size(), size_t(1));
    // Writing the file back would cut off the bytes after the NUL.
    QVERIFY(!upgradeAll());
    QCOMPARE(m_view->errors,
             QStringList{
                 QStringLiteral("无法写入文件“%1”：文件中含有 NUL 字节，写回会丢失它之后的内容。")
                     .arg(QDir::toNativeSeparators(
                         m_project + u'/' +
                         (inUnit ? QStringLiteral("F.pas") : QStringLiteral("F.dfm"))))});
    const auto files = treeBytes(m_project);
    // Both files keep their original bytes, so the file without the NUL is not written either.
    QCOMPARE(files.value(QStringLiteral("F.dfm")), form);
    QCOMPARE(files.value(QStringLiteral("F.pas")), unit);
}

// The expected results use CRLF, so files read with bare CR line ends are written back with CRLF.
void TestHostile::crOnlyLineEnds() {
    QByteArray form = kForm;
    QByteArray unit = kUnit;
    write(QStringLiteral("F.dfm"), form.replace("\r\n", "\r"));
    write(QStringLiteral("F.pas"), unit.replace("\r\n", "\r"));
    QVERIFY(scan());
    QVERIFY(upgradeAll());
    const auto files = treeBytes(m_project);
    QCOMPARE(files.value(QStringLiteral("F.dfm")), kFormDone);
    QCOMPARE(files.value(QStringLiteral("F.pas")), kUnitDone);
}

void TestHostile::hugeUnit() {
    QByteArray unit = kUnit;
    unit.chop(QByteArray("end.\r\n").size());
    // Each added line is at most 38 bytes (7 + six digits + 25), so 40 bytes per line reserves
    // enough for all 200000.
    unit.reserve(unit.size() + 200000 * 40);
    for (int i = 0; i < 200000; ++i)
        unit += "  Query" + QByteArray::number(i) + ".Open; // q: TADOQuery;\r\n";
    unit += "end.\r\n";
    write(QStringLiteral("F.dfm"), kForm);
    write(QStringLiteral("F.pas"), unit);
    QVERIFY(scan());
    QVERIFY(upgradeAll());
    QByteArray expected = unit;
    expected.replace("uses Forms;", "uses Forms, BexarinthUnit;");
    expected.replace("    q: TADOQuery;\r\n", "    q: TBexarinthQuery;\r\n");
    QCOMPARE(treeBytes(m_project).value(QStringLiteral("F.pas")), expected);
}

void TestHostile::folderRemovedDuringScan() {
    for (int i = 0; i < 20; ++i)
        write(QStringLiteral("Sub/F%1.dfm").arg(i), kForm);
    write(QStringLiteral("Top.dfm"), kForm);
    // Each yield during the scan deletes Sub, so the folder can vanish at any point while it is
    // being listed or read.
    m_view->onYield = [this] { QDir(m_project + QStringLiteral("/Sub")).removeRecursively(); };
    // Whether the folder goes before or after its forms are listed, the scan
    // ends: with what it could read, or with the first form it could not.
    const bool ok = scan();
    // Whether the scan succeeds or fails, the window is enabled again and the status window is
    // hidden.
    QVERIFY(m_view->mainEnabled);
    QVERIFY(!m_view->statusShown);
    if (ok) {
        // Only Top.dfm can be counted on; Sub's forms may already be gone.
        QVERIFY(m_records.size() <= 1);
    } else {
        QCOMPARE(m_view->errors.size(), 1);
        // A single error carrying the operating system's message for the missing file.
        QVERIFY(m_view->errors[0].contains(QStringLiteral("No such file or directory")));
    }
}

// Runs the tests without a GUI application, as the view is held entirely in memory.
QTEST_GUILESS_MAIN(TestHostile)
#include "test_hostile.moc"
