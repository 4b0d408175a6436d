/*
 * Tests that exercise TFormObj against form files written into a fresh temporary folder for each
 * test. Each test writes a form's bytes, calls LoadFiles, and only then calls FindComponents,
 * which fills Components from the form lines using the shared upgrade map. The tests cover how the
 * form's class is read from its header and which component headers count as upgradable. They also
 * cover how the unit file beside the form is located, how open failures surface as FileOpenError,
 * and how the text tree is built lazily, released and rebuilt. The last test checks how a
 * component record is taken out of its form.
 */
#include "enginetest.h"

#include "engine/disk/failure.h"
#include "engine/forms/formobj.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using engine::TCompObj;
using engine::TFormObj;

// Qt Test runs each private slot as a test; a slot ending in _data supplies rows that its namesake
// fetches with QFETCH, running once per row, and init runs before each test.
class TestFormObj : public QObject {
    Q_OBJECT
private slots:
    void init();
    void upgradeMap_data();
    void upgradeMap();
    void formClass_data();
    void formClass();
    void detection_data();
    void detection();
    void detectionKeepsOrderAndRepeatedNames();
    void treeReadWhereAClassIsNamed_data();
    void treeReadWhereAClassIsNamed();
    void unitFile_data();
    void unitFile();
    void openFailures();
    void removeComponent();

private:
    // Writes the bytes under the given name in the test's folder and loads them; the default name
    // means the unit looked for is Form1.pas, which no test writes.
    std::unique_ptr<TFormObj> load(const QByteArray& dfm, const char* name = "Form1.dfm");
    // Held by pointer so init can replace it; dropping the old QTemporaryDir deletes the previous
    // test's files, keeping tests from seeing each other's units.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Default-constructed and shared by every test; upgradeMap pins it at five entries, which the
    // other tests' expected targets rely on.
    engine::TUpgradeMap m_map;
};

void TestFormObj::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

std::unique_ptr<TFormObj> TestFormObj::load(const QByteArray& dfm, const char* name) {
    auto form = std::make_unique<TFormObj>();
    // FormFile must be set before LoadFiles, which reads this path and looks for the unit beside
    // it.
    form->FormFile = m_dir->filePath(QString::fromLatin1(name));
    writeBytes(form->FormFile, dfm);
    form->LoadFiles();
    return form;
}

// Lookup ignores letter case but needs the whole class name: "TADOQuery1" and an empty name both
// give -1, and those rows' empty target is never compared.
void TestFormObj::upgradeMap_data() {
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("connection") << QByteArray("TADOConnection") << 0
                                << QByteArray("TBexarinthConnection");
    QTest::newRow("query upper") << QByteArray("TADOQUERY") << 1 << QByteArray("TBexarinthQuery");
    QTest::newRow("table") << QByteArray("tadotable") << 2 << QByteArray("TBexarinthTable");
    QTest::newRow("stored proc") << QByteArray("TADOStoredProc") << 3
                                 << QByteArray("TBexarinthStoredProc");
    QTest::newRow("data set") << QByteArray("TADODataSet") << 4 << QByteArray("TBexarinthDataSet");
    QTest::newRow("other") << QByteArray("TDataSource") << -1 << QByteArray();
    QTest::newRow("prefix only") << QByteArray("TADOQuery1") << -1 << QByteArray();
    QTest::newRow("empty") << QByteArray() << -1 << QByteArray();
}

void TestFormObj::upgradeMap() {
    QFETCH(QByteArray, className);
    QFETCH(int, index);
    QFETCH(QByteArray, target);
    // Checked on every row, so adding a mapping breaks this test on purpose.
    QCOMPARE(m_map.count(), 5);
    QCOMPARE(m_map.IndexOfUpgradeClass(className), index);
    // value is asked only for a found index, never for -1.
    if (index >= 0)
        QCOMPARE(m_map.value(index), target);
}

