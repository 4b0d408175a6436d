// The rules' edits: properties removed or renamed in a component's lines,
// whatever their value's shape, and units dropped from the uses clauses.

#include "engine/changes/rules.h"
#include "engine/changes/textedit.h"
#include "engine/changes/upgrademap.h"
#include "engine/forms/formproperties.h"
#include "engine/forms/textform.h"
#include "engine/pascal/usesclause.h"

#include <QTest>

using engine::TextEdit;

// Checks the edits from property rules over many value shapes, and the dropping of units from uses
// clauses together with the reasons reported when a unit is kept.
class TestRules : public QObject {
    Q_OBJECT
private slots:
    // Rows split component Q's lines into before, the property and after, and choose the line
    // break.
    void propertyShapes_data();
    void propertyShapes();
    void dropUnits_data();
    void dropUnits();
};

namespace {

// A line break follows every line, the last one included; for example, {"a", "b"} gives
// "a\r\nb\r\n".
QByteArray joined(const QList<QByteArray>& lines, const QByteArray& lineBreak = "\r\n") {
    QByteArray out;
    for (const QByteArray& l : lines)
        out += l + lineBreak;
    return out;
}

// edits arrives as a copy. When normalizeEdits fails, a marker string is returned that no expected
// text equals, so the comparison fails visibly.
QByteArray edited(const QByteArray& bytes, std::vector<TextEdit> edits) {
    if (!engine::normalizeEdits(edits))
        return "<overlapping edits>";
    return engine::applyEdits(bytes, edits);
}

} // namespace

void TestRules::propertyShapes_data() {
    QTest::addColumn<QList<QByteArray>>("before"); // the component's lines before it
    QTest::addColumn<QList<QByteArray>>("property");
    QTest::addColumn<QList<QByteArray>>("after"); // its lines after it, up to its "end"
    QTest::addColumn<QByteArray>("lineBreak");

    // Q's lines before and after the property, shared by most rows.
    const QList<QByteArray> before{"    Connection = Conn"};
    const QList<QByteArray> after{"    Left = 8", "    Top = 16"};
    QTest::newRow("one line") << before << QList<QByteArray>{"    Param = ctStatic"} << after
                              << QByteArray("\r\n");
    QTest::newRow("one line, LF line ends")
        << before << QList<QByteArray>{"    Param = ctStatic"} << after << QByteArray("\n");
    // A doubled quote and a ")" inside the string must not end the list early; the value runs to
    // the last ")".
    QTest::newRow("( ) list") << before
                              << QList<QByteArray>{"    Param = (", "      'select * from t'",
                                                   "      'where a = '')''')"}
                              << after << QByteArray("\r\n");
    // The "end" lines of the items do not end the value; it runs to the final "end>".
    QTest::newRow("< > collection") << before
                                    << QList<QByteArray>{"    Param = <",
                                                         "      item",
                                                         "        Name = 'id'",
                                                         "        Attributes = [paNullable]",
                                                         "        Value = Null",
                                                         "      end",
                                                         "      item",
                                                         "        Name = 'b'",
                                                         "      end>"}
                                    << after << QByteArray("\r\n");
    QTest::newRow("empty collection")
        << before << QList<QByteArray>{"    Param = <>"} << after << QByteArray("\r\n");
    // The binary block spans lines until its closing "}".
    QTest::newRow("{ } binary block")
        << before << QList<QByteArray>{"    Param = {", "      0A0B0C0D0E0F", "      1011}"}
        << after << QByteArray("\r\n");
    // A "+" at the end of a line carries the string onto the next line, which still belongs to the
    // property.
    QTest::newRow("string continued with +")
        << before << QList<QByteArray>{"    Param = 'Provider=x;' +", "      'Data Source=y'"}
        << after << QByteArray("\r\n");
    // Delphi writes a string longer than a line with the name alone on its
    // line and the value on the lines after it.
    QTest::newRow("value on the next lines")
        << before
        << QList<QByteArray>{"    Param = ", "      'C:\\Data Links\\'#28145#22323'_172.16' +",
                             "      '.0.8.udl'"}
        << after << QByteArray("\r\n");
    // The name and "=" stand with nothing after them, and the value follows on the next line, with
    // LF line ends.
    QTest::newRow("value on the next line, LF")
        << before << QList<QByteArray>{"    Param =", "      'Provider=SQLOLEDB.1'"} << after
        << QByteArray("\n");
    // A tab instead of blanks comes before the property name.
    QTest::newRow("tab before the name")
        << before << QList<QByteArray>{"\tParam = -1.5E+002"} << after << QByteArray("\r\n");
    QTest::newRow("set over its line")
        << before << QList<QByteArray>{"    Param = [poAllowCommandText]"} << after
        << QByteArray("\r\n");
    // The list mixes a number, a hex value, a string with #-codes, an identifier and a suffixed
    // number.
    QTest::newRow("list of mixed values")
        << before << QList<QByteArray>{"    Param = (",      "      1",     "      $FF",
                                       "      'x'#13#10'y'", "      clRed", "      12.5c)"}
        << after << QByteArray("\r\n");
    // Collection items carry an order number "[n]" after "item".
    QTest::newRow("collection with order numbers")
        << before << QList<QByteArray>{"    Param = <", "      item [0]", "        Value = Null",
                                       "      end",     "      item [1]", "        Value = 'x'",
                                       "      end>"}
        << after << QByteArray("\r\n");
    // The dotted name is matched by "PARAM.SUB" for removal and renamed from Param.Sub to
    // Params.Name.
    QTest::newRow("dotted name") << before << QList<QByteArray>{"    Param.Sub = 'Arial'"} << after
                                 << QByteArray("\r\n");
    // The property of a nested object is that object's; the component's own
    // comes after it here.
    // The property of a nested object is that object's.
    QTest::newRow("before a nested object") << before << QList<QByteArray>{"    Param = 2"}
                                            << QList<QByteArray>{"    object qID: TIntegerField",
                                                                 "      Param = 1",
                                                                 "      Items = <",
                                                                 "        item",
                                                                 "        end>",
                                                                 "    end"}
                                            << QByteArray("\r\n");
    // With nothing before it, the property is the first line after Q's header.
    QTest::newRow("first line of the object")
        << QList<QByteArray>{} << QList<QByteArray>{"    Param = 1"} << after << QByteArray("\r\n");
    // With nothing after it, the list closes directly before Q's "end".
    QTest::newRow("last line of the object, a list")
        << before << QList<QByteArray>{"    Param = (", "      'a')"} << QList<QByteArray>{}
        << QByteArray("\r\n");
}

