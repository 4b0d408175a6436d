#include "enginetest.h"

#include "engine/disk/failure.h"
#include "engine/disk/fileaccess.h"
#include "engine/forms/formobj.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <thread>
#include <windows.h>
#endif

using engine::TFormObj;
using engine::TLineList;
using Lines = QList<QByteArray>;
Q_DECLARE_METATYPE(engine::SaveStep)

class TestSaving : public QObject {
    Q_OBJECT
private slots:
    void init();
    void unitReference_data();
    void unitReference();
    void unitsDecidedFromEveryNeed_data();
    void unitsDecidedFromEveryNeed();
    void roundTripKeepsEveryOtherByte();
    void formClassFindsTheDeclaration_data();
    void formClassFindsTheDeclaration();
    void formWithoutUnitWritesNoUnit();
    void secondSaveAddsNoSecondReference();
    void readOnlyFileWritesNothing_data();
    void readOnlyFileWritesNothing();
    void fileReplacedSinceReadWritesNothing();
    void fileHeldOpenByAnotherProgram_data();
    void fileHeldOpenByAnotherProgram();
    void keepsPermissionsAndLinks();
    void keepsOwnerAndGroup();
    void keepsPermissionBits_data();
    void keepsPermissionBits();
    void changedOnDiskWritesNothing_data();
    void changedOnDiskWritesNothing();
    void faultAtEachStep_data();
    void faultAtEachStep();
    void everyStepMade();
    void moreFoldersThanHandles();
    void replaceFileWith_data();
    void replaceFileWith();

private:
    std::unique_ptr<TFormObj> loadForm(const QByteArray& dfm, const QByteArray& pas);
    // The form already on disk, read as the scan reads it.
    std::unique_ptr<TFormObj> readForm();
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_dfm;
    QString m_pas;
};

void TestSaving::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_dfm = m_dir->filePath(QStringLiteral("Main.dfm"));
    m_pas = m_dir->filePath(QStringLiteral("Main.pas"));
}

std::unique_ptr<TFormObj> TestSaving::loadForm(const QByteArray& dfm, const QByteArray& pas) {
    writeBytes(m_dfm, dfm);
    if (!pas.isNull())
        writeBytes(m_pas, pas);
    return readForm();
}

std::unique_ptr<TFormObj> TestSaving::readForm() {
    auto form = std::make_unique<TFormObj>();
    form->FormFile = m_dfm;
    form->LoadFiles();
    form->FindComponents(engine::TUpgradeMap());
    return form;
}

