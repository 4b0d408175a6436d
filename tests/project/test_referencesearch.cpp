#include "engine/disk/failure.h"
#include "engine/forms/formobj.h"
#include "project/referencesearch.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(engine::CodePage)

#include <fcntl.h>
#include <unistd.h>

class TestReferenceSearch : public QObject {
    Q_OBJECT
private slots:
    void init();
    void findsAndCounts();
    void pascalFilesOnly();
    void keepsBytesWhenAsked();
    void stopsWhenAsked();
    void unreadableFileIsPassedOver();
    void manyFilesAsOneThreadWould();
    void fileUnderTwoNames();

    void codePage_data();
    void codePage();
    void largeWesternProject();

private:
    void write(const QString& rel, const QByteArray& bytes);
    std::unique_ptr<QTemporaryDir> m_dir;
    engine::TUpgradeMap m_map;
};

namespace {

// "订单管理：主窗体的数据访问" in GBK.
const QByteArray
    kGbkComment("{ \xb6\xa9\xb5\xa5\xb9\xdc\xc0\xed\xa3\xba\xd6\xf7\xb4\xb0\xcc\xe5\xb5"
                "\xc4\xca\xfd\xbe\xdd\xb7\xc3\xce\xca }");

} // namespace

void TestReferenceSearch::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    write(QStringLiteral("B/Data.PAS"),
          "unit Data;\r\ninterface\r\nfunction F(Q: TADOQuery): TADOTable;\r\n");
    write(QStringLiteral("A/Code.inc"), "if X is TADOQuery then (X as TADODataSet).Open;\r\n");
    write(QStringLiteral("A/Child.dfm"),
          "inherited C: TC\r\n  inherited q: TADOQuery\r\n  end\r\nend\r\n");
    // GBK: a comment in Chinese, and one whose first character ends in "}".
    write(QStringLiteral("A/Gbk.pas"), kGbkComment + "\r\n{ \x82\x7d\x8e\xec TADOTable }");
    write(QStringLiteral("None.pas"), "unit None; // TADOQuery\r\n");
    // Neither a folder named like a unit nor a dangling link is read. (On
    // Windows QFile::link makes a shortcut, which is a file of its own.)
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("Dir.pas"))));
#ifdef Q_OS_UNIX
    QVERIFY(QFile::link(QStringLiteral("Nowhere.pas"),
                        m_dir->filePath(QStringLiteral("Dangling.pas"))));
#endif
}