// Rows giving an empty class show headers the loader refuses: an inline frame, a byte-order mark
// not at the very start or cut short, binary bytes and an empty file.
void TestFormObj::formClass_data() {
    QTest::addColumn<QByteArray>("dfm");
    QTest::addColumn<QByteArray>("formClass");
    QTest::newRow("spaced") << QByteArray("object Form1: TForm1\r\nend\r\n")
                            << QByteArray("TForm1");
    QTest::newRow("tight") << QByteArray("object Form1:TForm1\nend") << QByteArray("TForm1");
    QTest::newRow("inherited") << QByteArray("inherited Form2: TForm2\r\nend\r\n")
                               << QByteArray("TForm2");
    QTest::newRow("inherited, tight")
        << QByteArray("inherited Form2:TForm2\r\n") << QByteArray("TForm2");
    QTest::newRow("capital I") << QByteArray("Inherited Form2: TForm2\r\n") << QByteArray("TForm2");
    QTest::newRow("inline") << QByteArray("inline Frame1: TFrame1\r\n") << QByteArray();
    // A UTF-8 byte-order mark before the first line is passed over.
    QTest::newRow("byte-order mark")
        << QByteArray("\xef\xbb\xbfobject Form1: TForm1\r\nend\r\n") << QByteArray("TForm1");
    QTest::newRow("byte-order mark, inherited")
        << QByteArray("\xef\xbb\xbfinherited Form2: TForm2\r\n") << QByteArray("TForm2");
    QTest::newRow("byte-order mark after spaces")
        << QByteArray("  \xef\xbb\xbfobject Form1: TForm1\r\n") << QByteArray();
    QTest::newRow("half a byte-order mark")
        << QByteArray("\xef\xbbobject Form1: TForm1\r\n") << QByteArray();
    // With no colon the single word after the keyword becomes the class, so "object Form1" gives
    // "Form1".
    QTest::newRow("no colon") << QByteArray("object Form1\r\n") << QByteArray("Form1");
    QTest::newRow("capital O") << QByteArray("OBJECT Form1: TForm1\r\n") << QByteArray("TForm1");
    // The length is passed because the bytes hold a zero byte, which would end the array early if
    // they were read as a C string.
    QTest::newRow("binary form") << QByteArray("\xff\x0a\x00TPF0\x06TForm1", 12) << QByteArray();
    // An empty form file reads like a binary one instead of failing the scan.
    QTest::newRow("empty file") << QByteArray() << QByteArray();
}

void TestFormObj::formClass() {
    QFETCH(QByteArray, dfm);
    QFETCH(QByteArray, formClass);
    auto form = load(dfm);
    // The class comes from the header alone; the keyword's letter case does not matter, as the
    // "OBJECT" and "Inherited" rows show.
    QCOMPARE(form->FormClass, formClass);
    // The first line keeps its bytes, a byte-order mark included.
    if (!form->FormLines.isEmpty())
        QVERIFY(dfm.startsWith(form->FormLines.at(0)));
    // None of these forms names a mapped class, so the search reports false and leaves Components
    // empty.
    QCOMPARE(form->FindComponents(m_map), false);
    QVERIFY(form->Components.empty());
}

// Each line below is placed third in a small form; only an "object" header whose class matches a
// map entry exactly, with at most a bracketed index after it, is detected.
void TestFormObj::detection_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("name"); // empty: not detected
    QTest::addColumn<QByteArray>("cls");
    QTest::addColumn<QByteArray>("target");
    QTest::newRow("indented") << QByteArray("    object ADOQuery1: TADOQuery")
                              << QByteArray("ADOQuery1") << QByteArray("TADOQuery")
                              << QByteArray("TBexarinthQuery");
    QTest::newRow("tight") << QByteArray("object ADOQuery1:TADOQuery") << QByteArray("ADOQuery1")
                           << QByteArray("TADOQuery") << QByteArray("TBexarinthQuery");
    QTest::newRow("class case kept") << QByteArray("  object qry: TADOQUERY") << QByteArray("qry")
                                     << QByteArray("TADOQUERY") << QByteArray("TBexarinthQuery");
    // Delphi's reader takes no blanks inside a keyword or a name: such a form
    // file is not read, and has no components.
    QTest::newRow("spaces inside") << QByteArray("  o bject c on : TADOConnection ") << QByteArray()
                                   << QByteArray() << QByteArray();
    QTest::newRow("spaces inside the class") << QByteArray("  object q 1 : T ADO Query  [ 3]")
                                             << QByteArray() << QByteArray() << QByteArray();
    // Keywords in any letter case, any blanks before and inside the header.
    QTest::newRow("capital O") << QByteArray("  OBJECT ADOQuery1: TADOQuery")
                               << QByteArray("ADOQuery1") << QByteArray("TADOQuery")
                               << QByteArray("TBexarinthQuery");
    QTest::newRow("tab indent") << QByteArray("\tobject ADOQuery1 :\tTADOQuery")
                                << QByteArray("ADOQuery1") << QByteArray("TADOQuery")
                                << QByteArray("TBexarinthQuery");
    QTest::newRow("header over two lines")
        << QByteArray("  object ADOQuery1:\r\n    TADOQuery [ 3 ]") << QByteArray("ADOQuery1")
        << QByteArray("TADOQuery") << QByteArray("TBexarinthQuery");
    // Rejected rows: a class absent from the map, an inherited child, text after the class, blanks
    // inside a word, and an index following a longer class such as "TADOQueryEx".
    QTest::newRow("other class") << QByteArray("  object DataSource1: TDataSource") << QByteArray()
                                 << QByteArray() << QByteArray();
    QTest::newRow("inherited") << QByteArray("  inherited ADOQuery1: TADOQuery") << QByteArray()
                               << QByteArray() << QByteArray();
    QTest::newRow("no colon") << QByteArray("  object TADOQuery") << QByteArray() << QByteArray()
                              << QByteArray();
    QTest::newRow("trailing text")
        << QByteArray("  object q: TADOQuery // x") << QByteArray() << QByteArray() << QByteArray();
    // A component moved among an inherited form's children carries its
    // creation-order index after the class.
    QTest::newRow("creation-order index")
        << QByteArray("    object dtRead_025: TADODataSet [20]") << QByteArray("dtRead_025")
        << QByteArray("TADODataSet") << QByteArray("TBexarinthDataSet");
    QTest::newRow("index, tight") << QByteArray("  object q:TADOQuery[3]") << QByteArray("q")
                                  << QByteArray("TADOQuery") << QByteArray("TBexarinthQuery");
    QTest::newRow("index on another class")
        << QByteArray("  object p: TPanel [2]") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("index after a longer class") << QByteArray("  object q: TADOQueryEx [2]")
                                                << QByteArray() << QByteArray() << QByteArray();
}