void TestSaving::unitReference_data() {
    QTest::addColumn<Lines>("unit");
    QTest::addColumn<int>("changedLine"); // -1: no change
    QTest::addColumn<QByteArray>("changed");

    QTest::newRow("clause over lines") << Lines{"unit A;",
                                                "interface",
                                                "uses",
                                                "  Windows, Messages, SysUtils, Forms,",
                                                "  Dialogs, ADODB, DB;",
                                                "type"}
                                       << 4 << QByteArray("  Dialogs, ADODB, DB, BexarinthUnit;");
    QTest::newRow("one line") << Lines{"uses Windows, Forms, Dialogs;"} << 0
                              << QByteArray("uses Windows, Forms, Dialogs, BexarinthUnit;");
    QTest::newRow("indented upper case")
        << Lines{"  USES Forms;"} << 0 << QByteArray("  USES Forms, BexarinthUnit;");
    QTest::newRow("present on the uses line")
        << Lines{"uses Windows, Forms, BexarinthUnit;"} << -1 << QByteArray();
    QTest::newRow("present in upper case")
        << Lines{"uses BEXARINTHUNIT, Forms;"} << -1 << QByteArray();
    // The whole clause is looked at, not only its first line.
    QTest::newRow("present on a later line")
        << Lines{"uses", "  Windows,", "  BexarinthUnit,", "  Forms;"} << -1 << QByteArray();
    QTest::newRow("present after a comment")
        << Lines{"uses Windows, {old} BexarinthUnit;"} << -1 << QByteArray();
    // Only the whole unit name counts, and not inside comments.
    QTest::newRow("longer name") << Lines{"uses MyBexarinthUnitHelpers;"} << 0
                                 << QByteArray("uses MyBexarinthUnitHelpers, BexarinthUnit;");
    QTest::newRow("dotted name") << Lines{"uses Lib.BexarinthUnit;"} << 0
                                 << QByteArray("uses Lib.BexarinthUnit, BexarinthUnit;");
    QTest::newRow("only in a comment")
        << Lines{"uses", "  Forms, { BexarinthUnit }", "  (* BexarinthUnit *) DB; // BexarinthUnit"}
        << 2 << QByteArray("  (* BexarinthUnit *) DB, BexarinthUnit; // BexarinthUnit");
    QTest::newRow("comment over lines")
        << Lines{"uses", "  Forms, {DB;", "  BexarinthUnit; }", "  ADODB;"} << 3
        << QByteArray("  ADODB, BexarinthUnit;");
    // "type" ends the search only as a word: a clause line 'Types,' does not.
    QTest::newRow("Types unit in the clause")
        << Lines{"uses", "  Types, Classes,", "  Forms;", "type"} << 2
        << QByteArray("  Forms, BexarinthUnit;");
    QTest::newRow("type ends the search")
        << Lines{"unit A;", "type", "  TX = class end;", "uses Forms;"} << -1 << QByteArray();
    QTest::newRow("type inside the clause")
        << Lines{"uses", "  Forms,", "  type", "  DB;"} << -1 << QByteArray();
    // A comment after the ";" does not hide the end of the clause.
    QTest::newRow("line comment after the end")
        << Lines{"uses", "  Windows,", "  Dialogs, DB; // data", "const", "  X = 1;"} << 2
        << QByteArray("  Dialogs, DB, BexarinthUnit; // data");
    QTest::newRow("brace comment after the end")
        << Lines{"uses Forms; { data }"} << 0 << QByteArray("uses Forms, BexarinthUnit; { data }");
    QTest::newRow("paren comment after the end")
        << Lines{"uses Forms;(* a; b *)"} << 0
        << QByteArray("uses Forms, BexarinthUnit;(* a; b *)");
    QTest::newRow("blank lines inside the clause")
        << Lines{"uses", "", "  Forms,", "   ", "  DB;"} << 4 << QByteArray("  DB, BexarinthUnit;");
    QTest::newRow("quoted file name") << Lines{"uses Foo in 'a;b.pas';"} << 0
                                      << QByteArray("uses Foo in 'a;b.pas', BexarinthUnit;");
    // The fields are rewritten already: a clause that a double-byte reading
    // disputes gets the unit where the reading one byte at a time puts it.
    QTest::newRow("clause a double-byte reading disputes")
        << Lines{"uses Forms, { \xb0} A; }"} << 0
        << QByteArray("uses Forms, { \xb0} A, BexarinthUnit; }");
    QTest::newRow("high bytes kept")
        << Lines{"uses Forms; // \xd6\xf7\xb4\xb0"} << 0
        << QByteArray("uses Forms, BexarinthUnit; // \xd6\xf7\xb4\xb0");
    QTest::newRow("clause never ends") << Lines{"uses", "  Forms,", "  DB"} << -1 << QByteArray();
    QTest::newRow("only the first clause") << Lines{"uses A;", "implementation", "uses B;"} << 0
                                           << QByteArray("uses A, BexarinthUnit;");
    QTest::newRow("semicolon in a line comment inside the clause")
        << Lines{"uses", "  Forms, // ADODB;", "  DB;"} << 2 << QByteArray("  DB, BexarinthUnit;");
    // The unit is read as Pascal from its first line: the clause starts only
    // at the word "uses", outside comments and strings, and only the word
    // "type" ends the search.
    QTest::newRow("uses in a comment over lines")
        << Lines{"{ Unit A",    "  Uses ADO to reach the server; see the notes }",
                 "unit A;",     "interface",
                 "uses Forms;", "type"}
        << 4 << QByteArray("uses Forms, BexarinthUnit;");
    QTest::newRow("uses in a paren comment over lines")
        << Lines{"(*", "uses Old;", "*)", "uses Forms;"} << 3
        << QByteArray("uses Forms, BexarinthUnit;");
    QTest::newRow("uses after other words on its line")
        << Lines{"unit A; interface uses Forms;", "type"} << 0
        << QByteArray("unit A; interface uses Forms, BexarinthUnit;");
    QTest::newRow("type in a comment")
        << Lines{"unit A;", "interface", "{", "type of unit: form", "}", "uses Forms;"} << 5
        << QByteArray("uses Forms, BexarinthUnit;");
}

void TestSaving::unitReference() {
    QFETCH(Lines, unit);
    QFETCH(int, changedLine);
    QFETCH(QByteArray, changed);
    // The rows that are only a clause stand in a unit's interface.
    const bool whole = std::any_of(unit.begin(), unit.end(), [](const QByteArray& line) {
        return line.trimmed().startsWith("unit ");
    });
    if (!whole) {
        unit.prepend("interface");
        unit.prepend("unit A;");
        if (changedLine >= 0)
            changedLine += 2;
    }
    TFormObj form;
    form.UnitFile = QStringLiteral("A.pas");
    form.UnitLines = linesOf(unit);
    engine::ChangeSet changes;
    engine::AddUnitReference(&form, changes);
    changes.finish();
    Lines expected = unit;
    if (changedLine >= 0)
        expected[changedLine] = changed;
    // No change, no entry: the unit is written only when a component changes.
    QCOMPARE(changes.files().size(), size_t(changedLine >= 0 ? 1 : 0));
    if (changedLine >= 0)
        QCOMPARE(linesAfter(changes, form.UnitFile), expected);
}

