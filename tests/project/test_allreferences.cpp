// The rewrite of all references over small projects, one per pattern a
// Delphi shop writes: each judged by what its files hold afterwards, and by
// the files left as they were with a reason.

#include "engine/changeset.h"
#include "project/scan.h"
#include "project/upgrade.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using Files = QList<QPair<QString, QByteArray>>;
Q_DECLARE_METATYPE(Files)

namespace {

QByteArray crlf(std::initializer_list<const char*> lines) {
    QByteArray out;
    for (const char* line : lines)
        out += QByteArray(line) + "\r\n";
    return out;
}

// A GBK character whose second byte is "}" (倉 is 0x82 0x7D in GBK).
const QByteArray kStore("\x82\x7d\x8e\xc9");

} // namespace

class TestAllReferences : public QObject {
    Q_OBJECT
private slots:
    void patterns_data();
    void patterns();
};

void TestAllReferences::patterns_data() {
    QTest::addColumn<Files>("before");
    QTest::addColumn<Files>("after");      // the files that change, as they must read
    QTest::addColumn<QStringList>("left"); // the files left as they were, with a reason

    const QByteArray interposer =
        crlf({"unit Interposer;", "interface", "uses ADODB;", "type",
              "  TADOQuery = class(ADODB.TADOQuery)", "    procedure Extra;", "  end;",
              "implementation", "procedure TADOQuery.Extra;", "begin", "end;", "end."});
    QTest::newRow("interposer in its own unit")
        << Files{{"Interposer.pas", interposer},
                 {"User.pas", crlf({"unit User;", "interface", "uses ADODB, Interposer, Forms;",
                                    "var Q: TADOQuery;", "implementation", "end."})}}
        << Files{{"Interposer.pas",
                  crlf({"unit Interposer;", "interface", "uses ADODB, BexarinthUnit;", "type",
                        "  TBexarinthQuery = class(BexarinthUnit.TBexarinthQuery)",
                        "    procedure Extra;", "  end;", "implementation",
                        "procedure TBexarinthQuery.Extra;", "begin", "end;", "end."})},
                 {"User.pas",
                  crlf({"unit User;", "interface", "uses ADODB, BexarinthUnit, Interposer, Forms;",
                        "var Q: TBexarinthQuery;", "implementation", "end."})}}
        << QStringList();
    QTest::newRow("interposer in a form unit")
        << Files{{"Main.dfm",
                  crlf({"object MainForm: TMainForm", "  object qry: TADOQuery", "  end", "end"})},
                 {"Main.pas",
                  crlf({"unit Main;", "interface", "uses Forms, ADODB;", "type",
                        "  TADOQuery = class(ADODB.TADOQuery) end;", "  TMainForm = class(TForm)",
                        "    qry: TADOQuery;", "  end;", "implementation", "end."})}}
        << Files{{"Main.dfm", crlf({"object MainForm: TMainForm", "  object qry: TBexarinthQuery",
                                    "  end", "end"})},
                 {"Main.pas",
                  crlf({"unit Main;", "interface", "uses Forms, ADODB, BexarinthUnit;", "type",
                        "  TBexarinthQuery = class(BexarinthUnit.TBexarinthQuery) end;",
                        "  TMainForm = class(TForm)", "    qry: TBexarinthQuery;", "  end;",
                        "implementation", "end."})}}
        << QStringList();
    QTest::newRow("alias")
        << Files{{"Alias.pas", crlf({"unit Alias;", "interface", "uses ADODB;", "type",
                                     "  TADOTable = ADODB.TADOTable;", "implementation", "end."})}}
        << Files{{"Alias.pas", crlf({"unit Alias;", "interface", "uses ADODB, BexarinthUnit;",
                                     "type", "  TBexarinthTable = BexarinthUnit.TBexarinthTable;",
                                     "implementation", "end."})}}
        << QStringList();
    QTest::newRow("clauses in conditional branches")
        << Files{{"Both.pas", crlf({"unit Both;", "interface", "{$IFDEF FPC}",
                                    "uses SysUtils, ADODB;", "{$ELSE}", "uses Classes, ADODB;",
                                    "{$ENDIF}", "var T: TADOTable;", "implementation", "end."})}}
        << Files{{"Both.pas", crlf({"unit Both;", "interface", "{$IFDEF FPC}",
                                    "uses SysUtils, ADODB, BexarinthUnit;", "{$ELSE}",
                                    "uses Classes, ADODB, BexarinthUnit;", "{$ENDIF}",
                                    "var T: TBexarinthTable;", "implementation", "end."})}}
        << QStringList();
    QTest::newRow("unit named only in the implementation")
        << Files{{"Impl.pas", crlf({"unit Impl;", "interface", "uses ADODB;", "var T: TADOTable;",
                                    "implementation", "uses Forms, BexarinthUnit;", "end."})}}
        << Files{{"Impl.pas",
                  crlf({"unit Impl;", "interface", "uses ADODB, BexarinthUnit;",
                        "var T: TBexarinthTable;", "implementation", "uses Forms;", "end."})}}
        << QStringList();
    QTest::newRow("program with a byte-order mark")
        << Files{{"P.dpr", "\xEF\xBB\xBF" + crlf({"program P;", "uses Forms;", "var Q: TADOQuery;",
                                                  "begin", "end."})}}
        << Files{{"P.dpr", "\xEF\xBB\xBF" + crlf({"program P;", "uses Forms, BexarinthUnit;",
                                                  "var Q: TBexarinthQuery;", "begin", "end."})}}
        << QStringList();
    QTest::newRow("a brace in an asm string and a multi-line string")
        << Files{{"Asm.pas", crlf({"unit Asm;", "interface", "uses ADODB;", "implementation",
                                   "procedure P; asm db \"a{b\" end;", "const S = '''",
                                   "  { TADOQuery", "  ''';", "var Q: TADOQuery;", "end."})}}
        << Files{{"Asm.pas",
                  crlf({"unit Asm;", "interface", "uses ADODB, BexarinthUnit;", "implementation",
                        "procedure P; asm db \"a{b\" end;", "const S = '''", "  { TADOQuery",
                        "  ''';", "var Q: TBexarinthQuery;", "end."})}}
        << QStringList();
    // Left as they were, each named with its reason.
    const QByteArray usesAdo = crlf(
        {"unit Fine;", "interface", "uses ADODB;", "var Q: TADOQuery;", "implementation", "end."});
    QTest::newRow("BexarinthUnit under a conditional")
        << Files{{"Cond.pas",
                  crlf({"unit Cond;", "interface", "uses ADODB{$IFDEF X}, BexarinthUnit{$ENDIF};",
                        "var Q: TADOQuery;", "implementation", "end."})},
                 {"Fine.pas", usesAdo}}
        << Files{{"Fine.pas", crlf({"unit Fine;", "interface", "uses ADODB, BexarinthUnit;",
                                    "var Q: TBexarinthQuery;", "implementation", "end."})}}
        << QStringList{"Cond.pas"};
    QTest::newRow("clause from an include file")
        << Files{{"Inc.pas", crlf({"unit Inc;", "interface", "{$I CommonUses.inc}",
                                   "var Q: TADOQuery;", "implementation", "end."})},
                 {"CommonUses.inc", crlf({"uses ADODB;"})}}
        << Files() << QStringList{"Inc.pas"};
    QTest::newRow("a double-byte comment in the clause")
        << Files{{"Gbk.pas",
                  crlf({"unit Gbk;", "interface", "uses Classes, ADODB { " + kStore + " };",
                        "var Q: TADOQuery;", "implementation", "end."})}}
        << Files() << QStringList{"Gbk.pas"};
    QTest::newRow("fragments and include files")
        << Files{{"Shared.pas", crlf({"procedure Shared(Q: TADOQuery);", "begin", "end;"})},
                 {"Common.inc", crlf({"var T: TADOTable;"})}}
        << Files() << QStringList{"Common.inc", "Shared.pas"};
    QTest::newRow("overloads that would collide")
        << Files{{"Over.pas",
                  crlf({"unit Over;", "interface", "uses ADODB, BexarinthUnit;",
                        "procedure OpenIt(Q: TADOQuery); overload;",
                        "procedure OpenIt(Q: TBexarinthQuery); overload;", "implementation",
                        "procedure OpenIt(Q: TADOQuery);", "begin end;",
                        "procedure OpenIt(Q: TBexarinthQuery);", "begin end;", "end."})}}
        << Files() << QStringList{"Over.pas"};
    QTest::newRow("binary form")
        << Files{{"Bin.dfm", QByteArray("TPF0\x09TBinForm\x07"
                                        "BinForm\x00\x09TADOQuery\x03qry",
                                        32)},
                 {"Bin.pas", crlf({"unit Bin;", "interface", "uses Forms, ADODB;", "type",
                                   "  TBinForm = class(TForm)", "    qry: TADOQuery;", "  end;",
                                   "implementation", "end."})}}
        << Files() << QStringList{"Bin.dfm", "Bin.pas"};
    QTest::newRow("form the scan does not take")
        << Files{{"ORDERS.DFM", crlf({"object OrdersForm: TOrdersForm", "  object qry: TADOQuery",
                                      "  end", "end"})},
                 {"ORDERS.PAS", crlf({"unit Orders;", "interface", "uses Forms, ADODB;", "type",
                                      "  TOrdersForm = class(TForm)", "    qry: TADOQuery;",
                                      "  end;", "implementation", "end."})}}
        << Files() << QStringList{"ORDERS.DFM", "ORDERS.PAS"};
}

void TestAllReferences::patterns() {
    QFETCH(Files, before);
    QFETCH(Files, after);
    QFETCH(QStringList, left);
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
