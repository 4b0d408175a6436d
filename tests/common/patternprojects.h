/*
 * Builds a table of small Delphi projects held as bytes, for tests to write out, upgrade and
 * check. Each row is a PatternProject holding the files as they are before the upgrade, the files
 * that must change and their expected bytes, and the files that must be left alone. Text files are
 * built by patternLines. Binary form files are built with the binform helpers from binaryforms.h.
 * The rows that change files come first, followed by the rows whose files must stay as they were.
 */
#pragma once

// Small projects, one per pattern a Delphi shop writes, with what their
// files must hold after the upgrade of all references and the files it must
// leave as they were. The core's test and the command-line program's test
// both run them.

#include "binaryforms.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <vector>

using PatternFiles = QList<QPair<QString, QByteArray>>;

// One project. A file that is in before but in neither after nor left, like CommonUses.inc in the
// include-file row, is one the row expects unchanged and unnamed.
struct PatternProject {
    // A string literal, so the row owns no storage for it.
    const char* name;
    // Every file written into the project, by path relative to its top, with its exact bytes,
    // including files that must not change.
    PatternFiles before;
    PatternFiles after; // the files that change, as they must read
    // For example, the fragments row lists Common.inc before Shared.pas, although before holds
    // Shared.pas first.
    QStringList left;   // the files left as they were, with a reason, in path order
    // Only the Western code page row sets this to true.
    bool needsDetector; // the row holds only when the code page is detected
};

// Every line, the last one included, is followed by CR LF, so {"a", "b"} gives "a\r\nb\r\n", six
// bytes, and an empty list gives an empty array.
inline QByteArray patternLines(std::initializer_list<const char*> lines) {
    QByteArray out;
    for (const char* line : lines)
        out += QByteArray(line) + "\r\n";
    return out;
}

