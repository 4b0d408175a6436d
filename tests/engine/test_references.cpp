/*
 * Exercises the engine's reference finder and rewriter for Pascal sources and form files through
 * Qt Test's data-driven slots. Each slot ending in _data builds named rows of input bytes and
 * expected results, and its partner slot fetches one row at a time and compares what the engine
 * returns. findPascalReferences gives the kind, line and column of each class mention.
 * allReferenceEdits with applyEdits rewrites a file, and unitReferenceEdit adds the new unit to a
 * uses clause. Other helpers find include directives, source kinds and code pages. Most rewriting
 * tests apply the edits and then ask for edits again, expecting none, so a second pass must leave
 * the file as it is.
 */
#include "engine/changes/textedit.h"
#include "engine/forms/formobj.h"
#include "engine/forms/formreferences.h"
#include "engine/pascal/pascalreader.h"
#include "engine/pascal/references.h"
#include "engine/pascal/usesclause.h"

#include <QElapsedTimer>
#include <QTest>

using engine::Reference;
using engine::SourceKind;
using engine::TextEdit;
using engine::UnitReferenceEdit;
// Registering these enums as metatypes lets them be QTest::addColumn columns and QFETCH targets;
// without it the rows carrying a SourceKind, an Outcome or a CodePage would not compile.
Q_DECLARE_METATYPE(engine::SourceKind)
Q_DECLARE_METATYPE(engine::UnitReferenceEdit::Outcome)
Q_DECLARE_METATYPE(engine::CodePage)

namespace {

// A function-local static, built on first call and shared by every test that reads the built-in
// classes; tests that need rule-file classes build their own map instead of changing this one.
const engine::TUpgradeMap& map() {
    static const engine::TUpgradeMap m;
    return m;
}

// Each reference as "Class:kind".
QStringList describe(const std::vector<Reference>& refs) {
    // Bytes are taken as Latin-1, so each byte maps to one character, and the vector's order is
    // kept, so a QCOMPARE against this list checks names, kinds and their order at once.
    QStringList out;
    for (const Reference& r : refs)
        out.append(QString::fromLatin1(r.text) + u':' +
                   QString::fromLatin1(engine::referenceKindName(r.kind)));
    return out;
}

// The whole pipeline on one text: every edit for the given kind, found with the shared map, is
// applied to the bytes; rewrite() calls it twice to show a second pass changes nothing.
QByteArray rewritten(const QByteArray& bytes, SourceKind kind) {
    return engine::applyEdits(bytes, engine::allReferenceEdits(bytes, kind, map()));
}

// The unit of a test: a heading, an interface uses clause, and body as the
// implementation.
QByteArray unitWith(const QByteArray& body) {
    // CR LF ends surround the body, so unitWith("") gives "implementation\r\n\r\nend.\r\n" with an
    // empty line where the body would be, as the "one line" row of unitReference_data expects.
    return "unit U;\r\ninterface\r\nuses ADODB;\r\nimplementation\r\n" + body + "\r\nend.\r\n";
}

} // namespace

// Qt Test runs each private slot as a test; for a slot X with a slot X_data, X_data fills a table
// first and X then runs once per row.
class TestReferences : public QObject {
    Q_OBJECT
private slots:
    void kinds_data();
    void kinds();
    // Checks which reference kinds the engine marks as changing behaviour at run time.
    void runTimeMark();
    void linesAndColumns();
    void classesOfARuleFile();
    void namesAClass_data();
    void namesAClass();
    void oneLongLine_data();
    void oneLongLine();
    void formLines_data();
    void formLines();
    void rewriteChangesOnlyClassNames();
    void rewrite_data();
    void rewrite();
    void unitReference_data();
    void unitReference();
    // Checks that a span whose reading depends on a double-byte code page is reported and left
    // unedited.
    void doubleByteSpanIsLeftAlone();
    void includeDirectives_data();
    void includeDirectives();
    void unitForIncludedText_data();
    void unitForIncludedText();
    void sourceKinds();
    void singleByteEvidence_data();
    void singleByteEvidence();
    void detectCodePage_data();
    void detectCodePage();
};