void TestFormObj::detection() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, cls);
    QFETCH(QByteArray, target);
    auto form = load("object Form1: TForm1\r\n  Left = 0\r\n" + line + "\r\n  end\r\nend\r\n");
    // FindComponents returns whether any component was found, so an empty expected name means
    // false.
    QCOMPARE(form->FindComponents(m_map), !name.isEmpty());
    if (name.isEmpty())
        return;
    QCOMPARE(form->Components.size(), size_t(1));
    // Each entry pairs the component name with the record the form owns.
    const auto& [key, comp] = form->Components.front();
    QCOMPARE(key, name);
    // The record points back at the form that found it.
    QCOMPARE(comp->Form, form.get());
    QCOMPARE(comp->ComponentName, name);
    QCOMPARE(comp->ComponentClass, cls);
    QCOMPARE(comp->TargetClass, target);
    QCOMPARE(comp->LineIndex, qsizetype(2));
}

void TestFormObj::detectionKeepsOrderAndRepeatedNames() {
    // Line 0 is never examined; nested components are found; an inherited
    // form has its components detected.
    auto form =
        load(crlf({"inherited Form2: TForm2", "  object Panel1: TPanel", "    object B: TADOTable",
                   "    end", "  end", "  object A: TADOConnection", "  end",
                   "  object B: TADODataSet", "  end", "end"}));
    QCOMPARE(form->FormClass, QByteArray("TForm2"));
    QVERIFY(form->FindComponents(m_map));
    QCOMPARE(form->Components.size(), size_t(3));
    QCOMPARE(form->Components[0].first, QByteArray("B"));
    // The nested B's header is the third line, index 2.
    QCOMPARE(form->Components[0].second->LineIndex, qsizetype(2));
    QCOMPARE(form->Components[1].first, QByteArray("A"));
    QCOMPARE(form->Components[2].first, QByteArray("B"));
    QCOMPARE(form->Components[2].second->TargetClass, QByteArray("TBexarinthDataSet"));
    // A second call rebuilds the list rather than adding to it.
    QVERIFY(form->FindComponents(m_map));
    QCOMPARE(form->Components.size(), size_t(3));

    auto first = load("object ADOQuery1: TADOQuery\r\nend\r\n", "Only.dfm");
    QCOMPARE(first->FindComponents(m_map), false);
}