void TestReferenceSearch::write(const QString& rel, const QByteArray& bytes) {
    const QString path = m_dir->filePath(rel);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void TestReferenceSearch::findsAndCounts() {
    const project::ReferenceSearch s = project::FindReferences(m_dir->path(), m_map);
    QStringList paths;
    for (const project::FileReferences& f : s.files)
        paths.append(f.path + u':' + QString::number(f.references.size()));
    // By path; a file with nothing to report is left out.
    QCOMPARE(paths, QStringList({"A/Child.dfm:1", "A/Code.inc:2", "A/Gbk.pas:1", "B/Data.PAS:2"}));
    QCOMPARE(s.filesSearched, 5);
    QCOMPARE(s.references, 5);
    QCOMPARE(s.filesWithReferences, 3);
    QCOMPARE(s.runTime, 2);
    QCOMPARE(s.uncertain, 1);
    QCOMPARE(s.files[2].uncertainSpans.size(), size_t(1));
    QCOMPARE(s.files[0].kind, engine::SourceKind::Form);
    QCOMPARE(s.files[1].kind, engine::SourceKind::Include);
    QVERIFY(!s.stopped);
    QVERIFY(!s.files[0].stamp.known);
}

void TestReferenceSearch::pascalFilesOnly() {
    const project::ReferenceSearch s =
        project::FindReferences(m_dir->path(), m_map, {/*formFiles=*/false, false});
    QCOMPARE(s.filesSearched, 4);
    QCOMPARE(s.references, 4);
    QCOMPARE(s.files.front().path, QStringLiteral("A/Code.inc"));
}

void TestReferenceSearch::keepsBytesWhenAsked() {
    const project::ReferenceSearch s =
        project::FindReferences(m_dir->path(), m_map, {true, /*keepBytes=*/true});
    const project::FileReferences& data = s.files.back();
    QVERIFY(data.stamp.known);
    QCOMPARE(data.stamp.bytes,
             QByteArray("unit Data;\r\ninterface\r\nfunction F(Q: TADOQuery): TADOTable;\r\n"));
}

void TestReferenceSearch::stopsWhenAsked() {
    int calls = 0;
    project::ReferenceSearch s =
        project::FindReferences(m_dir->path(), m_map, {}, [&](const project::ReferenceProgress& p) {
            ++calls;
            return p.filesDone < 2;
        });
    QVERIFY(s.stopped);
    QCOMPARE(s.filesSearched, 2);
    // Stopping while the folders are searched reads nothing.
    s = project::FindReferences(m_dir->path(), m_map, {},
                                [](const project::ReferenceProgress&) { return false; });
    QVERIFY(s.stopped);
    QCOMPARE(s.filesSearched, 0);
    QVERIFY(calls > 2);
}

void TestReferenceSearch::unreadableFileIsPassedOver() {
    // A file that turns into a folder after the search listed it cannot be
    // read, also by root: the search names it with the reason and goes on.
    QTemporaryDir dir;
    for (const char* name : {"A.pas", "B.pas", "C.pas"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("var Q: TADOQuery;");
    }
    const QString b = dir.filePath(QStringLiteral("B.pas"));
    const project::ReferenceSearch s =
        project::FindReferences(dir.path(), m_map, {}, [&](const project::ReferenceProgress& p) {
            if (p.filesDone == 1 && QFileInfo(b).isFile()) {
                QFile::remove(b);
                QDir().mkdir(b);
            }
            return true;
        });
    QCOMPARE(s.passedOver.size(), size_t(1));
    QCOMPARE(s.passedOver[0].kind, project::PassedOver::FileNotRead);
    QCOMPARE(s.passedOver[0].path, QStringLiteral("B.pas"));
    QVERIFY(!s.passedOver[0].reason.isEmpty());
    QCOMPARE(s.files.size(), size_t(2));
    QCOMPARE(s.files[0].path, QStringLiteral("A.pas"));
    QCOMPARE(s.files[1].path, QStringLiteral("C.pas"));
}

void TestReferenceSearch::manyFilesAsOneThreadWould() {
    // Enough files for the search to share them among threads: the result is
    // in path order all the same.
    QTemporaryDir dir;
    for (int i = 0; i < 300; ++i) {
        QFile f(dir.filePath(QStringLiteral("U%1.pas").arg(i, 3, 10, QLatin1Char('0'))));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(i % 3 == 0 ? "var Q: TADOQuery;" : "var I: Integer;");
    }
    project::ReferenceSearch s = project::FindReferences(dir.path(), m_map);
    QCOMPARE(s.filesSearched, 300);
    QCOMPARE(s.references, 100);
    QCOMPARE(qsizetype(s.files.size()), 100);
    for (size_t i = 0; i < s.files.size(); ++i)
        QCOMPARE(s.files[i].path, QStringLiteral("U%1.pas").arg(i * 3, 3, 10, QLatin1Char('0')));
}

void TestReferenceSearch::codePage_data() {
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<engine::CodePage>("given");
    QTest::addColumn<bool>("detected"); // the row needs the detector
    QTest::addColumn<int>("uncertain");
    QTest::addColumn<engine::CodePage>("read"); // the code page the files were read in

    // "{ Créé par André}" in Windows-1252: "é}" would be one GBK character.
    const QByteArray western("unit W;\r\n{ Cr\xe9\xe9 par Andr\xe9}\r\ninterface\r\n"
                             "var Q: TADOQuery; { d\xe9j\xe0 vu }\r\nimplementation\r\nend.\r\n");
    // The same with more French: accented letters that end a word, which no
    // double-byte text holds.
    const QByteArray westernMore =
        western +
        "{ Modifi\xe9 le 3 ao\xfbt par H\xe9l\xe8ne, \xe0 voir \xab Param\xe8tres \xbb. }\r\n";
    QTest::newRow("Western, detected")
        << westernMore << engine::CodePage::Unknown << true << 0 << engine::CodePage::SingleByte;
    QTest::newRow("Western, little text detected")
        << western << engine::CodePage::Unknown << true << 1 << engine::CodePage::Unknown;
    QTest::newRow("Western, given")
        << western << engine::CodePage::SingleByte << false << 0 << engine::CodePage::SingleByte;
    QTest::newRow("Western read as double-byte")
        << western << engine::CodePage::DoubleByte << false << 1 << engine::CodePage::DoubleByte;
    const QByteArray gbk = "unit G;\r\n" + kGbkComment +
                           "\r\ninterface\r\n{ \x82\x7d\x8e\xec var Q: TADOQuery; }\r\n"
                           "implementation\r\nend.\r\n";
    QTest::newRow("GBK, detected")
        << gbk << engine::CodePage::Unknown << true << 1 << engine::CodePage::DoubleByte;
    QTest::newRow("GBK read as single-byte")
        << gbk << engine::CodePage::SingleByte << false << 0 << engine::CodePage::SingleByte;
    // "{ 開啟 TADOQuery 的資料 }" in Big5, the unit's only text above 127: the
    // detector calls it Windows-1252, which would end the comment at 開's
    // "}" and take the class name for code.
    const QByteArray big5("unit B;\r\ninterface\r\n"
                          "{ \xb6}\xb1\xd2 TADOQuery \xaa\xba\xb8\xea\xae\xc6 }\r\n"
                          "implementation\r\nend.\r\n");
    QTest::newRow("Big5 comment, detected")
        << big5 << engine::CodePage::Unknown << false << 1 << engine::CodePage::Unknown;
    QTest::newRow("Big5 comment read as single-byte")
        << big5 << engine::CodePage::SingleByte << false << 0 << engine::CodePage::SingleByte;
}

void TestReferenceSearch::codePage() {
    // The project's code page decides whether the files that a double-byte
    // reading may read otherwise are read both ways.
    QFETCH(QByteArray, unit);
    QFETCH(engine::CodePage, given);
    QFETCH(bool, detected);
    QFETCH(int, uncertain);
    QFETCH(engine::CodePage, read);
    if (detected && !engine::hasCodePageDetector())
        QSKIP("Built without libuchardet: code pages are not detected");
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("U.pas")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(unit);
    f.close();
    project::ReferenceSearchOptions options;
    options.codePage = given;
    const project::ReferenceSearch s = project::FindReferences(dir.path(), m_map, options);
    QCOMPARE(s.uncertain, qsizetype(uncertain));
    QCOMPARE(s.references, qsizetype(1 - uncertain));
    QCOMPARE(s.codePage, read);
}

void TestReferenceSearch::largeWesternProject() {
    // Thirty units signed "{ Créé par André}", each "é}" one GBK character
    // to a double-byte reading, and no accented letter before a blank: the
    // detector's Windows-1252 stands on the amount of text, and every unit
    // is read one byte at a time.
    if (!engine::hasCodePageDetector())
        QSKIP("Built without libuchardet: code pages are not detected");
    QTemporaryDir dir;
    for (int i = 0; i < 30; ++i) {
        QFile f(dir.filePath(QStringLiteral("U%1.pas").arg(i)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("unit U" + QByteArray::number(i) +
                ";\r\n{ Cr\xe9\xe9 par Andr\xe9}\r\ninterface\r\nvar Q: TADOQuery;\r\n"
                "implementation\r\nend.\r\n");
    }
    const project::ReferenceSearch s = project::FindReferences(dir.path(), m_map);
    QCOMPARE(s.codePage, engine::CodePage::SingleByte);
    QCOMPARE(s.decidedFiles, 30);
    QCOMPARE(s.uncertain, 0);
    QCOMPARE(s.references, 30);
}

// A unit linked under a second name is read and counted once, under the
// first of its names in path order.
void TestReferenceSearch::fileUnderTwoNames() {
#ifdef Q_OS_WIN
    QSKIP("QFile::link makes a shortcut on Windows, not a link the file system follows");
#endif
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("C"))));
    QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("B/Data.PAS")),
                        m_dir->filePath(QStringLiteral("C/Same.pas"))));
    const project::ReferenceSearch s = project::FindReferences(m_dir->path(), m_map);
    QStringList paths;
    for (const project::FileReferences& f : s.files)
        paths.append(f.path + u':' + QString::number(f.references.size()));
    QCOMPARE(paths, QStringList({"A/Child.dfm:1", "A/Code.inc:2", "A/Gbk.pas:1", "B/Data.PAS:2"}));
    QCOMPARE(s.filesSearched, 5);
    QCOMPARE(s.references, 5);
}

QTEST_GUILESS_MAIN(TestReferenceSearch)
#include "test_referencesearch.moc"