// Each row is a Pascal fragment and the expected "Class:kind" list in source order; fragments need
// not be whole units, since the finder reads any text.
void TestReferences::kinds_data() {
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QStringList>("expected");

    // Declarations.
    QTest::newRow("parameter") << QByteArray("procedure P(Q: TADOQuery);")
                               << QStringList{"TADOQuery:parameter"};
    // Only classes of the map count: Integer gives nothing, and the var, const and out modifiers
    // and a default of nil still leave both mentions parameter.
    QTest::newRow("var and const parameters, a default")
        << QByteArray("procedure P(var A: Integer; const Q: TADOQuery = nil; out C: TADOTable);")
        << QStringList{"TADOQuery:parameter", "TADOTable:parameter"};
    // A method heading qualified by its class still gives parameters; TForm1 is not a map class.
    QTest::newRow("method of a class")
        << QByteArray("procedure TForm1.Fill(AConn: TADOConnection; Q: TADOQuery);")
        << QStringList{"TADOConnection:parameter", "TADOQuery:parameter"};
    QTest::newRow("anonymous method type")
        << QByteArray("type TP = reference to procedure(Q: TADOQuery);")
        << QStringList{"TADOQuery:parameter"};
    QTest::newRow("method pointer type")
        << QByteArray("type TE = procedure(Sender: TObject; Q: TADOQuery) of object;")
        << QStringList{"TADOQuery:parameter"};
    // "A, B: TADOQuery" gives one reference: references follow mentions of a class name, not the
    // number of names declared with it.
    QTest::newRow("local variables")
        << QByteArray("procedure P;\r\nvar\r\n  I: Integer;\r\n  A, B: TADOQuery;\r\nbegin\r\nend;")
        << QStringList{"TADOQuery:variable"};
    // The nested routine's own parameter list must not end the outer declaration part, or the var
    // after it would not be read as a variable.
    QTest::newRow("local variable after a nested routine")
        << QByteArray("procedure P;\n  procedure Q(X: Integer); begin end;\nvar D: TADODataSet;")
        << QStringList{"TADODataSet:variable"};
    // The class body's end closes the type section, so the following var section is read as
    // variables; F: TF names no map class.
    QTest::newRow("global variable after a class")
        << QByteArray("type TF = class(TForm) end;\r\nvar F: TF; Q: TADOQuery;")
        << QStringList{"TADOQuery:variable"};
    // An inline var inside begin and end is still a variable; the initializer after := does not
    // change the kind.
    QTest::newRow("inline variable") << QByteArray("begin\r\n  var Q: TADOQuery := nil;\r\nend;")
                                     << QStringList{"TADOQuery:variable"};
    QTest::newRow("typed constant")
        << QByteArray("const Q: TADOQuery = nil;") << QStringList{"TADOQuery:constant"};
    // A method heading and a visibility section inside the class do not interrupt the field
    // reading: the fields before and after them are both field.
    QTest::newRow("fields")
        << QByteArray("type\r\n  TF = class(TForm)\r\n    qry: TADOQuery;\r\n    procedure A(S: "
                      "TObject);\r\n  private\r\n    FProc: TADOStoredProc;\r\n  end;")
        << QStringList{"TADOQuery:field", "TADOStoredProc:field"};
    QTest::newRow("record field") << QByteArray(
                                         "type R = packed record A: Integer; T: TADOTable; end;")
                                  << QStringList{"TADOTable:field"};
    // A variant part's parenthesized list gives fields, not parameters.
    QTest::newRow("variant part of a record")
        << QByteArray("type R = record case Integer of 0: (Q: TADOQuery); end;")
        << QStringList{"TADOQuery:field"};
    QTest::newRow("class var") << QByteArray("type T = class class var Q: TADOQuery; end;")
                               << QStringList{"TADOQuery:field"};
    // A property's type is reported as field, both plain and indexed; the indexed one's brackets
    // must not be mistaken for a parameter list.
    QTest::newRow("property") << QByteArray("type T = class property Q: TADOQuery read FQ; end;")
                              << QStringList{"TADOQuery:field"};
    QTest::newRow("indexed property")
        << QByteArray("type T = class property Q[I: Integer]: TADOQuery read GetQ; end;")
        << QStringList{"TADOQuery:field"};
    // The type after a routine's closing parenthesis, or after its name when there are none, is
    // result.
    QTest::newRow("function result")
        << QByteArray("function F: TADOQuery;") << QStringList{"TADOQuery:result"};
    QTest::newRow("method result after parameters")
        << QByteArray("function TF.Find(const S: string): TADOConnection;")
        << QStringList{"TADOConnection:result"};
    // Uses in code.
    QTest::newRow("class call") << QByteArray("Q := TADOQuery.Create(nil);")
                                << QStringList{"TADOQuery:class-call"};
    // The class named after with and followed by .Create is class-call, as in an assignment.
    QTest::newRow("with a class call")
        << QByteArray("with TADODataSet.Create(Self) do") << QStringList{"TADODataSet:class-call"};
    // The reading stops a little past the last class name, yet not before
    // the tokens its kind depends on.
    QTest::newRow("class call after a long comment")
        << QByteArray("Q := TADOQuery { " + QByteArray(4000, 'x') + " }.Create(nil);")
        << QStringList{"TADOQuery:class-call"};
    // The kind comes from the tokens next to the name: as or is before it, an opening parenthesis
    // after it for a hard cast, a member call after a dot for class-call.
    QTest::newRow("as") << QByteArray("(Sender as TADOQuery).Open;") << QStringList{"TADOQuery:as"};
    QTest::newRow("is") << QByteArray("if DataSet is TADOTable then")
                        << QStringList{"TADOTable:is"};
    QTest::newRow("hard cast") << QByteArray("TADODataSet(Components[I]).Close;")
                               << QStringList{"TADODataSet:hard-cast"};
    // A class name inside the parentheses after class is inheritance, with or without sealed
    // between them.
    QTest::newRow("inheritance") << QByteArray("type TMyQuery = class(TADOQuery) end;")
                                 << QStringList{"TADOQuery:inheritance"};
    QTest::newRow("sealed inheritance")
        << QByteArray("type TMyQuery = class sealed(TADOQuery) end;")
        << QStringList{"TADOQuery:inheritance"};
    // A class after "array ... of" is array-of whether the array is dynamic, bounded or an open
    // array parameter.
    QTest::newRow("array of") << QByteArray("var A: array of TADOQuery;")
                              << QStringList{"TADOQuery:array-of"};
    QTest::newRow("array with bounds")
        << QByteArray("var A: array[0..2] of TADOTable;") << QStringList{"TADOTable:array-of"};
    QTest::newRow("open array parameter") << QByteArray("procedure P(const A: array of TADOQuery);")
                                          << QStringList{"TADOQuery:array-of"};
    // "class of" and a generic argument have no kind of their own and are reported as other.
    QTest::newRow("class of") << QByteArray("type TQC = class of TADOQuery;")
                              << QStringList{"TADOQuery:other"};
    QTest::newRow("generic argument")
        << QByteArray("var L: TObjectList<TADOQuery>;") << QStringList{"TADOQuery:other"};
    // Spelling.
    QTest::newRow("any letter case")
        << QByteArray("var A: tadoquery; B: TAdoQuery; C: TADOquery;")
        << QStringList{"tadoquery:variable", "TAdoQuery:variable", "TADOquery:variable"};
    // A qualified name is reported by its class name alone, however many dots the qualifier has;
    // the qualifier's offset and length are kept apart, as linesAndColumns checks.
    QTest::newRow("qualified") << QByteArray(
                                      "var Q: ADODB.TADOQuery; D: Data.Win.ADODB.TADODataSet;")
                               << QStringList{"TADOQuery:variable", "TADODataSet:variable"};
    // The qualifier does not hide the kind: class(...) still gives inheritance and a following
    // parenthesis a hard cast.
    QTest::newRow("qualified cast and inheritance")
        << QByteArray("type T = class(ADODB.TADOQuery) end; begin ADODB.TADOQuery(X).Open;")
        << QStringList{"TADOQuery:inheritance", "TADOQuery:hard-cast"};
    // Not references.
    QTest::newRow("in strings, comments and directives")
        << QByteArray("s := 'TADOQuery'#39'TADOQuery'; { TADOQuery } (* TADOQuery *) // "
                      "TADOQuery\r\n{$IFDEF TADOQuery}{$ENDIF}")
        << QStringList{};
    // Names must match whole identifiers: a prefix, a suffix, an underscore or a digit joined to a
    // class name makes a different identifier.
    QTest::newRow("identifiers that only contain a class name")
        << QByteArray("var TADOQueryEx, qryTADOQuery, TADOQuery_, TADOQuery1: Integer;")
        << QStringList{};
    // The project's own classes of the five names, and what turns silently
    // false or finds no class at run time.
    QTest::newRow("interposer") << QByteArray(
                                       "type\r\n  TADOQuery = class(ADODB.TADOQuery)\r\n  end;")
                                << QStringList{"TADOQuery:declaration", "TADOQuery:inheritance"};
    // A type of the project that declares one of the names is declaration, and its right-hand side
    // is reported too: inheritance for a class, other for an alias; the later "X = Integer" ends
    // the alias.
    QTest::newRow("alias") << QByteArray("type TADOTable = ADODB.TADOTable; X = Integer;")
                           << QStringList{"TADOTable:declaration", "TADOTable:other"};
    // The name compared with ClassType by = or <>, on either side, is class-compare.
    QTest::newRow("class comparisons")
        << QByteArray("if (Q.ClassType = TADOTable) or (TADOQuery <> X.Y.ClassType) then")
        << QStringList{"TADOTable:class-compare", "TADOQuery:class-compare"};
    // A class passed to InheritsFrom is inherits-from.
    QTest::newRow("inherits from") << QByteArray("if Q.ClassType.InheritsFrom(TADOQuery) then")
                                   << QStringList{"TADOQuery:inherits-from"};
    // A string counts only when its whole content is a class name in some letter case: a trailing
    // space, a suffix or a doubled quote inside keeps it out.
    QTest::newRow("class names in strings")
        << QByteArray("if C.ClassName = 'TADOQuery' then RegisterClass(FindClass('tadotable'));"
                      " S := 'TADOQuery '; T := 'TADOQueryEx'; U := 'TADO''Query';")
        << QStringList{"TADOQuery:string", "tadotable:string"};
    // Escaped identifiers are names, not the words they spell.
    QTest::newRow("escaped identifiers")
        << QByteArray("type TR = record &Type: TADOQuery; &End: Integer; T: TADOTable; end;")
        << QStringList{"TADOQuery:field", "TADOTable:field"};
    // An escaped class name is the class: the reference is its name.
    QTest::newRow("escaped class names")
        << QByteArray("var &Q: &TADOQuery; begin X := &TADOTable.Create(nil); if Y is "
                      "ADODB.&TADODataSet then Z := (W as &tadoquery); &TADOQueryEx; end;")
        << QStringList{"TADOQuery:variable", "TADOTable:class-call", "TADODataSet:is",
                       "tadoquery:as"};
    // The escape mark is dropped both on a declared name and on ClassType, so the declaration and
    // the class comparison are still found.
    QTest::newRow("escaped declaration and class comparison")
        << QByteArray("type &TADOQuery = class(ADODB.TADOQuery) end; begin if "
                      "X.&ClassType = &TADOTable then end;")
        << QStringList{"TADOQuery:declaration", "TADOQuery:inheritance", "TADOTable:class-compare"};
    // What the reader takes for strings: a multi-line string, a double-quoted
    // string in an asm block; a byte-order mark is a blank.
    QTest::newRow("multi-line string")
        << QByteArray("const S = '''\r\n  select { TADOQuery\r\n  ''';\r\nvar T: TADOTable;")
        << QStringList{"TADOTable:variable"};
    // Opened by five quotes, the string holds the lone line of three quotes and ends only at the
    // five quotes, so again only TADOTable after it is found.
    QTest::newRow("five quotes hold three")
        << QByteArray("const S = '''''\n'''\n{ TADOQuery\n''''';\nvar T: TADOTable;")
        << QStringList{"TADOTable:variable"};
    // Inside asm a double-quoted string is read as a string, so the brace in it opens no comment.
    QTest::newRow("asm string") << QByteArray(
                                       "procedure P; asm db \"a{b\" end;\r\nvar T: TADOTable;")
                                << QStringList{"TADOTable:variable"};
    // The three-byte mark is read as a blank before var, not as part of an identifier.
    QTest::newRow("byte-order mark")
        << QByteArray("\xEF\xBB\xBFvar T: TADOTable;") << QStringList{"TADOTable:variable"};
    // Classes outside the map give nothing, a target class name among them.
    QTest::newRow("other classes")
        << QByteArray("var C: TADOCommand; T: TBexarinthQuery;") << QStringList{};
}