// The unit is looked for as the form's name with a .pas extension, matched regardless of letter
// case; when none matches, UnitFile still names Main.pas but no lines are read.
void TestFormObj::unitFile_data() {
    QTest::addColumn<QString>("unitName"); // empty: none
    QTest::addColumn<QString>("expected"); // the UnitFile found
    QTest::addColumn<bool>("hasLines");
    QTest::newRow("exact") << "Main.pas"
                           << "Main.pas" << true;
    QTest::newRow("lower case") << "main.pas"
                                << "main.pas" << true;
    QTest::newRow("upper case") << "MAIN.PAS"
                                << "MAIN.PAS" << true;
    QTest::newRow("missing") << ""
                             << "Main.pas" << false;
    QTest::newRow("other name") << "Mains.pas"
                                << "Main.pas" << false;
}

void TestFormObj::unitFile() {
    QFETCH(QString, unitName);
    QFETCH(QString, expected);
    QFETCH(bool, hasLines);
    if (!unitName.isEmpty())
        writeBytes(m_dir->filePath(unitName), "unit Main;\r\n");
    auto form =
        load("object MainForm: TMainForm\r\n  object q: TADOQuery\r\n  end\r\nend\r\n", "Main.dfm");
    // Where the file system ignores letter case, the name as the form file
    // spells it finds the unit, and the writer keeps the name on disk.
    if (!unitName.isEmpty() && QFileInfo::exists(m_dir->filePath(QStringLiteral("Main.pas"))))
        expected = QStringLiteral("Main.pas");
    QCOMPARE(form->UnitFile, m_dir->filePath(expected));
    QCOMPARE(form->UnitLines.count(), hasLines ? 1 : 0);
    // The mapped TADOQuery child makes the search succeed whether or not a unit was found.
    QVERIFY(form->FindComponents(m_map));
    // The same through the listings a scan keeps, twice from one listing.
    engine::FolderListings listings;
    for (int i = 0; i < 2; ++i) {
        TFormObj again;
        again.FormFile = form->FormFile;
        again.LoadFiles(&listings);
        QCOMPARE(again.UnitFile, form->UnitFile);
        QCOMPARE(again.UnitLines.count(), form->UnitLines.count());
    }
    QVERIFY(listings.foldersListed() <= 1);
}

// A missing form file throws FileOpenError whose message names the path and the system's reason.
void TestFormObj::openFailures() {
    TFormObj form;
    form.FormFile = m_dir->filePath(QStringLiteral("Missing.dfm"));
    try {
        form.LoadFiles();
        QFAIL("no failure");
    } catch (const engine::FileOpenError& e) {
#ifdef Q_OS_WIN
        // The system's own words, in the system's language.
        QVERIFY(e.message().startsWith(QStringLiteral("Cannot open file \"%1\". ")
                                           .arg(QDir::toNativeSeparators(form.FormFile))));
#else
        // On other systems the message is fixed: the quoted path, then the operating system's text
        // for a missing file.
        QCOMPARE(e.message(), QStringLiteral("Cannot open file \"%1\". No such file or directory")
                                  .arg(form.FormFile));
#endif
    }
    // A folder named like the unit is no unit file.
    form.FormFile = m_dir->filePath(QStringLiteral("U.dfm"));
    writeBytes(form.FormFile, "object F: TF\r\n");
    // A folder named U.pas sits where the unit would be; LoadFiles still succeeds and reads no
    // unit lines.
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("U.pas"))));
    form.LoadFiles();
    QVERIFY(form.UnitLines.isEmpty());
    // A unit that exists but cannot be read fails the load.
#ifdef Q_OS_UNIX
    if (::geteuid() == 0)
        QSKIP("root reads every file");
#else
    QSKIP("clearing a file's permissions does not stop its owner reading it");
#endif
    form.FormFile = m_dir->filePath(QStringLiteral("V.dfm"));
    writeBytes(form.FormFile, "object F: TF\r\n");
    const QString unit = m_dir->filePath(QStringLiteral("V.pas"));
    writeBytes(unit, "unit V;\r\n");
    // Clearing every permission bit makes the existing unit unreadable for a normal user.
    QVERIFY(QFile::setPermissions(unit, {}));
    // Unlike a missing unit, an unreadable one makes LoadFiles throw.
    QVERIFY_THROWS_EXCEPTION(engine::FileOpenError, form.LoadFiles());
}