void TestRules::propertyShapes() {
    QFETCH(QList<QByteArray>, before);
    QFETCH(QList<QByteArray>, property);
    QFETCH(QList<QByteArray>, after);
    QFETCH(QByteArray, lineBreak);

    // The form's Caption holds "Param = 1" inside a string, which must not be taken as a property
    // line.
    const QList<QByteArray> head{"object Form1: TForm1", "  Caption = 'Param = 1'",
                                 "  object Q: TADOQuery"};
    // Q2 has its own "Param = 3", which must survive because only object 1 is edited.
    const QList<QByteArray> tail{"  end", "  object Q2: TADOQuery", "    Param = 3", "  end",
                                 "end"};
    const QByteArray bytes = joined(head + before + property + after + tail, lineBreak);
    const engine::TextForm form = engine::readTextForm(bytes);
    QVERIFY2(form.readable(), form.problem.constData());
    // Object 1 must be Q, the component that the rules are applied to below.
    QCOMPARE(engine::spanOf(bytes, form.objects[1].nameFrom, form.objects[1].nameTo), "Q");

    engine::ClassRules remove;
    remove.remove = {"param", "PARAM.SUB"}; // letter case aside
    // Removing the property takes all of its lines, with their line breaks, so the result equals
    // the same text with those lines left out.
    const QByteArray removed = edited(bytes, engine::propertyRuleEdits(bytes, form, 1, remove));
    QCOMPARE(removed, joined(head + before + after + tail, lineBreak));
    // The edited text must still parse as a form.
    QVERIFY(engine::readTextForm(removed).readable());

    engine::ClassRules rename;
    rename.rename = {{"Param", "Params"}, {"Param.Sub", "Params.Name"}};
    QList<QByteArray> renamed = property;
    // Only the name on the property's first line changes, and value lines stay as they are. Dotted
    // rows use Params.Name and all other rows use Params; for example, "    Param = <" becomes "
    // Params = <".
    const QByteArray newName = property.first().contains("Param.Sub") ? "Params.Name" : "Params";
    renamed.first().replace(property.first().contains("Param.Sub") ? "Param.Sub" : "Param",
                            newName);
    QCOMPARE(edited(bytes, engine::propertyRuleEdits(bytes, form, 1, rename)),
             joined(head + before + renamed + after + tail, lineBreak));
}