// The comparison is in order, so a row fails if the right references come back in another order.
void TestReferences::kinds() {
    QFETCH(QByteArray, code);
    QFETCH(QStringList, expected);
    QCOMPARE(describe(engine::findPascalReferences(code, map()).references), expected);
}

// The first loop lists the kinds the engine marks as misbehaving at run time: casts, type tests,
// class comparisons, InheritsFrom and string literals of a name. The second lists kinds it does
// not mark.
void TestReferences::runTimeMark() {
    using K = engine::ReferenceKind;
    for (K k : {K::As, K::HardCast, K::Is, K::Inheritance, K::ClassCompare, K::InheritsFrom,
                K::StringLiteral})
        QVERIFY(engine::misbehavesAtRunTime(k));
    for (K k : {K::Field, K::Variable, K::Constant, K::Parameter, K::Result, K::ClassCall,
                K::ArrayOf, K::Other, K::Uncertain, K::Inherited, K::Inline, K::Declaration})
        QVERIFY(!engine::misbehavesAtRunTime(k));
}

void TestReferences::linesAndColumns() {
    // CR LF, a lone LF and a lone CR each end a line; columns count bytes.
    const QByteArray code("var\r\n  A: TADOQuery;\n\t\xb2\xe9: TADOTable;\rB: ADODB.TADODataSet;");
    const auto refs = engine::findPascalReferences(code, map()).references;
    QCOMPARE(refs.size(), size_t(3));
    QCOMPARE(refs[0].line, 2);
    QCOMPARE(refs[0].column, 6);
    QCOMPARE(refs[1].line, 3);
    QCOMPARE(refs[1].column, 6);
    QCOMPARE(refs[2].line, 4);
    QCOMPARE(refs[2].column, 10);
    // The qualifier starts at "ADODB", and its length of 5 leaves out the dot; offset points at
    // the class name itself.
    QCOMPARE(refs[2].qualifierOffset, code.indexOf("ADODB."));
    QCOMPARE(refs[2].qualifierLength, 5);
    QCOMPARE(refs[2].offset, code.indexOf("TADODataSet"));
    QCOMPARE(refs[2].classIndex, 4);

    // Columns count from after a byte-order mark.
    const QByteArray marked("\xEF\xBB\xBFprocedure P(Q: TADOQuery);\r\nvar T: TADOTable;");
    const auto atMark = engine::findPascalReferences(marked, map()).references;
    QCOMPARE(describe(atMark), (QStringList{"TADOQuery:parameter", "TADOTable:variable"}));
    QCOMPARE(atMark[0].column, 16);
    QCOMPARE(atMark[1].column, 8);
}

// A rule file's classes share no more than "t" with the built-in ones:
// every class is found wherever it stands, whichever comes last in the file,
// in any letter case and with any text before it, and a file that names
// none of them holds no reference however many words begin with "t".
void TestReferences::classesOfARuleFile() {
    // Built from the default map with two extra entries; the test expects TADOQuery to be found
    // with it too, so the built-in classes remain.
    engine::TUpgradeMap extended;
    extended.setEntry("TParameter", "TBexarinthParameter");
    extended.setEntry("TCustomADODataSet", "TBexarinthCustomDataSet");
    // The tail puts prefixes of class names in a comment and words beginning with "t" in code;
    // none of them may be reported.
    const QByteArray tail =
        "\r\n{ TParam TCustom TAD } // TParameterX\r\nbegin Total := TextLength; end;";
    // Each pad from 0 to 39 shifts every later byte, so the names are met at many offsets from the
    // start of the text.
    for (int pad = 0; pad < 40; ++pad) {
        // More than the sixteen code tokens read past the last mention.
        const QByteArray before =
            "var" + QByteArray(pad, ' ') +
            " A: TADOQuery;\r\nconst I = 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9;\r\n";
        // Each spelling is the last mention in turn: a rule-file class in lower case, another
        // rule-file class, then a built-in one.
        for (const char* last : {"tparameter", "TCustomADODataSet", "TADOTable"}) {
            const QByteArray code = before + "var B: " + last + ";" + tail;
            const auto refs = engine::findPascalReferences(code, extended).references;
            QCOMPARE(describe(refs),
                     (QStringList{"TADOQuery:variable", QString::fromLatin1(last) + ":variable"}));
            // The reported index must agree with the map's own lookup of the same spelling, lower
            // case included.
            QCOMPARE(refs[1].classIndex, extended.IndexOfUpgradeClass(last));
        }
        // TTable and the tail's words name no map class, so this text gives no reference at any
        // pad.
        const QByteArray none = "var" + QByteArray(pad, ' ') + " T: TTable;" + tail;
        QVERIFY(engine::findPascalReferences(none, extended).references.empty());
    }
}

// Whether a text names a class of the map anywhere, in any letter case: the
// search from the end between the places where a name may begin finds a name
// wherever it stands, before, after and among places that only begin like
// one, and with the classes of a rule file, whose names begin otherwise.
void TestReferences::namesAClass_data() {
    QTest::addColumn<QByteArray>("text");
    // True selects the map with the two rule-file classes, false the shared default map.
    QTest::addColumn<bool>("ruleFile"); // the map with TParameter and TRDSConnection
    QTest::addColumn<bool>("names");

    // Forty bytes keep a name away from either end of the text and farther apart than the sixteen
    // bytes between two beginnings in one row.
    const QByteArray pad(40, 'x');
    QTest::newRow("none") << QByteArray("object F: TF\r\n  Top = 0\r\nend\r\n") << false << false;
    // An empty text names nothing.
    QTest::newRow("empty") << QByteArray() << false << false;
    // A name filling the whole text, with no byte before or after, is found.
    QTest::newRow("alone") << QByteArray("TADOQuery") << false << true;
    QTest::newRow("lower case, at the start") << "tadotable" + pad << false << true;
    QTest::newRow("at the very end") << pad + "TADODataSet" << false << true;
    // A name cut short by one byte at the very end gives false.
    QTest::newRow("cut at the end") << pad + "TADODataSe" << false << false;
    // Unlike findPascalReferences, this check finds a name inside a longer word.
    QTest::newRow("inside a longer word") << pad + "xTADOQueryEx" + pad << false << true;
    // Beginnings of names in any letter case, none complete, give false.
    QTest::newRow("only beginnings")
        << "tado " + pad + "TADO TADOx tADoQuer" + pad << false << false;
    // The name stands before places that begin like one, some of them
    // sixteen bytes apart, and one overlapping it.
    QTest::newRow("before beginnings")
        << "TADOConnection" + pad + "Tado" + QByteArray(12, ' ') + "tado" + pad + "TADO" << false
        << true;
    // The trailing "TADO" begins right where the name ends; the name before it must still be
    // found.
    QTest::newRow("a beginning overlapping the name")
        << pad + "TADOStoredProcTADO" << false << true;
    // The rule-file class is found only with the map that holds it; its beginning alone is not.
    QTest::newRow("a class of the rule file") << pad + "tparameter" + pad << true << true;
    QTest::newRow("the same without the rule file") << pad + "tparameter" + pad << false << false;
    QTest::newRow("a rule file's beginning only") << pad + "TRDSConn" + pad << true << false;
}