// The tree is built only when the form's text names a mapped class anywhere, even in a quoted
// value and in any letter case; a problem is recorded only for a tree that was read.
void TestFormObj::treeReadWhereAClassIsNamed_data() {
    QTest::addColumn<QByteArray>("dfm");
    QTest::addColumn<bool>("read");    // the tree is read: the form names a class of the map
    QTest::addColumn<bool>("problem"); // a problem is known
    QTest::addColumn<bool>("found");

    QTest::newRow("no class named")
        << crlf({"object F: TF", "  object p: TPanel", "  end", "end"}) << false << false << false;
    // Not a form Delphi reads, but no component could be upgraded in it:
    // its problem is not asked for.
    QTest::newRow("no class named, not a form")
        << crlf({"object F: TF", "  object p: TPanel", "  end", "  Left = 1", "end"}) << false
        << false << false;
    QTest::newRow("a class named in a value only")
        << crlf({"object F: TF", "  Caption = 'tadoquery'", "end"}) << true << false << false;
    QTest::newRow("a class named, not a form")
        << crlf({"object F: TF", "  object q: TADOQuery", "  end", "  Left = 1", "end"}) << true
        << true << false;
    QTest::newRow("a component") << crlf({"object F: TF", "  object q: TADOQUERY", "  end", "end"})
                                 << true << false << true;
}

void TestFormObj::treeReadWhereAClassIsNamed() {
    QFETCH(QByteArray, dfm);
    QFETCH(bool, read);
    QFETCH(bool, problem);
    QFETCH(bool, found);
    auto form = load(dfm);
    // Loading reads the form's class from its header and leaves the tree to
    // the search.
    QCOMPARE(form->FormClass, QByteArray("TF"));
    // Loading alone builds no tree and records no problem; both are left to FindComponents.
    QVERIFY(form->Text == nullptr);
    QVERIFY(form->FormProblem.isEmpty());
    QCOMPARE(form->FindComponents(m_map), found);
    QCOMPARE(form->Text != nullptr, read);
    QCOMPARE(!form->FormProblem.isEmpty(), problem);
    QCOMPARE(form->Components.size(), size_t(found ? 1 : 0));
    // A form read whole gives the same components.
    TFormObj whole;
    // Given one argument, SetFormBytes builds the tree at once, unlike LoadFiles.
    whole.SetFormBytes(dfm);
    QVERIFY(whole.Text != nullptr);
    // Reading the tree eagerly must not change which components are found.
    QCOMPARE(whole.FindComponents(m_map), found);
    if (!found)
        return;
    // A tree let go (as the scan lets every form's go) is read again on
    // demand, its component's object where it was, also from the bytes of
    // an upgraded form, whose headers changed length.
    form->ReleaseTextTree();
    QVERIFY(form->Text == nullptr);
    const TCompObj& c = *form->Components.front().second;
    const engine::TextFormObject& o = form->TextTree().objects.at(size_t(c.ObjectIndex));
    // spanOf takes the object's byte offsets into FormLines.bytes(), so the name span must read
    // "q".
    QCOMPARE(engine::spanOf(form->FormLines.bytes(), o.nameFrom, o.nameTo), QByteArrayView("q"));
    // The false argument stores new bytes without building a tree; the longer class name shifts
    // offsets, so TextTree must reparse rather than reuse old positions.
    form->SetFormBytes(QByteArray(dfm).replace("q: TADOQUERY", "q: TBexarinthQuery"), false);
    QVERIFY(form->Text == nullptr);
    const engine::TextFormObject& n = form->TextTree().objects.at(size_t(c.ObjectIndex));
    QCOMPARE(engine::spanOf(form->FormLines.bytes(), n.classFrom, n.classTo),
             QByteArrayView("TBexarinthQuery"));
}

// RemoveComponent is static and gets only the record, so it must reach the owning form through the
// record itself.
void TestFormObj::removeComponent() {
    auto form = load(crlf({"object F: TF", "  object A: TADOQuery", "  end",
                           "  object B: TADOQuery", "  end", "end"}));
    QVERIFY(form->FindComponents(m_map));
    TCompObj* b = form->Components[1].second.get();
    std::unique_ptr<TCompObj> taken = TFormObj::RemoveComponent(b);
    // The returned pointer owns the same record, so b stays valid while taken lives.
    QCOMPARE(taken.get(), b);
    QCOMPARE(form->Components.size(), size_t(1));
    QCOMPARE(form->Components[0].first, QByteArray("A"));
    // The record is no longer held: a second removal changes nothing.
    QVERIFY(!TFormObj::RemoveComponent(b));
    QCOMPARE(form->Components.size(), size_t(1));
}

// Builds main around a QCoreApplication, so no GUI is needed to run these tests.
QTEST_GUILESS_MAIN(TestFormObj)
#include "test_formobj.moc"