// Each call builds every row and all its bytes anew, so a caller may change what it gets back.
inline std::vector<PatternProject> patternProjects() {
    // 倉庫 and "订单管理：主窗体的数据访问" in GBK: the first character ends
    // in "}".
    const QByteArray kStore("\x82\x7d\x8e\xec");
    // A whole brace comment, opening with "{ " and closing with " }", placed as a line of its own
    // in Gbk.pas.
    const QByteArray kGbkComment("{ \xb6\xa9\xb5\xa5\xb9\xdc\xc0\xed\xa3\xba\xd6\xf7\xb4\xb0"
                                 "\xcc\xe5\xb5\xc4\xca\xfd\xbe\xdd\xb7\xc3\xce\xca }");
    std::vector<PatternProject> rows;

    // A unit declaring a class TADOQuery that descends from ADODB.TADOQuery. The first interposer
    // row and the row whose unit names BexarinthUnit after Interposer share it.
    const QByteArray interposer =
        patternLines({"unit Interposer;", "interface", "uses ADODB;", "type",
                      "  TADOQuery = class(ADODB.TADOQuery)", "    procedure Extra;", "  end;",
                      "implementation", "procedure TADOQuery.Extra;", "begin", "end;", "end."});
    // The class name, its qualified ancestor and the method's implementation heading are all
    // renamed, and BexarinthUnit follows ADODB, which stays.
    const QByteArray interposerAfter = patternLines(
        {"unit Interposer;", "interface", "uses ADODB, BexarinthUnit;", "type",
         "  TBexarinthQuery = class(BexarinthUnit.TBexarinthQuery)", "    procedure Extra;",
         "  end;", "implementation", "procedure TBexarinthQuery.Extra;", "begin", "end;", "end."});
    // In User.pas, BexarinthUnit goes right after ADODB, ahead of Interposer and Forms, instead of
    // at the clause's end.
    rows.push_back(
        {"interposer in its own unit",
         PatternFiles{
             {"Interposer.pas", interposer},
             {"User.pas", patternLines({"unit User;", "interface", "uses ADODB, Interposer, Forms;",
                                        "var Q: TADOQuery;", "implementation", "end."})}},
         PatternFiles{
             {"Interposer.pas", interposerAfter},
             {"User.pas", patternLines({"unit User;", "interface",
                                        "uses ADODB, BexarinthUnit, Interposer, Forms;",
                                        "var Q: TBexarinthQuery;", "implementation", "end."})}},
         QStringList(), false});
    // The class name in the form file changes along with the unit's declarations, so the object
    // qry reads TBexarinthQuery in both files.
    rows.push_back(
        {"interposer in a form unit",
         PatternFiles{
             {"Main.dfm", patternLines({"object MainForm: TMainForm", "  object qry: TADOQuery",
                                        "  end", "end"})},
             {"Main.pas", patternLines({"unit Main;", "interface", "uses Forms, ADODB;", "type",
                                        "  TADOQuery = class(ADODB.TADOQuery) end;",
                                        "  TMainForm = class(TForm)", "    qry: TADOQuery;",
                                        "  end;", "implementation", "end."})}},
         PatternFiles{
             {"Main.dfm", patternLines({"object MainForm: TMainForm",
                                        "  object qry: TBexarinthQuery", "  end", "end"})},
             {"Main.pas",
              patternLines({"unit Main;", "interface", "uses Forms, ADODB, BexarinthUnit;", "type",
                            "  TBexarinthQuery = class(BexarinthUnit.TBexarinthQuery) end;",
                            "  TMainForm = class(TForm)", "    qry: TBexarinthQuery;", "  end;",
                            "implementation", "end."})}},
         QStringList(), false});
    // Both the alias's own name and the qualified type on its right-hand side are rewritten.
    rows.push_back(
        {"alias",
         PatternFiles{{"Alias.pas",
                       patternLines({"unit Alias;", "interface", "uses ADODB;", "type",
                                     "  TADOTable = ADODB.TADOTable;", "implementation", "end."})}},
         PatternFiles{{"Alias.pas",
                       patternLines({"unit Alias;", "interface", "uses ADODB, BexarinthUnit;",
                                     "type", "  TBexarinthTable = BexarinthUnit.TBexarinthTable;",
                                     "implementation", "end."})}},
         QStringList(), false});
    // Both branches of the conditional get BexarinthUnit, each placed after its own ADODB.
    rows.push_back(
        {"clauses in conditional branches",
         PatternFiles{{"Both.pas",
                       patternLines({"unit Both;", "interface", "{$IFDEF FPC}",
                                     "uses SysUtils, ADODB;", "{$ELSE}", "uses Classes, ADODB;",
                                     "{$ENDIF}", "var T: TADOTable;", "implementation", "end."})}},
         PatternFiles{
             {"Both.pas", patternLines({"unit Both;", "interface", "{$IFDEF FPC}",
                                        "uses SysUtils, ADODB, BexarinthUnit;", "{$ELSE}",
                                        "uses Classes, ADODB, BexarinthUnit;", "{$ENDIF}",
                                        "var T: TBexarinthTable;", "implementation", "end."})}},
         QStringList(), false});
    // BexarinthUnit moves out of the implementation's uses clause into the interface's, where
    // TBexarinthTable is declared. The implementation's clause keeps Forms alone.
    rows.push_back(
        {"unit named only in the implementation",
         PatternFiles{{"Impl.pas",
                       patternLines({"unit Impl;", "interface", "uses ADODB;", "var T: TADOTable;",
                                     "implementation", "uses Forms, BexarinthUnit;", "end."})}},
         PatternFiles{
             {"Impl.pas",
              patternLines({"unit Impl;", "interface", "uses ADODB, BexarinthUnit;",
                            "var T: TBexarinthTable;", "implementation", "uses Forms;", "end."})}},
         QStringList(), false});
    // This program never names ADODB, so BexarinthUnit is appended after Forms. The three
    // byte-order-mark bytes are kept at the head of the file, ahead of the first line.
    rows.push_back(
        {"program with a byte-order mark",
         PatternFiles{
             {"P.dpr", "\xEF\xBB\xBF" + patternLines({"program P;", "uses Forms;",
                                                      "var Q: TADOQuery;", "begin", "end."})}},
         PatternFiles{{"P.dpr", "\xEF\xBB\xBF" +
                                    patternLines({"program P;", "uses Forms, BexarinthUnit;",
                                                  "var Q: TBexarinthQuery;", "begin", "end."})}},
         QStringList(), false});
    // Neither the "{" in the asm string nor the "{ TADOQuery" inside the triple-quoted string may
    // count as a comment or a reference. Only the var line's TADOQuery changes.
    rows.push_back(
        {"a brace in an asm string and a multi-line string",
         PatternFiles{
             {"Asm.pas", patternLines({"unit Asm;", "interface", "uses ADODB;", "implementation",
                                       "procedure P; asm db \"a{b\" end;", "const S = '''",
                                       "  { TADOQuery", "  ''';", "var Q: TADOQuery;", "end."})}},
         PatternFiles{
             {"Asm.pas",
              patternLines({"unit Asm;", "interface", "uses ADODB, BexarinthUnit;",
                            "implementation", "procedure P; asm db \"a{b\" end;", "const S = '''",
                            "  { TADOQuery", "  ''';", "var Q: TBexarinthQuery;", "end."})}},
         QStringList(), false});
    // A Windows-1252 comment that ends in an accented letter ("é}") is no
    // double-byte character: the reference after it is rewritten. The
    // project has enough text for the detector's answer to stand: accented
    // letters that end a word, which no double-byte text holds.
    const char* kWestNote =
        "{ Modifi\xe9 le 3 ao\xfbt par H\xe9l\xe8ne, \xe0 voir \xab Param\xe8tres \xbb. }";
    // The brace comments on the unit line and on the var line stay byte for byte. On the var line,
    // only the type name ahead of the comment changes.
    rows.push_back(
        {"Western code page",
         PatternFiles{{"West.pas",
                       patternLines({"unit West;", "{ Cr\xe9\xe9 par Andr\xe9}", kWestNote,
                                     "interface", "uses ADODB;", "var Q: TADOQuery; { d\xe9j\xe0 }",
                                     "implementation", "end."})}},
         PatternFiles{
             {"West.pas",
              patternLines({"unit West;", "{ Cr\xe9\xe9 par Andr\xe9}", kWestNote, "interface",
                            "uses ADODB, BexarinthUnit;", "var Q: TBexarinthQuery; { d\xe9j\xe0 }",
                            "implementation", "end."})}},
         QStringList(), true});

    // Left as they were, each named with its reason.
    const QByteArray usesAdo = patternLines(
        {"unit Fine;", "interface", "uses ADODB;", "var Q: TADOQuery;", "implementation", "end."});
    // Cond.pas names BexarinthUnit only inside {$IFDEF X}, so it is left alone. Fine.pas in the
    // same project is still upgraded, so one file left alone does not hold back the rest.
    rows.push_back(
        {"BexarinthUnit under a conditional",
         PatternFiles{{"Cond.pas", patternLines({"unit Cond;", "interface",
                                                 "uses ADODB{$IFDEF X}, BexarinthUnit{$ENDIF};",
                                                 "var Q: TADOQuery;", "implementation", "end."})},
                      {"Fine.pas", usesAdo}},
         PatternFiles{
             {"Fine.pas", patternLines({"unit Fine;", "interface", "uses ADODB, BexarinthUnit;",
                                        "var Q: TBexarinthQuery;", "implementation", "end."})}},
         QStringList{"Cond.pas"}, false});
    // Late.pas already names BexarinthUnit, after Interposer, and is left alone, while
    // Interposer.pas itself is still rewritten as in the first row.
    rows.push_back(
        {"BexarinthUnit after the interposer's unit",
         PatternFiles{{"Interposer.pas", interposer},
                      {"Late.pas",
                       patternLines({"unit Late;", "interface", "uses Interposer, BexarinthUnit;",
                                     "var Q: TADOQuery;", "implementation", "end."})}},
         PatternFiles{{"Interposer.pas", interposerAfter}}, QStringList{"Late.pas"}, false});
    // The uses clause comes in through {$I CommonUses.inc}, so Inc.pas is left alone. The include
    // file is not named in left.
    rows.push_back(
        {"clause from an include file",
         PatternFiles{{"Inc.pas", patternLines({"unit Inc;", "interface", "{$I CommonUses.inc}",
                                                "var Q: TADOQuery;", "implementation", "end."})},
                      {"CommonUses.inc", patternLines({"uses ADODB;"})}},
         PatternFiles(), QStringList{"Inc.pas"}, false});
    // The brace comment inside the uses clause holds kStore, whose first character ends in "}", so
    // reading byte by byte would close the comment early. The row expects the file left alone.
    rows.push_back(
        {"a double-byte comment in the clause",
         PatternFiles{{"Gbk.pas", patternLines({"unit Gbk;", kGbkComment, "interface",
                                                "uses Classes, ADODB { " + kStore + " };",
                                                "var Q: TADOQuery;", "implementation", "end."})}},
         PatternFiles(), QStringList{"Gbk.pas"}, false});
    // Neither file begins with a unit heading: Shared.pas holds a bare procedure and Common.inc
    // holds a var line. Both are left alone.
    rows.push_back({"fragments and include files",
                    PatternFiles{{"Shared.pas", patternLines({"procedure Shared(Q: TADOQuery);",
                                                              "begin", "end;"})},
                                 {"Common.inc", patternLines({"var T: TADOTable;"})}},
                    PatternFiles(), QStringList{"Common.inc", "Shared.pas"}, false});
    // Over.pas already has an overload taking TBexarinthQuery, so renaming TADOQuery would give
    // two identical signatures. The file is left alone.
    rows.push_back(
        {"overloads that would collide",
         PatternFiles{
             {"Over.pas",
              patternLines({"unit Over;", "interface", "uses ADODB, BexarinthUnit;",
                            "procedure OpenIt(Q: TADOQuery); overload;",
                            "procedure OpenIt(Q: TBexarinthQuery); overload;", "implementation",
                            "procedure OpenIt(Q: TADOQuery);", "begin end;",
                            "procedure OpenIt(Q: TBexarinthQuery);", "begin end;", "end."})}},
         PatternFiles(), QStringList{"Over.pas"}, false});
    // A binary form file with a resource header: its component and its
    // inherited object rewritten in the stream, the header's size with them.
    auto binaryOrders = [](QByteArrayView query, QByteArrayView table) {
        using namespace binform;
        // The lambda takes the two class names, so the before and after forms share every other
        // byte. tbl is inherited and carries creation-order index 1. The header's name is
        // TORDERSFORM.
        return withHeader(
            stream(object("TOrdersForm", "OrdersForm", prop("Caption", string("Orders")),
                          object(query, "qry", prop("SQL.Strings", list({string("select 1")}))) +
                              object(table, "tbl", prop("Tag", integer(2)), QByteArray(),
                                     Inherited | ChildPos, 1))),
            "TORDERSFORM");
    };
    // The binary form and its unit change together: the stream's classes, the unit's field types
    // and its uses clause.
    rows.push_back(
        {"binary form",
         PatternFiles{{"Orders.dfm", binaryOrders("TADOQuery", "TADOTable")},
                      {"Orders.pas",
                       patternLines({"unit Orders;", "interface", "uses Forms, ADODB;", "type",
                                     "  TOrdersForm = class(TBaseForm)", "    qry: TADOQuery;",
                                     "    tbl: TADOTable;", "  end;", "implementation", "end."})}},
         PatternFiles{
             {"Orders.dfm", binaryOrders("TBexarinthQuery", "TBexarinthTable")},
             {"Orders.pas",
              patternLines({"unit Orders;", "interface", "uses Forms, ADODB, BexarinthUnit;",
                            "type", "  TOrdersForm = class(TBaseForm)", "    qry: TBexarinthQuery;",
                            "    tbl: TBexarinthTable;", "  end;", "implementation", "end."})}},
         QStringList(), false});
    // The 32-byte length makes the array keep the embedded 0 byte and end right after "TADOQuery":
    // 4 + 1 + 8 + 1 + 7 + 1 + 1 + 9 = 32, so "\x03qry" falls outside. The unit is named in left
    // along with the form.
    rows.push_back(
        {"binary form cut short",
         PatternFiles{
             {"Bin.dfm", QByteArray("TPF0\x09TBinForm\x07"
                                    "BinForm\x00\x09TADOQuery\x03qry",
                                    32)},
             {"Bin.pas", patternLines({"unit Bin;", "interface", "uses Forms, ADODB;", "type",
                                       "  TBinForm = class(TForm)", "    qry: TADOQuery;", "  end;",
                                       "implementation", "end."})}},
         PatternFiles(), QStringList{"Bin.dfm", "Bin.pas"}, false});
    // Both file names are upper case, extension included. The row expects both files left alone
    // and named in left.
    rows.push_back(
        {"form the scan does not take",
         PatternFiles{
             {"ORDERS.DFM", patternLines({"object OrdersForm: TOrdersForm",
                                          "  object qry: TADOQuery", "  end", "end"})},
             {"ORDERS.PAS", patternLines({"unit Orders;", "interface", "uses Forms, ADODB;", "type",
                                          "  TOrdersForm = class(TForm)", "    qry: TADOQuery;",
                                          "  end;", "implementation", "end."})}},
         PatternFiles(), QStringList{"ORDERS.DFM", "ORDERS.PAS"}, false});

    // Returned by value, in the order pushed: the rows that change files, then the rows that leave
    // them.
    return rows;
}