void TestSaving::unitsDecidedFromEveryNeed_data() {
    QTest::addColumn<QList<QByteArray>>("components"); // each component need's units
    // The references' need: -1 none, 0 its placement puts the unit in, 1 its
    // placement found nothing to put in.
    QTest::addColumn<int>("references");
    QTest::addColumn<QByteArray>("uses"); // the clause afterwards
    const QList<QByteArray> none;
    QTest::newRow("one component need") << QList<QByteArray>{"BexarinthUnit"} << -1
                                        << QByteArray("uses Forms, Interposer, BexarinthUnit;");
    QTest::newRow("two forms' needs, made once")
        << QList<QByteArray>{"BexarinthUnit", "BexarinthUnit"} << -1
        << QByteArray("uses Forms, Interposer, BexarinthUnit;");
    QTest::newRow("references' need stands for the components'")
        << QList<QByteArray>{"BexarinthUnit"} << 0
        << QByteArray("uses Forms, BexarinthUnit, Interposer;");
    QTest::newRow("references' need placed nothing")
        << QList<QByteArray>{"BexarinthUnit"} << 1 << QByteArray("uses Forms, Interposer;");
    QTest::newRow("references' need alone")
        << none << 0 << QByteArray("uses Forms, BexarinthUnit, Interposer;");
}

// A file's uses clause is made from every step's needs of it at once: each
// component need's units, made once where two ask the same, unless the
// references state a need, whose placement (already asked for) is made alone.
void TestSaving::unitsDecidedFromEveryNeed() {
    QFETCH(QList<QByteArray>, components);
    QFETCH(int, references);
    QFETCH(QByteArray, uses);
    const QByteArray unit =
        "unit A;\r\ninterface\r\nuses Forms, Interposer;\r\nimplementation\r\nend.\r\n";
    std::vector<engine::UnitNeed> needs;
    for (const QByteArray& u : components)
        needs.push_back(engine::componentUnitNeed({u}));
    if (references >= 0) {
        engine::UnitNeed need;
        need.step = engine::EditStep::Reference;
        need.placement.before = {"Interposer"};
        need.placed =
            references == 0
                ? engine::unitReferenceEdit(unit, engine::SourceKind::Unit, need.placement).edits
                : std::vector<engine::TextEdit>();
        needs.push_back(std::move(need));
    }
    std::vector<engine::TextEdit> edits = engine::neededUnitEdits(unit, needs);
    QVERIFY(engine::normalizeEdits(edits));
    for (const engine::TextEdit& e : edits)
        QCOMPARE(e.step, engine::EditStep::UsesClause);
    QByteArray expected = unit;
    expected.replace("uses Forms, Interposer;", uses);
    QCOMPARE(engine::applyEdits(unit, edits), expected);
}