// The extended map is built anew for every row and holds the built-in classes plus the two
// rule-file entries.
void TestReferences::namesAClass() {
    QFETCH(QByteArray, text);
    QFETCH(bool, ruleFile);
    QFETCH(bool, names);
    engine::TUpgradeMap extended;
    extended.setEntry("TParameter", "TBexarinthParameter");
    extended.setEntry("TRDSConnection", "TBexarinthRemoteConnection");
    QCOMPARE(engine::namesAClassOf(text, ruleFile ? extended : map()), names);
}

// The long line comes first, or second after CR LF or after a lone CR, so line counting is checked
// after each kind of line end.
void TestReferences::oneLongLine_data() {
    QTest::addColumn<QByteArray>("before"); // what comes before the long line
    QTest::newRow("the first line") << QByteArray();
    QTest::newRow("after CR LF") << QByteArray("var\r\n");
    QTest::newRow("after a lone CR") << QByteArray("var\r");
}

// A unit of one 750 KB line with 40,000 references (generated code, a
// minified unit): each reference's line and column are those of its own
// offset, found in time that grows with the text, not with its square
// (17 s here when each column was found by walking back to the line start).
void TestReferences::oneLongLine() {
    QFETCH(QByteArray, before);
    const int count = 40000;
    QByteArray code = before + "procedure P; var ";
    // Each entry is the byte offset where a class name starts, taken just before "TADOQuery; " is
    // appended.
    std::vector<qsizetype> offsets;
    for (int i = 0; i < count; ++i) {
        code += "a" + QByteArray::number(i) + ": ";
        offsets.push_back(code.size());
        code += "TADOQuery; ";
    }
    code += "begin end;";
    // Guards that the generated line is as long as the test means it to be.
    QVERIFY(code.size() > 700000);
    QElapsedTimer timer;
    timer.start();
    const auto refs = engine::findPascalReferences(code, map()).references;
    // The time is only logged; no limit is asserted, so a slow run still passes.
    qInfo("%d references on one line of %lld bytes: %lld ms", count, qint64(code.size()),
          qint64(timer.elapsed()));
    QCOMPARE(refs.size(), size_t(count));
    const int line = before.isEmpty() ? 1 : 2;
    for (int i = 0; i < count; ++i) {
        QCOMPARE(refs[size_t(i)].line, line);
        // Column is offset minus prefix length plus 1: after "var\r\n" (5 bytes) the first name is
        // at offset 26, past "procedure P; var a0: ", so column 22.
        QCOMPARE(refs[size_t(i)].column, offsets[size_t(i)] - before.size() + 1);
    }

    // The same for a form file's inherited lines when the word "inherited"
    // comes often on one long line, where none of them begins a line.
    QByteArray form = before + "inherited a: TADOQuery " + code;
    form.replace("TADOQuery;", "inherited;");
    timer.restart();
    const auto formRefs = engine::findFormReferences(form, map());
    qInfo("form file of one %lld-byte line: %lld ms", qint64(form.size()), qint64(timer.elapsed()));
    // Only the empty result is asserted; the logged time shows how long the reading takes with the
    // word repeated along one line.
    QVERIFY(formRefs.empty());
}

// The third column is the form after rewriting; a null value means the form must come out
// unchanged.
void TestReferences::formLines_data() {
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QByteArray>("rewritten");

    // inherited and inline lines are rewritten in place; the class of the form itself, TFrmChild,
    // is not a map class.
    QTest::newRow("inherited and inline")
        << QByteArray("inherited FrmChild: TFrmChild\r\n  inherited qryA: TADOQuery\r\n  end\r\n"
                      "  inline Frame1: TAdoDataSet\r\n  end\r\nend\r\n")
        << QStringList{"TADOQuery:inherited", "TAdoDataSet:inline"}
        << QByteArray("inherited FrmChild: TFrmChild\r\n  inherited qryA: TBexarinthQuery\r\n  "
                      "end\r\n  inline Frame1: TBexarinthDataSet\r\n  end\r\nend\r\n");
    // A bracketed creation-order index after the class, spaced or not, and trailing blanks stay;
    // only the class name changes.
    QTest::newRow("creation-order index kept")
        << QByteArray("object F: TF\n  inherited qryA: TADOQuery [3]\n  end\n  inherited "
                      "qryB:TADOTable[12]  \n  end\nend\n")
        << QStringList{"TADOQuery:inherited", "TADOTable:inherited"}
        << QByteArray("object F: TF\n  inherited qryA: TBexarinthQuery [3]\n  end\n  inherited "
                      "qryB:TBexarinthTable[12]  \n  end\nend\n");
    // Lines starting with object give no reference and no edit here.
    QTest::newRow("object lines are the component upgrade's")
        << QByteArray("object F: TF\r\n  object qry: TADOQuery\r\n  end\r\nend\r\n")
        << QStringList{} << QByteArray();
    // With lone CR line ends, a class name with a suffix is still no map class.
    QTest::newRow("not a whole class name")
        << QByteArray("object F: TF\r  inherited a: TADOQueryEx\r  end\rend\r") << QStringList{}
        << QByteArray();
    // Read as Delphi reads them: any blanks, any letter case, a header over
    // lines.
    QTest::newRow("tab, capitals, header over lines")
        << QByteArray("object F: TF\r\tINHERITED c:\tTADOQUERY\r\tEND\r  inline f\r :TADOTable  "
                      "[2]\r  end\rend\r")
        << QStringList{"TADOQUERY:inherited", "TADOTable:inline"}
        << QByteArray("object F: TF\r\tINHERITED c:\tTBexarinthQuery\r\tEND\r  inline f\r "
                      ":TBexarinthTable  [2]\r  end\rend\r");
    // A form file Delphi would not read gives nothing to rewrite.
    QTest::newRow("not a form") << QByteArray("inherited b: TADOQuery x\rinheritedc: TADOQuery\r")
                                << QStringList{} << QByteArray();
    // Text starting with these bytes is not read as a text form, so the inherited line after them
    // is ignored.
    QTest::newRow("binary form") << QByteArray("TPF0\x0einherited q: TADOQuery") << QStringList{}
                                 << QByteArray();
}

// Both the references and the edits are checked: normalizeEdits must return true before the edits
// are applied, and the rewritten form must need no further edits.
void TestReferences::formLines() {
    QFETCH(QByteArray, form);
    QFETCH(QStringList, expected);
    QFETCH(QByteArray, rewritten);
    QCOMPARE(describe(engine::findFormReferences(form, map())), expected);
    std::vector<TextEdit> edits = engine::formReferenceEdits(form, map(), engine::Rules());
    // The edits are normalized in place here; the rewrite_data rows pass allReferenceEdits output
    // straight to applyEdits.
    QVERIFY(engine::normalizeEdits(edits));
    QCOMPARE(engine::applyEdits(form, edits), rewritten.isNull() ? form : rewritten);
    const QByteArray again = engine::applyEdits(form, edits);
    // Rewriting again must find nothing in the rewritten form, so a second run leaves it as it is.
    QVERIFY(engine::formReferenceEdits(again, map(), engine::Rules()).empty());
}