// Rows give a unit's text, the text expected after the edits, and the kept message.
void TestRules::dropUnits_data() {
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QByteArray>("kept"); // "UNIT: reason", or empty

    const QByteArray head = "unit U;\r\ninterface\r\n";
    // The body declares a field of an already-upgraded class, which does not hold a dropped unit
    // in place.
    const QByteArray body = "type\r\n  T = class\r\n    Q: TBexarinthQuery;\r\n  end;\r\n"
                            "implementation\r\n";
    // ADODB goes together with one comma, and Windows and DB stay.
    QTest::newRow("between others")
        << head + "uses\r\n  Windows, ADODB, DB;\r\n" + body + "end.\r\n"
        << head + "uses\r\n  Windows, DB;\r\n" + body + "end.\r\n"
        << QByteArray();
    // Both drop units go, along with the separator before them, leaving "uses Windows;".
    QTest::newRow("last, with ADOInt before it")
        << head + "uses Windows, ADOInt, ADODB;\r\n" + body + "end.\r\n"
        << head + "uses Windows;\r\n" + body + "end.\r\n"
        << QByteArray();
    // When every unit in a clause is dropped, the whole clause goes and only its line break
    // remains, in the implementation part as well.
    QTest::newRow("alone: the clause goes")
        << head + "uses ADODB;\r\n" + body + "uses ADOInt;\r\nend.\r\n"
        << head + "\r\n" + body + "\r\nend.\r\n"
        << QByteArray();
    // The "TADOBlob*" pattern matches TADOBlobStream, so ADODB stays and a reason is reported.
    QTest::newRow("an unmapped class keeps it")
        << head + "uses DB, ADODB;\r\n" + body + "var B: TADOBlobStream;\r\nend.\r\n"
        << head + "uses DB, ADODB;\r\n" + body + "var B: TADOBlobStream;\r\nend.\r\n"
        << QByteArray("ADODB: it still names TADOBlobStream");
    QTest::newRow("a class of the map left keeps it")
        << head + "uses ADODB;\r\n" + body + "var B: TADOQuery;\r\nend.\r\n"
        << head + "uses ADODB;\r\n" + body + "var B: TADOQuery;\r\nend.\r\n"
        << QByteArray("ADODB: it still names TADOQuery");
    // Using the unit's own name as a qualifier also keeps it.
    QTest::newRow("the unit as a qualifier keeps it")
        << head + "uses ADODB;\r\n" + body + "const C = ADODB.adOpenStatic;\r\nend.\r\n"
        << head + "uses ADODB;\r\n" + body + "const C = ADODB.adOpenStatic;\r\nend.\r\n"
        << QByteArray("ADODB: it still names ADODB");
    // Text inside a brace comment counts as no use, so ADODB is dropped.
    QTest::newRow("a name in a comment keeps nothing")
        << head + "uses DB, ADODB;\r\n" + body + "{ TADOBlobStream }\r\nend.\r\n"
        << head + "uses DB;\r\n" + body + "{ TADOBlobStream }\r\nend.\r\n"
        << QByteArray();
    // With a conditional directive inside the clause, nothing is removed and a reason is given
    // instead.
    QTest::newRow("under a conditional directive")
        << head + "uses DB{$IFDEF X}, ADODB{$ENDIF};\r\n" + body + "end.\r\n"
        << head + "uses DB{$IFDEF X}, ADODB{$ENDIF};\r\n" + body + "end.\r\n"
        << QByteArray("ADODB: its uses clause holds a conditional directive there");
}

void TestRules::dropUnits() {
    QFETCH(QByteArray, unit);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, kept);

    engine::Rules rules;
    // Unit names differ in letter case from the source; "adodb" still matches ADODB.
    rules.dropUnits = {"adodb", "ADOInt"};
    rules.unmapped = {"TADOBlob*"};
    const engine::UnitDrop drop =
        engine::unitDropEdits(unit, engine::SourceKind::Unit, engine::TUpgradeMap(), rules);
    QCOMPARE(edited(unit, drop.edits), expected);
    QByteArray keptText;
    // Entries are joined with no separator between them, so each row expects at most one kept
    // unit.
    for (const engine::UnitDrop::Kept& k : drop.kept)
        keptText += k.unit + ": " + engine::englishText(k.reason);
    QCOMPARE(keptText, kept);
}

QTEST_GUILESS_MAIN(TestRules)
#include "test_rules.moc"