void TestSaving::roundTripKeepsEveryOtherByte() {
    // GBK and Latin-1 bytes, CR LF, lone LF and lone CR, no break at the end.
    const QByteArray dfm = "object MainForm: TMainForm\r\n"
                           "  Caption = '\xd6\xf7\xb4\xb0\xcc\xe5'\n"
                           "  object qry\xe9: TADOQuery\r"
                           "    SQL.Strings = ('select \xa3\xa4')\r\n"
                           "  end\n"
                           "end";
    const QByteArray pas = "unit Main; { caf\xe9 }\n"
                           "interface\r"
                           "uses Forms, ADODB;\r\n"
                           "type\n"
                           "  TMainForm = class(TForm)\r\n"
                           "    qry\xe9: TADOQuery;\n"
                           "  end;\r"
                           "implementation\r\n"
                           "end.";
    auto form = loadForm(dfm, pas);
    QCOMPARE(form->Components.size(), size_t(1));
    upgradeAndSave(form.get());
    QCOMPARE(readBytes(m_dfm), QByteArray("object MainForm: TMainForm\r\n"
                                          "  Caption = '\xd6\xf7\xb4\xb0\xcc\xe5'\r\n"
                                          "  object qry\xe9: TBexarinthQuery\r\n"
                                          "    SQL.Strings = ('select \xa3\xa4')\r\n"
                                          "  end\r\n"
                                          "end\r\n"));
    QCOMPARE(readBytes(m_pas), QByteArray("unit Main; { caf\xe9 }\r\n"
                                          "interface\r\n"
                                          "uses Forms, ADODB, BexarinthUnit;\r\n"
                                          "type\r\n"
                                          "  TMainForm = class(TForm)\r\n"
                                          "    qry\xe9: TBexarinthQuery;\r\n"
                                          "  end;\r\n"
                                          "implementation\r\n"
                                          "end.\r\n"));
    // No temporary file is left behind.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

void TestSaving::formClassFindsTheDeclaration_data() {
    QTest::addColumn<QByteArray>("firstLine");
    QTest::newRow("object") << QByteArray("object Child: TChild");
    QTest::newRow("inherited") << QByteArray("inherited Child: TChild");
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbfobject Child: TChild");
    QTest::newRow("byte-order mark, inherited")
        << QByteArray("\xef\xbb\xbfinherited Child: TChild");
}

void TestSaving::formClassFindsTheDeclaration() {
    // The form's class, however its first line names it, leads past the
    // types declared before it to its own field; the first line keeps its
    // bytes.
    QFETCH(QByteArray, firstLine);
    const QByteArray pas =
        crlf({"unit Main;", "interface", "uses Forms, ADODB;", "type", "  TPair = record",
              "    A, B: Integer;", "  end;", "  TChild = class(TBase)", "    q: TADOQuery;",
              "  end;", "implementation", "end."});
    auto form = loadForm(firstLine + "\r\n  object q: TADOQuery\r\n  end\r\nend\r\n", pas);
    QCOMPARE(form->FormClass, QByteArray("TChild"));
    QCOMPARE(form->Components.size(), size_t(1));
    upgradeAndSave(form.get());
    QCOMPARE(readBytes(m_dfm), firstLine + "\r\n  object q: TBexarinthQuery\r\n  end\r\nend\r\n");
    QByteArray expected = pas;
    expected.replace("uses Forms, ADODB;", "uses Forms, ADODB, BexarinthUnit;");
    expected.replace("q: TADOQuery;", "q: TBexarinthQuery;");
    QCOMPARE(readBytes(m_pas), expected);
}

void TestSaving::formWithoutUnitWritesNoUnit() {
    auto form = loadForm("object F: TF\n  object q: TADOQuery\n  end\nend\n", QByteArray());
    upgradeAndSave(form.get());
    QVERIFY(!QFileInfo::exists(m_pas));
    QCOMPARE(readBytes(m_dfm),
             crlf({"object F: TF", "  object q: TBexarinthQuery", "  end", "end"}));

    // An empty unit file has no lines and is not written either.
    auto empty = loadForm("object F: TF\n  object q: TADOQuery\n  end\nend\n", "");
    upgradeAndSave(empty.get());
    QCOMPARE(readBytes(m_pas), QByteArray());
}

void TestSaving::secondSaveAddsNoSecondReference() {
    auto form = loadForm(crlf({"object F: TF", "  object A: TADOQuery", "  end",
                               "  object B: TADOTable", "  end", "end"}),
                         crlf({"uses", "  Forms,", "  DB;", "type", "  TF = class(TForm)",
                               "    A: TADOQuery;", "    B: TADOTable;", "  end;"}));
    for (size_t run = 0; run < 2; ++run)
        upgradeAndSave(form.get(), {run});
    QCOMPARE(readBytes(m_pas),
             crlf({"uses", "  Forms,", "  DB, BexarinthUnit;", "type", "  TF = class(TForm)",
                   "    A: TBexarinthQuery;", "    B: TBexarinthTable;", "  end;"}));
}

void TestSaving::readOnlyFileWritesNothing_data() {
    QTest::addColumn<bool>("unitReadOnly");
    QTest::addColumn<bool>("beforeReading"); // else made read-only after the reading
    QTest::newRow("form file") << false << false;
    QTest::newRow("unit file") << true << false;
    QTest::newRow("form file, read-only when read") << false << true;
    QTest::newRow("unit file, read-only when read") << true << true;
}

// Read-only as the reading saw it, or made so since; made writable again,
// the file is written, whatever the reading saw.
void TestSaving::readOnlyFileWritesNothing() {
    QFETCH(bool, unitReadOnly);
    QFETCH(bool, beforeReading);
    const QByteArray dfm = "object F: TF\n  object q: TADOQuery\n  end\nend\n";
    const QByteArray pas = "uses Forms;\ntype\n  TF = class(TForm)\n    q: TADOQuery;\n  end;\n";
    const QString locked = unitReadOnly ? m_pas : m_dfm;
    const auto readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    std::unique_ptr<TFormObj> form;
    if (beforeReading) {
        writeBytes(m_dfm, dfm);
        writeBytes(m_pas, pas);
        QVERIFY(QFile::setPermissions(locked, readOnly));
        form = readForm();
    } else {
        form = loadForm(dfm, pas);
    }
    // Read-only means no write bit at all, also for root.
    QVERIFY(QFile::setPermissions(locked, readOnly));
    try {
        upgradeAndSave(form.get());
        QFAIL("no failure");
    } catch (const engine::FileCreateError& e) {
        QCOMPARE(e.message(), QStringLiteral("Cannot create file \"%1\". Permission denied")
                                  .arg(QDir::toNativeSeparators(locked)));
    }
    // Both files keep their bytes.
    QCOMPARE(readBytes(m_dfm), dfm);
    QCOMPARE(readBytes(m_pas), pas);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // Once the file is writable again, the same record saves both files.
    QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner));
    upgradeAndSave(form.get());
    QVERIFY(readBytes(m_pas).startsWith("uses Forms, BexarinthUnit;\r\n"));
    QVERIFY(readBytes(m_dfm).contains("TBexarinthQuery"));
}