// Comments, strings and directive text keep their old names; only code identifiers change, and the
// uses clause gains the new unit.
void TestReferences::rewriteChangesOnlyClassNames() {
    const QByteArray unit("unit U;\r\ninterface\r\nuses\r\n  Classes, ADODB; // data\r\n"
                          "type\r\n  TQ = class(ADODB.TADOQuery) end;\r\n"
                          "function Open(Q: TAdoQuery): TADODataSet;\r\n"
                          "implementation\r\n"
                          "{ TADOQuery stays here, and 'TADOQuery' in strings }\r\n"
                          "function Open(Q: TAdoQuery): TADODataSet;\r\n"
                          "begin\r\n"
                          "  ShowMessage('TADOQuery'#39);  (* TADOQuery *)\r\n"
                          "  {$IFDEF TADOTable} Result := TADODataSet.Create(nil); {$ENDIF}\r\n"
                          "  if Q is TADOQuery then Result := Q as TADODataSet;\r\n"
                          "end;\r\n"
                          "end.\r\n");
    const QByteArray expected(
        "unit U;\r\ninterface\r\nuses\r\n  Classes, ADODB, BexarinthUnit; // data\r\n"
        "type\r\n  TQ = class(BexarinthUnit.TBexarinthQuery) end;\r\n"
        "function Open(Q: TBexarinthQuery): TBexarinthDataSet;\r\n"
        "implementation\r\n"
        "{ TADOQuery stays here, and 'TADOQuery' in strings }\r\n"
        "function Open(Q: TBexarinthQuery): TBexarinthDataSet;\r\n"
        "begin\r\n"
        "  ShowMessage('TADOQuery'#39);  (* TADOQuery *)\r\n"
        "  {$IFDEF TADOTable} Result := TBexarinthDataSet.Create(nil); {$ENDIF}\r\n"
        "  if Q is TBexarinthQuery then Result := Q as TBexarinthDataSet;\r\n"
        "end;\r\n"
        "end.\r\n");
    const std::vector<TextEdit> edits = engine::allReferenceEdits(unit, SourceKind::Unit, map());
    // Every edit but the unit reference replaces exactly a class name by its
    // target, or the qualifier ADODB by BexarinthUnit.
    const engine::PascalReferences refs = engine::findPascalReferences(unit, map());
    // The unit has eight references; the two extra edits are the insertion into the uses clause
    // and the qualifier in class(ADODB.TADOQuery).
    QCOMPARE(edits.size(), refs.references.size() + 2);
    for (const TextEdit& e : edits) {
        // A zero-length edit inserts text; here the only insertion is the one that extends the
        // uses clause.
        if (e.length == 0) {
            QCOMPARE(e.text, QByteArray(", BexarinthUnit"));
            continue;
        }
        const QByteArray old = unit.mid(e.offset, e.length);
        if (old == "ADODB") {
            QCOMPARE(e.text, QByteArray("BexarinthUnit"));
            continue;
        }
        // Only the three spellings used in code may be replaced; a match inside a comment, string
        // or directive would fail here.
        QVERIFY2(old == "TADOQuery" || old == "TAdoQuery" || old == "TADODataSet", old.constData());
        QVERIFY(e.text.startsWith("TBexarinth"));
    }
    const QByteArray once = engine::applyEdits(unit, edits);
    QCOMPARE(once, expected);
    // After one rewrite, nothing more is wanted.
    QVERIFY(engine::allReferenceEdits(once, SourceKind::Unit, map()).empty());
}

// A null "after" means the text must come out unchanged.
void TestReferences::rewrite_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<SourceKind>("kind");
    QTest::addColumn<QByteArray>("after");

    // The new name goes after the last entry, on that entry's line and before its ";".
    QTest::newRow("unit with a uses clause over lines")
        << QByteArray("unit U;\r\ninterface\r\nuses\r\n  Forms,\r\n  ADODB;\r\n"
                      "var Q: TADOQuery;\r\nimplementation\r\nend.\r\n")
        << SourceKind::Unit
        << QByteArray("unit U;\r\ninterface\r\nuses\r\n  Forms,\r\n  ADODB, BexarinthUnit;\r\n"
                      "var Q: TBexarinthQuery;\r\nimplementation\r\nend.\r\n");
    // The implementation's clause already names the unit and the only reference is in the
    // implementation, so the clause is left as it is.
    QTest::newRow("BexarinthUnit in the implementation's clause")
        << QByteArray("unit U;\ninterface\nuses ADODB;\nimplementation\nuses BexarinthUnit;\n"
                      "procedure P(Q: TADOQuery); begin end;\nend.\n")
        << SourceKind::Unit
        << QByteArray("unit U;\ninterface\nuses ADODB;\nimplementation\nuses BexarinthUnit;\n"
                      "procedure P(Q: TBexarinthQuery); begin end;\nend.\n");
    // With no clause, one is inserted on its own line after interface, using the file's LF line
    // end.
    QTest::newRow("unit without a uses clause, LF line ends")
        << QByteArray("unit U;\ninterface\n\ntype TQ = class(TADOQuery) end;\n"
                      "implementation\nend.\n")
        << SourceKind::Unit
        << QByteArray("unit U;\ninterface\nuses BexarinthUnit;\n\n"
                      "type TQ = class(TBexarinthQuery) end;\nimplementation\nend.\n");
    // A line comment after interface is passed over; the new clause starts on the next line.
    QTest::newRow("a comment after interface")
        << QByteArray("unit U;\r\ninterface // public\r\nvar Q: TADOTable;\r\n") << SourceKind::Unit
        << QByteArray("unit U;\r\ninterface // public\r\nuses BexarinthUnit;\r\n"
                      "var Q: TBexarinthTable;\r\n");
    // With code after interface on its line, the new clause is inserted on a new line, here
    // started with CR LF, ahead of that code.
    QTest::newRow("code after interface on its line")
        << QByteArray("unit U; interface var Q: TADOTable; implementation end.") << SourceKind::Unit
        << QByteArray("unit U; interface\r\nuses BexarinthUnit; var Q: TBexarinthTable; "
                      "implementation end.");
    // With lone CR line ends, the clause goes right after interface, ahead of the brace comment,
    // which then follows it.
    QTest::newRow("a brace comment after interface")
        << QByteArray("unit U;\rinterface { a\r b }\rvar Q: TADOTable;\r") << SourceKind::Unit
        << QByteArray("unit U;\rinterface\ruses BexarinthUnit; { a\r b }\r"
                      "var Q: TBexarinthTable;\r");
    // A program's clause ends after the last entry's in-file name and brace comment, and the
    // addition goes there.
    QTest::newRow("program with a uses clause")
        << QByteArray("program P;\r\nuses\r\n  Forms,\r\n  Main in 'Main.pas' {MainForm};\r\n"
                      "{$R *.res}\r\nvar Q: TADOQuery;\r\nbegin\r\nend.\r\n")
        << SourceKind::Program
        << QByteArray(
               "program P;\r\nuses\r\n  Forms,\r\n  Main in 'Main.pas' {MainForm}, "
               "BexarinthUnit;\r\n{$R *.res}\r\nvar Q: TBexarinthQuery;\r\nbegin\r\nend.\r\n");
    // A library with no clause gets one right after its heading line.
    QTest::newRow("library without a uses clause")
        << QByteArray("library L;\r\n\r\nvar Q: TADOQuery;\r\nbegin\r\nend.\r\n")
        << SourceKind::Program
        << QByteArray("library L;\r\nuses BexarinthUnit;\r\n\r\nvar Q: TBexarinthQuery;\r\n"
                      "begin\r\nend.\r\n");
    // An include file has its class names rewritten but gains no uses clause.
    QTest::newRow("include file") << QByteArray("procedure P(Q: TADOQuery);\r\n")
                                  << SourceKind::Include
                                  << QByteArray("procedure P(Q: TBexarinthQuery);\r\n");
    // No reference in code means no edit at all: the clause is left without the new unit.
    QTest::newRow("no reference, no unit")
        << QByteArray("unit U;\r\ninterface\r\nuses Forms;\r\n// TADOQuery\r\nimplementation\r\n"
                      "end.\r\n")
        << SourceKind::Unit << QByteArray();
    // A qualifier is rewritten where it stands: only identifiers' bytes
    // change, and what stands between qualifier and name stays.
    QTest::newRow("qualifiers rewritten")
        << QByteArray("unit U;\ninterface\nuses Data.Win.ADODB;\nvar A: ADODB.TADOQuery;\n"
                      "  B: Data.Win.ADODB.TADOTable; C: ADODB . TADODataSet;\n")
        << SourceKind::Unit
        << QByteArray("unit U;\ninterface\nuses Data.Win.ADODB, BexarinthUnit;\n"
                      "var A: BexarinthUnit.TBexarinthQuery;\n  B: BexarinthUnit.TBexarinthTable; "
                      "C: BexarinthUnit . TBexarinthDataSet;\n");
    // Comments and a line break between qualifier and name are kept byte for byte.
    QTest::newRow("comments and a line break between qualifier and name")
        << QByteArray("unit U;\r\ninterface\r\nuses ADODB;\r\nvar A: ADODB.{main}TADOQuery;\r\n"
                      "implementation\r\nbegin ADODB(*c*).TADOQuery(nil); X := ADODB.\r\n"
                      "  TADOTable.Create(nil); end.\r\n")
        << SourceKind::Unit
        << QByteArray("unit U;\r\ninterface\r\nuses ADODB, BexarinthUnit;\r\n"
                      "var A: BexarinthUnit.{main}TBexarinthQuery;\r\nimplementation\r\nbegin "
                      "BexarinthUnit(*c*).TBexarinthQuery(nil); X := BexarinthUnit.\r\n"
                      "  TBexarinthTable.Create(nil); end.\r\n");
    // An escaped name keeps its "&"; only the name after it changes.
    QTest::newRow("escaped names and qualifiers")
        << QByteArray("unit U;\r\ninterface\r\nuses &ADODB;\r\ntype\r\n  TF = class(TForm)\r\n"
                      "    &Qry: &TADOQuery;\r\n    T: ADODB.&TADOTable;\r\n"
                      "    D: &ADODB.TADODataSet;\r\n  end;\r\n")
        << SourceKind::Unit
        << QByteArray("unit U;\r\ninterface\r\nuses &ADODB, BexarinthUnit;\r\ntype\r\n"
                      "  TF = class(TForm)\r\n    &Qry: &TBexarinthQuery;\r\n"
                      "    T: BexarinthUnit.&TBexarinthTable;\r\n"
                      "    D: &BexarinthUnit.TBexarinthDataSet;\r\n  end;\r\n");
    // A qualifier other than the map's stays; only the class name after it changes.
    QTest::newRow("another qualifier stays")
        << QByteArray("unit U;\ninterface\nuses Shop;\nvar A: Shop.TADOQuery;\n")
        << SourceKind::Unit
        << QByteArray("unit U;\ninterface\nuses Shop, BexarinthUnit;\nvar A: "
                      "Shop.TBexarinthQuery;\n");
}