void TestSaving::fileHeldOpenByAnotherProgram_data() {
    QTest::addColumn<bool>("letGo"); // the other program lets go within the retries
    QTest::newRow("held throughout") << false;
    QTest::newRow("let go after 300 ms") << true;
}

// The Delphi IDE, an indexer or a virus scanner holds a unit open without
// sharing its deletion: the replace is tried again for about a second, then
// the upgrade reports the file, with nothing half written and nothing left.
void TestSaving::fileHeldOpenByAnotherProgram() {
#ifndef Q_OS_WIN
    QSKIP("Only Windows keeps an open file from being replaced");
#else
    QFETCH(bool, letGo);
    const QByteArray dfm = "object F: TF\n  object q: TADOQuery\n  end\nend\n";
    const QByteArray pas = "uses Forms;\ntype\n  TF = class(TForm)\n    q: TADOQuery;\n  end;\n";
    auto form = loadForm(dfm, pas);
    const std::wstring unit = QDir::toNativeSeparators(m_pas).toStdWString();
    HANDLE held = ::CreateFileW(unit.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    QVERIFY(held != INVALID_HANDLE_VALUE);
    std::thread other;
    if (letGo)
        other = std::thread([held] {
            ::Sleep(300);
            ::CloseHandle(held);
        });
    QString failure;
    try {
        upgradeAndSave(form.get());
    } catch (const engine::FileCreateError& e) {
        failure = e.message();
    }
    if (letGo)
        other.join();
    else
        ::CloseHandle(held);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    if (letGo) {
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(readBytes(m_pas).startsWith("uses Forms, BexarinthUnit;\r\n"));
        QVERIFY(readBytes(m_dfm).contains("TBexarinthQuery"));
        return;
    }
    QVERIFY2(
        failure.startsWith(
            QStringLiteral("Cannot create file \"%1\". ").arg(QDir::toNativeSeparators(m_pas))),
        qPrintable(failure));
    // The unit is replaced before its form file: neither holds new bytes.
    QCOMPARE(readBytes(m_pas), pas);
    QCOMPARE(readBytes(m_dfm), dfm);
#endif
}

void TestSaving::keepsPermissionsAndLinks() {
#ifndef Q_OS_UNIX
    QSKIP("group permission bits and symbolic links made by QFile::link are POSIX's");
#endif
    const QString target = m_dir->filePath(QStringLiteral("real/Main.pas"));
    writeBytes(target, "uses Forms;\n");
    QVERIFY(QFile::link(target, m_pas));
    auto form = loadForm("object F: TF\n  object q: TADOQuery\n  end\nend\n", QByteArray());
    const auto perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(m_dfm, perms));
    upgradeAndSave(form.get());
    QCOMPARE(QFile::permissions(m_dfm) & ~(QFile::ReadUser | QFile::WriteUser), perms);
    QVERIFY(QFileInfo(m_pas).isSymLink());
    QCOMPARE(readBytes(target), QByteArray("uses Forms, BexarinthUnit;\r\n"));
}

// Run as root on another user's files (an administrator upgrading a shared
// checkout), the new files keep that user's owner and group, as they keep
// their permission bits.
void TestSaving::keepsOwnerAndGroup() {
#ifndef Q_OS_UNIX
    QSKIP("owner and group ids are POSIX's");
#else
    if (::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    auto form = loadForm("object F: TF\n  object q: TADOQuery\n  end\nend\n",
                         "uses Forms;\ntype\n  TF = class(TForm)\n    q: TADOQuery;\n  end;\n");
    const uid_t owner = 4242;
    const gid_t group = 4343;
    for (const QString& path : {m_dfm, m_pas})
        QCOMPARE(::chown(QFile::encodeName(path).constData(), owner, group), 0);
    upgradeAndSave(form.get());
    for (const QString& path : {m_dfm, m_pas}) {
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_uid, owner);
        QCOMPARE(st.st_gid, group);
        QVERIFY(readBytes(path).contains("Bexarinth"));
    }
#endif
}

// Replaced since the reading by another file (an editor's save through a
// rename) with the same size and time: a file other than the one read, so it
// is not overwritten, though its size and time tell nothing.
void TestSaving::fileReplacedSinceReadWritesNothing() {
    const QByteArray dfm = "object F: TF\n  object q: TADOQuery\n  end\nend\n";
    const QByteArray pas = "uses Forms;\ntype\n  TF = class(TForm)\n    q: TADOQuery;\n  end;\n";
    QByteArray edited = pas;
    edited.replace("Forms;", "Fonts;");
    // An hour old, so that size and time alone decide.
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-3600);
    auto setTime = [&old](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadWrite) &&
               file.setFileTime(old, QFileDevice::FileModificationTime);
    };
    writeBytes(m_dfm, dfm);
    writeBytes(m_pas, pas);
    QVERIFY(setTime(m_pas));
    auto form = readForm();
    const QString other = m_dir->filePath(QStringLiteral("Main.pas.new"));
    writeBytes(other, edited);
    QVERIFY(setTime(other));
    QVERIFY(QFile::remove(m_pas));
    QVERIFY(QFile::rename(other, m_pas));
    try {
        upgradeAndSave(form.get());
        QFAIL("no failure");
    } catch (const engine::FileCreateError& e) {
        QCOMPARE(e.message(), QStringLiteral("Cannot create file \"%1\". The file has changed on "
                                             "disk since it was read; scan the project again")
                                  .arg(QDir::toNativeSeparators(m_pas)));
    }
    QCOMPARE(readBytes(m_pas), edited);
    QCOMPARE(readBytes(m_dfm), dfm);
}

void TestSaving::keepsPermissionBits_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("afterReading"); // the bits set after the reading, else before
    QTest::newRow("group may read") << 0640 << false;
    QTest::newRow("every write bit, more than the umask lets a new file have") << 0666 << false;
    QTest::newRow("set-group-ID") << 02664 << false;
    QTest::newRow("changed since the reading") << 0604 << true;
}

// The new file has the bits of the file it replaces, those it has just
// before the replace, whatever the umask takes from a new file.
void TestSaving::keepsPermissionBits() {
#ifndef Q_OS_UNIX
    QSKIP("permission bits and the umask are POSIX's");
#else
    QFETCH(int, mode);
    QFETCH(bool, afterReading);
#ifndef ADO2B_FILEACCESS_POSIX
    if (mode & 07000)
        QSKIP("the writer on Qt's file access (Windows's) keeps the nine permission bits that "
              "QFile knows, no set-id bits");
#endif
    const mode_t mask = ::umask(022);
    auto restore = qScopeGuard([mask] { ::umask(mask); });
    const QByteArray dfm = "object F: TF\n  object q: TADOQuery\n  end\nend\n";
    const QByteArray pas = "uses Forms;\ntype\n  TF = class(TForm)\n    q: TADOQuery;\n  end;\n";
    writeBytes(m_dfm, dfm);
    writeBytes(m_pas, pas);
    const mode_t start = afterReading ? 0644 : mode_t(mode);
    for (const QString& path : {m_dfm, m_pas})
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), start), 0);
    auto form = readForm();
    if (afterReading) {
        for (const QString& path : {m_dfm, m_pas})
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
    }
    upgradeAndSave(form.get());
    for (const QString& path : {m_dfm, m_pas}) {
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), mode);
        QVERIFY(readBytes(path).contains("Bexarinth"));
    }
#endif
}

void TestSaving::changedOnDiskWritesNothing_data() {
    QTest::addColumn<bool>("unit");
    QTest::addColumn<QByteArray>("replacement"); // null: the file is removed
    QTest::addColumn<bool>("keepTime");
    QTest::newRow("form file grown") << false << QByteArray("object F: TF\nend\nend\n") << false;
    QTest::newRow("unit same size, same time")
        << true << QByteArray("uses Forms;\ntype\n  TF = class(TForm)\n    q: TADOQuery;\n  end.\n")
        << true;
    QTest::newRow("unit removed") << true << QByteArray() << false;
}

void TestSaving::changedOnDiskWritesNothing() {
    QFETCH(bool, unit);
    QFETCH(QByteArray, replacement);
    QFETCH(bool, keepTime);
    const QByteArray dfm = "object F: TF\n  object q: TADOQuery\n  end\nend\n";
    const QByteArray pas = "uses Forms;\ntype\n  TF = class(TForm)\n    q: TADOQuery;\n  end;\n";
    auto form = loadForm(dfm, pas);

    // Someone saves the file in the IDE after the scan.
    const QString path = unit ? m_pas : m_dfm;
#ifdef Q_OS_UNIX
    struct stat old;
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &old), 0);
#else
    const QDateTime old = QFileInfo(path).lastModified();