void TestReferences::rewrite() {
    QFETCH(QByteArray, before);
    QFETCH(SourceKind, kind);
    QFETCH(QByteArray, after);
    // Each rewrite runs twice: once against the expected text, then on its own result, which must
    // not change.
    const QByteArray once = rewritten(before, kind);
    QCOMPARE(once, after.isNull() ? before : after);
    QCOMPARE(rewritten(once, kind), once);
}

void TestReferences::unitReference_data() {
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<SourceKind>("kind");
    QTest::addColumn<UnitReferenceEdit::Outcome>("outcome");
    QTest::addColumn<QByteArray>("after");
    using E = UnitReferenceEdit;

    // The clause, read as Pascal: comments, directives and quoted file names
    // are passed over, and the first ";" outside them ends it.
    QTest::newRow("one line") << unitWith("") << SourceKind::Unit << E::Added
                              << QByteArray("unit U;\r\ninterface\r\nuses ADODB, BexarinthUnit;\r\n"
                                            "implementation\r\n\r\nend.\r\n");
    // The semicolons inside braces, inside (* *), inside the quoted file name and after // are all
    // passed over; the insertion goes before the real ";" on the next line.
    QTest::newRow("comments and a quoted name with ;")
        << QByteArray("unit U; interface uses A { ; } in 'a;b.pas', (* ; *) B // ;\n; type")
        << SourceKind::Unit << E::Added
        << QByteArray("unit U; interface uses A { ; } in 'a;b.pas', (* ; *) B // ;\n, "
                      "BexarinthUnit; type");
    // A comment after the closing ";" is outside the clause and stays after the insertion.
    QTest::newRow("comment after the ;")
        << QByteArray("unit U; interface uses A; { B; }") << SourceKind::Unit << E::Added
        << QByteArray("unit U; interface uses A, BexarinthUnit; { B; }");
    // The unit is found in any letter case on a later line, so the outcome is AlreadyNamed with no
    // edit.
    QTest::newRow("present on a later line")
        << QByteArray("unit U;\ninterface\nuses\n  A,\n  bexarinthunit,\n  B;") << SourceKind::Unit
        << E::AlreadyNamed << QByteArray();
    // Named only in the implementation while the interface needs it: it
    // moves, as a unit named in both clauses would be declared twice.
    QTest::newRow("present in the implementation only")
        << QByteArray("unit U; interface uses A; implementation uses BexarinthUnit;")
        << SourceKind::Unit << E::Added
        << QByteArray("unit U; interface uses A, BexarinthUnit; implementation ");
    // The unit and one comma go out of the implementation clause, leaving "uses B, C;".
    QTest::newRow("moved out of a longer implementation clause")
        << QByteArray("unit U; interface uses A; implementation uses B, BexarinthUnit, C;")
        << SourceKind::Unit << E::Added
        << QByteArray("unit U; interface uses A, BexarinthUnit; implementation uses B, C;");
    // A longer name or a dotted one that ends in the unit's name is a different unit, so the name
    // is still added.
    QTest::newRow("only a longer or dotted name")
        << QByteArray("unit U; interface uses BexarinthUnitEx, Lib.BexarinthUnit;")
        << SourceKind::Unit << E::Added
        << QByteArray("unit U; interface uses BexarinthUnitEx, Lib.BexarinthUnit, BexarinthUnit;");
    // An escaped name counts as the unit itself.
    QTest::newRow("present, escaped") << QByteArray("unit U; interface uses A, &BexarinthUnit;")
                                      << SourceKind::Unit << E::AlreadyNamed << QByteArray();
    QTest::newRow("only in a comment or string")
        << QByteArray("unit U; interface uses {BexarinthUnit} A in 'BexarinthUnit.pas';")
        << SourceKind::Unit << E::Added
        << QByteArray("unit U; interface uses {BexarinthUnit} A in 'BexarinthUnit.pas', "
                      "BexarinthUnit;");
    // "Uses" inside a comment before the heading starts no clause; the real one after interface
    // gets the name.
    QTest::newRow("uses in a header comment is no clause")
        << QByteArray("{ Uses ADO; }\nunit U;\ninterface\nuses A;") << SourceKind::Unit << E::Added
        << QByteArray("{ Uses ADO; }\nunit U;\ninterface\nuses A, BexarinthUnit;");
    // A unit named Types does not end the clause, as the keyword type would.
    QTest::newRow("a Types unit in the clause")
        << QByteArray("unit U; interface uses\n  Types,\n  Forms;\ntype") << SourceKind::Unit
        << E::Added
        << QByteArray("unit U; interface uses\n  Types,\n  Forms, BexarinthUnit;\ntype");
    // Without a closing ";" there is nowhere to add the name: NoPlace, no edit.
    QTest::newRow("clause never ends") << QByteArray("unit U; interface uses A, B")
                                       << SourceKind::Unit << E::NoPlace << QByteArray();
    // The keyword type inside the clause makes it unreadable: NoPlace.
    QTest::newRow("type inside the clause")
        << QByteArray("unit U; interface uses A, type B = Integer;") << SourceKind::Unit
        << E::NoPlace << QByteArray();
    // A unit with no interface section has no clause to extend.
    QTest::newRow("no interface") << QByteArray("unit U; implementation end.") << SourceKind::Unit
                                  << E::NoPlace << QByteArray();
    // A package has no uses clause for the name: NoPlace.
    QTest::newRow("package") << QByteArray(
                                    "package P;\nrequires rtl;\ncontains A in 'A.pas';\nend.")
                             << SourceKind::Package << E::NoPlace << QByteArray();
    // An include file is never given a uses clause: NotWanted.
    QTest::newRow("include file") << QByteArray("uses A;") << SourceKind::Include << E::NotWanted
                                  << QByteArray();
    // The high byte may join with the "}" after it, so the comment's end, and with it the
    // clause's, depends on the code page: Uncertain, no edit.
    QTest::newRow("clause in a disputed span")
        << QByteArray("unit U; interface uses { \xb0} A; }\r\n  B;") << SourceKind::Unit
        << E::Uncertain << QByteArray();
}