#endif
    if (replacement.isNull()) {
        QVERIFY(QFile::remove(path));
    } else {
        writeBytes(path, replacement);
        if (keepTime) {
            // The very same time, as finely as the file access reads it:
            // only the bytes tell.
#ifdef Q_OS_UNIX
            const struct timespec times[2] = {old.st_atim, old.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
#else
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
#endif
        }
    }
    const auto before = readBytes(m_dfm) + '|' + readBytes(m_pas);
    try {
        upgradeAndSave(form.get());
        QFAIL("no failure");
    } catch (const engine::FileCreateError& e) {
        QCOMPARE(e.message(), QStringLiteral("Cannot create file \"%1\". The file has changed on "
                                             "disk since it was read; scan the project again")
                                  .arg(QDir::toNativeSeparators(path)));
    }
    QCOMPARE(readBytes(m_dfm) + '|' + readBytes(m_pas), before);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(),
             replacement.isNull() ? 1 : 2);
}

void TestSaving::faultAtEachStep_data() {
    QTest::addColumn<engine::SaveStep>("step");
    QTest::addColumn<QString>("where"); // the failing file: form, unit or the folder
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("formNew"); // what the files hold after the failure
    QTest::addColumn<bool>("unitNew");
    const QString disk = QStringLiteral("No space left on device");
    const QString io = QStringLiteral("Input/output error");
    using S = engine::SaveStep;
    for (const char* which : {"form", "unit"}) {
        const QString w = QString::fromLatin1(which);
        QTest::addRow("%s: create", which) << S::CreateTemporary << w << io << false << false;
        QTest::addRow("%s: write, disk full", which) << S::Write << w << disk << false << false;
        QTest::addRow("%s: flush", which) << S::Flush << w << disk << false << false;
    }
    // The batch's flush names its first file, the unit.
    QTest::addRow("batch flush") << S::BatchFlush << QStringLiteral("unit") << io << false << false;
    // The unit is renamed first: a failed rename of the form file is the one
    // that comes after another rename, and leaves the unit new.
    QTest::addRow("unit: replace") << S::Replace << QStringLiteral("unit") << io << false << false;
    QTest::addRow("form: replace") << S::Replace << QStringLiteral("form") << io << false << true;
    // The renames are done; what fails is making them durable.
    QTest::addRow("folder flush") << S::FolderFlush << QStringLiteral("folder") << io << true
                                  << true;
}

void TestSaving::faultAtEachStep() {
    QFETCH(engine::SaveStep, step);
    QFETCH(QString, where);
    QFETCH(QString, reason);
    QFETCH(bool, formNew);
    QFETCH(bool, unitNew);
    const QByteArray dfm = "object F: TF\n  object q: TADOQuery\n  end\nend\n";
    const QByteArray pas = "uses Forms;\ntype\n  TF = class(TForm)\n    q: TADOQuery;\n  end;\n";
    const QByteArray newDfm = crlf({"object F: TF", "  object q: TBexarinthQuery", "  end", "end"});
    const QByteArray newPas = crlf({"uses Forms, BexarinthUnit;", "type", "  TF = class(TForm)",
                                    "    q: TBexarinthQuery;", "  end;"});
    auto form = loadForm(dfm, pas);
    const QString failing = where == QLatin1String("unit")   ? m_pas
                            : where == QLatin1String("form") ? m_dfm
                                                             : QFileInfo(m_dfm).canonicalPath();
    engine::setSaveFaultHook([&](engine::SaveStep s, const QString& path) {
        return s == step && path == failing ? reason : QString();
    });
    auto clearHook = qScopeGuard([] { engine::setSaveFaultHook({}); });
    try {
        upgradeAndSave(form.get());
        QFAIL("no failure");
    } catch (const engine::FileCreateError& e) {
        QCOMPARE(e.message(), QStringLiteral("Cannot create file \"%1\". %2")
                                  .arg(QDir::toNativeSeparators(failing), reason));
    }
    // Each file holds its old bytes or its complete new bytes, and no
    // temporary file is left.
    QCOMPARE(readBytes(m_dfm), formNew ? newDfm : dfm);
    QCOMPARE(readBytes(m_pas), unitNew ? newPas : pas);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // With the fault gone, the same record finishes the job.
    engine::setSaveFaultHook({});
    upgradeAndSave(form.get());
    QCOMPARE(readBytes(m_dfm), newDfm);
    QCOMPARE(readBytes(m_pas), newPas);
}