void TestReferences::unitReference() {
    QFETCH(QByteArray, unit);
    QFETCH(SourceKind, kind);
    QFETCH(UnitReferenceEdit::Outcome, outcome);
    QFETCH(QByteArray, after);
    const UnitReferenceEdit e = engine::unitReferenceEdit(unit, kind);
    QCOMPARE(e.outcome, outcome);
    // Only Added rows carry edits to apply.
    if (outcome != UnitReferenceEdit::Added)
        return;
    const QByteArray once = engine::applyEdits(unit, e.edits);
    QCOMPARE(once, after);
    // Once added, the unit must be seen as named, so a second call does not add it again.
    QCOMPARE(engine::unitReferenceEdit(once, kind).outcome, UnitReferenceEdit::AlreadyNamed);
}

void TestReferences::includeDirectives_data() {
    QTest::addColumn<QByteArray>("text");
    // Each directive's name, followed by "uses" when it stands inside a uses clause.
    QTest::addColumn<QStringList>("found"); // name, then "uses" when inside a clause
    // {$I} and {$include} in any letter case, and the (*$ form, are all found; a tab and a
    // trailing space around the name are dropped.
    QTest::newRow("both spellings, any case")
        << QByteArray("{$I A.inc}\r\n{$include B.inc}\r\n(*$i C.inc*)\r\n{$Include\tD.inc }")
        << QStringList{"A.inc", "B.inc", "C.inc", "D.inc"};
    // Quotes let a name hold a space and are dropped from it; an unquoted relative path is kept
    // whole.
    QTest::newRow("quoted, with a space and a path")
        << QByteArray("{$I 'My File.inc'} {$I ..\\Inc\\X.inc}")
        << QStringList{"My File.inc", "..\\Inc\\X.inc"};
    // {$I+} and {$I-} switch I/O checks; {$IFDEF}, {$IOCHECKS} and
    // {$IMPLICITBUILD} are other directives; %DATE% is Free Pascal's value.
    QTest::newRow("switches and other directives")
        << QByteArray("{$I+}{$I-}{$IFDEF I}{$ENDIF}{$IOCHECKS ON}{$IMPLICITBUILD OFF}{$I %DATE%}")
        << QStringList();
    // Directive text inside a comment or a string is not a directive.
    QTest::newRow("not in comments or strings")
        << QByteArray("{ {$I A.inc} } // {$I B.inc}\r\nconst S = '{$I C.inc}';") << QStringList();
    // Only Rest.inc stands between "uses" and its ";"; the directives before and after the clause
    // are outside it.
    QTest::newRow("inside a uses clause")
        << QByteArray("unit U;\r\ninterface\r\n{$I Top.inc}\r\nuses Classes,\r\n{$I Rest.inc}\r\n"
                      "  Forms;\r\n{$I After.inc}")
        << QStringList{"Top.inc", "Rest.inc", "uses", "After.inc"};
}

void TestReferences::includeDirectives() {
    QFETCH(QByteArray, text);
    QFETCH(QStringList, found);
    QStringList got;
    for (const engine::IncludeDirective& d : engine::includeDirectives(text)) {
        got.append(QString::fromLatin1(d.name));
        if (d.inUsesClause)
            got.append(QStringLiteral("uses"));
        // Each directive's offset must point at its own opening "{$" or "(*$".
        QCOMPARE(text.mid(d.offset, 2) == "{$" || text.mid(d.offset, 3) == "(*$", true);
    }
    QCOMPARE(got, found);
}

void TestReferences::unitForIncludedText_data() {
    QTest::addColumn<QByteArray>("unit");
    // A null "after" means no edit is wanted.
    QTest::addColumn<QByteArray>("after");
    // Brought in by the interface: the interface's clause takes the unit.
    QTest::newRow("in the interface")
        << QByteArray("unit U;\r\ninterface\r\nuses Classes;\r\ntype T = class\r\n{$I F.inc}\r\n"
                      "end;\r\nimplementation\r\nuses BexarinthUnit;\r\nend.\r\n")
        << QByteArray("unit U;\r\ninterface\r\nuses Classes, BexarinthUnit;\r\ntype T = class\r\n"
                      "{$I F.inc}\r\nend;\r\nimplementation\r\n\r\nend.\r\n");
    // Brought in by the implementation: its clause naming the unit is enough.
    QTest::newRow("in the implementation")
        << QByteArray("unit U;\r\ninterface\r\nuses Classes;\r\nimplementation\r\n"
                      "uses BexarinthUnit;\r\n{$I F.inc}\r\nend.\r\n")
        << QByteArray();
    // The program has no reference of its own, yet the included text's references need the unit,
    // so its clause gains it.
    QTest::newRow("a program without a reference of its own")
        << QByteArray("program P;\r\nuses Forms;\r\n{$I F.inc}\r\nbegin\r\nend.\r\n")
        << QByteArray(
               "program P;\r\nuses Forms, BexarinthUnit;\r\n{$I F.inc}\r\nbegin\r\nend.\r\n");
}

// A file that includes text with rewritten references takes the units as a
// reference standing at the directive would make it.
void TestReferences::unitForIncludedText() {
    QFETCH(QByteArray, unit);
    QFETCH(QByteArray, after);
    // includedAt is the directive's offset; the placement makes edits be computed as if a
    // reference stood at the directive.
    engine::UnitPlacement placement;
    placement.includedAt = unit.indexOf("{$I");
    // The kind comes from the file's first word, as the rows start with either program or unit.
    const SourceKind kind = unit.startsWith("program") ? SourceKind::Program : SourceKind::Unit;
    const std::vector<engine::TextEdit> edits =
        engine::allReferenceEdits(unit, kind, map(), placement);
    // An empty edit list is compared as an empty array, matching the rows whose "after" is null.
    QCOMPARE(edits.empty() ? QByteArray() : engine::applyEdits(unit, edits), after);
    // Without the directive's text, nothing is wanted.
    QVERIFY(engine::allReferenceEdits(unit, kind, map()).empty());
}

void TestReferences::doubleByteSpanIsLeftAlone() {
    // "\xb0}" may be one GBK character: read two bytes at a time, the
    // comment runs to the second "}", and "TADOTable" lies inside it; read one
    // byte at a time, it is code. Either way it is not rewritten, and it is
    // reported as uncertain; the reference after the span is rewritten.
    const QByteArray unit("unit U;\r\ninterface\r\nuses ADODB;\r\n{ \xb0} var T: TADOTable; }\r\n"
                          "var Q: TADOQuery;\r\n");
    // Both readings are kept: the class in the span is reported as uncertain, and the span itself
    // is reported once.
    const engine::PascalReferences refs = engine::findPascalReferences(unit, map());
    QCOMPARE(describe(refs.references), (QStringList{"TADOTable:uncertain", "TADOQuery:variable"}));
    QCOMPARE(refs.uncertainSpans.size(), size_t(1));
    QCOMPARE(refs.references[0].line, 4);
    // The span's bytes stay as they are, while TADOQuery after it is rewritten, and the clause
    // gains the unit for that reference.
    QCOMPARE(rewritten(unit, SourceKind::Unit),
             QByteArray("unit U;\r\ninterface\r\nuses ADODB, BexarinthUnit;\r\n"
                        "{ \xb0} var T: TADOTable; }\r\nvar Q: TBexarinthQuery;\r\n"));

    // A class name that only the double-byte reading takes for code.
    const QByteArray hidden("x\xb0{ TADOQuery }");
    QCOMPARE(describe(engine::findPascalReferences(hidden, map()).references),
             QStringList{"TADOQuery:uncertain"});
    // A reference found only under one reading gives no edit.
    QVERIFY(engine::referenceEdits(hidden, map()).empty());
}

// Directories are ignored and the extension is matched in any letter case; a bare word, a further
// extension or .pp give None.
void TestReferences::sourceKinds() {
    QCOMPARE(engine::sourceKindOf(QStringLiteral("a/Main.PAS")), SourceKind::Unit);
    QCOMPARE(engine::sourceKindOf(QStringLiteral("Main.pas")), SourceKind::Unit);
    QCOMPARE(engine::sourceKindOf(QStringLiteral("P.Dpr")), SourceKind::Program);
    QCOMPARE(engine::sourceKindOf(QStringLiteral("P.DPK")), SourceKind::Package);
    QCOMPARE(engine::sourceKindOf(QStringLiteral("x.inc")), SourceKind::Include);
    QCOMPARE(engine::sourceKindOf(QStringLiteral("Main.DFM")), SourceKind::Form);
    QCOMPARE(engine::sourceKindOf(QStringLiteral("pas")), SourceKind::None);
    QCOMPARE(engine::sourceKindOf(QStringLiteral("x.pas.bak")), SourceKind::None);
    QCOMPARE(engine::sourceKindOf(QStringLiteral("x.pp")), SourceKind::None);
}

namespace {

// The Big5 comment of a unit whose only other text is ASCII: "{ 開啟
// TADOQuery 的資料 }", where 開 ends in "}".
const QByteArray kBig5Comment("{ \xb6}\xb1\xd2 TADOQuery \xaa\xba\xb8\xea\xae\xc6 }");
// "{ 打开 TADOQuery 的数据 }" and "{ 仓库 }" in GBK.
const QByteArray kGbkComment("{ \xb4\xf2\xbf\xaa TADOQuery \xb5\xc4\xca\xfd\xbe\xdd }");
const QByteArray kGbkStore("{ \xb2\xd6\xbf\xe2 }");
// French comments in Windows-1252, a little and more.
const QByteArray kWesternLittle("{ Cr\xe9\xe9 par Andr\xe9}\n{ d\xe9j\xe0 vu }\n");
// Builds on kWesternLittle with a longer comment, for a sample with more accented bytes.
const QByteArray kWesternMore(kWesternLittle +
                              "{ Modifi\xe9 le 3 ao\xfbt par H\xe9l\xe8ne: requ\xeate r\xe9\xe9" +
                              "crite, donn\xe9" + "es v\xe9rifi\xe9" +
                              "es \xe0 la main, voir \xab Param\xe8tres \xbb. }\n");
// German in Windows-1252: no accented letter ends a word.
const QByteArray kGerman("{ Ge\xe4ndert f\xfcr die \xdc"
                         "bergabe, gr\xf6\xdf" +
                         QByteArray("ere \xc4nderungen m\xf6glich }\n"));

} // namespace

// The integer column is the expected count returned by singleByteEvidence.
void TestReferences::singleByteEvidence_data() {
    QTest::addColumn<QByteArray>("sample");
    QTest::addColumn<int>("evidence");
    QTest::newRow("Big5") << kBig5Comment + '\n' << 0;
    QTest::newRow("GBK") << kGbkComment + '\n' + kGbkStore + '\n' << 0;
    // 𠀀 in GB18030: four bytes, a digit second and fourth.
    QTest::newRow("GB18030 four bytes") << QByteArray("{ \x95\x32\x82\x36 }\n") << 0;
    QTest::newRow("Western, little") << kWesternLittle << 1;
    QTest::newRow("Western, more") << kWesternMore << 5;
    // Accented letters inside German words give no count, since none of them ends a word.
    QTest::newRow("German") << kGerman << 0;
    QTest::newRow("euro and y diaeresis") << QByteArray("{ 5\x80, na\xffve }\n") << 2;
    // A high byte as the last byte of the text counts once, with no byte after it to pair with.
    QTest::newRow("lead byte at the end") << QByteArray("x\xe9") << 1;
}

void TestReferences::singleByteEvidence() {
    // The bytes that no double-byte text holds: none in Big5 or GBK, one
    // for each accented letter that ends a word.
    QFETCH(QByteArray, sample);
    QFETCH(int, evidence);
    // Cast to qsizetype so QCOMPARE compares values of the same type.
    QCOMPARE(engine::singleByteEvidence(sample), qsizetype(evidence));
}

void TestReferences::detectCodePage_data() {
    QTest::addColumn<QByteArray>("sample");
    QTest::addColumn<engine::CodePage>("page");
    // Rows with an empty charset check only the returned code page.
    QTest::addColumn<QByteArray>("charset"); // what the detector names; empty: not checked
    // The detector names Windows-1252 for a short Big5 or GBK comment: too
    // little to read the project one byte at a time.
    QTest::newRow("Big5 comment") << kBig5Comment + '\n'
                                  << engine::CodePage::Unknown << QByteArray("WINDOWS-1252");
    QTest::newRow("GBK, two characters") << kGbkStore + '\n'
                                         << engine::CodePage::Unknown << QByteArray("WINDOWS-1252");
    QTest::newRow("GBK comment") << kGbkComment + '\n'
                                 << engine::CodePage::DoubleByte << QByteArray();
    // The short Western and German samples give Unknown: too little evidence to settle a code
    // page.
    QTest::newRow("Western, little") << kWesternLittle << engine::CodePage::Unknown << QByteArray();
    QTest::newRow("Western, more") << kWesternMore << engine::CodePage::SingleByte << QByteArray();
    QTest::newRow("German, little") << kGerman << engine::CodePage::Unknown << QByteArray();
    // 70 bytes above 127: enough for the detector alone.
    QTest::newRow("German, more") << kGerman.repeated(10) << engine::CodePage::SingleByte
                                  << QByteArray();
}

void TestReferences::detectCodePage() {
    // A single-byte code page only on the evidence of the sample.
    QFETCH(QByteArray, sample);
    QFETCH(engine::CodePage, page);
    QFETCH(QByteArray, charset);
    // Without the detector the test is reported as skipped, not failed.
    if (!engine::hasCodePageDetector())
        QSKIP("Built without libuchardet: code pages are not detected");
    QByteArray named;
    // The detector's charset name is written through the pointer and checked only when the row
    // names one.
    QCOMPARE(engine::detectCodePage(sample, &named), page);
    if (!charset.isEmpty())
        QCOMPARE(named, charset);
}

// Provides a main that runs the tests without a GUI application; the moc include compiles the
// meta-object code for the Q_OBJECT class declared in this source file.
QTEST_GUILESS_MAIN(TestReferences)
#include "test_references.moc"