// The steps a run makes, as the fault seam sees them: two forms in two
// folders, a batch each. Each batch is flushed before any of its renames,
// and each folder that got a rename is flushed once at the end, so a run
// that reports success survives a power cut. A flush that goes missing
// shows here.
void TestSaving::everyStepMade() {
    using S = engine::SaveStep;
    const QString a = m_dir->filePath(QStringLiteral("a/A.pas"));
    const QString b = m_dir->filePath(QStringLiteral("b/B.pas"));
    writeBytes(a, "uses Forms;\n");
    writeBytes(b, "uses DB;\n");
    engine::FileStamp stampA;
    engine::FileStamp stampB;
    engine::ChangeSet changes;
    for (const auto& [path, stamp] : {std::pair{a, &stampA}, std::pair{b, &stampB}}) {
        const QByteArray bytes = engine::readWholeFile(path, stamp);
        const size_t f = changes.addFile(path, bytes, stamp, true);
        changes.addEdit(f, {bytes.indexOf(';'), 0, ", BexarinthUnit"});
        changes.addToGroup(changes.addGroup(), f);
    }
    changes.finish();
    QStringList steps;
    engine::setSaveFaultHook([&](S step, const QString& path) {
        static const char* const names[] = {"create",      "write",   "flush",
                                            "batch flush", "replace", "folder flush"};
        steps.append(QString::fromLatin1(names[int(step)]) + u' ' + QFileInfo(path).fileName());
        return QString();
    });
    auto clearHook = qScopeGuard([] { engine::setSaveFaultHook({}); });
    engine::writeChanges(changes, {}, 1);
    QCOMPARE(readBytes(a), QByteArray("uses Forms, BexarinthUnit;\r\n"));
    QCOMPARE(readBytes(b), QByteArray("uses DB, BexarinthUnit;\r\n"));
    // The folders are flushed in no particular order.
    QCOMPARE(steps.size(), 12);
    QStringList folders = steps.mid(10);
    folders.sort();
    QCOMPARE(steps.mid(0, 10),
             (QStringList{"create A.pas", "write A.pas", "flush A.pas", "batch flush A.pas",
                          "replace A.pas", "create B.pas", "write B.pas", "flush B.pas",
                          "batch flush B.pas", "replace B.pas"}));
    QCOMPARE(folders, (QStringList{"folder flush a", "folder flush b"}));
}

void TestSaving::moreFoldersThanHandles() {
#ifndef Q_OS_UNIX
    QSKIP("The limit on open files is set with setrlimit, a POSIX call");
#else
    // A change set spread over more folders than the process may hold open
    // at once is written whole: the writer lets go of its folder handles
    // between batches.
    engine::ChangeSet changes;
    std::vector<std::unique_ptr<engine::FileStamp>> stamps;
    const int folders = 200;
    for (int i = 0; i < folders; ++i) {
        const QString folder = m_dir->filePath(QStringLiteral("f%1").arg(i));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/A.pas");
        writeBytes(path, "uses Forms;\r\n");
        stamps.push_back(std::make_unique<engine::FileStamp>());
        const QByteArray bytes = engine::readWholeFile(path, stamps.back().get());
        const size_t f = changes.addFile(path, bytes, stamps.back().get(), true);
        changes.addEdit(f, {bytes.indexOf(';'), 0, ", BexarinthUnit"});
        changes.addToGroup(changes.addGroup(), f);
    }
    changes.finish();
    rlimit old{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit few = old;
    few.rlim_cur = 128;
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &few), 0);
    auto restore = qScopeGuard([&old] { ::setrlimit(RLIMIT_NOFILE, &old); });
    engine::writeChanges(changes, {}, 16);
    restore.dismiss();
    ::setrlimit(RLIMIT_NOFILE, &old);
    for (int i = 0; i < folders; ++i)
        QCOMPARE(readBytes(m_dir->filePath(QStringLiteral("f%1/A.pas").arg(i))),
                 QByteArray("uses Forms, BexarinthUnit;\r\n"));
#endif
}

void TestSaving::replaceFileWith_data() {
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<bool>("temporaryExists");
    QTest::newRow("replaces the target") << true << true;
    QTest::newRow("creates the target") << false << true;
    QTest::newRow("no temporary file") << true << false;
}

void TestSaving::replaceFileWith() {
    QFETCH(bool, targetExists);
    QFETCH(bool, temporaryExists);
    const QString temporary = m_dir->filePath(QStringLiteral("Main.pas.tmp"));
    if (targetExists)
        writeBytes(m_pas, "old");
    if (temporaryExists)
        writeBytes(temporary, "new");
    const QString reason = engine::replaceFileWith(temporary, m_pas);
    if (temporaryExists) {
        QCOMPARE(reason, QString());
        QCOMPARE(readBytes(m_pas), QByteArray("new"));
    } else {
        QVERIFY(!reason.isEmpty());
        QCOMPARE(readBytes(m_pas), QByteArray("old"));
    }
    QVERIFY(!QFileInfo::exists(temporary));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("Main.pas")});
}

QTEST_GUILESS_MAIN(TestSaving)
#include "test_saving.moc"
