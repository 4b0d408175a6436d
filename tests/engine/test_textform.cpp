// The text form reader: every shape of header and value Delphi writes read
// into the tree, what Delphi's reader refuses named with its line and column,
// and the check that reads new bytes back.

#include "common/fpcjudge.h"
#include "engine/changes/readback.h"
#include "engine/forms/formproperties.h"
#include "engine/forms/textform.h"

#include <QTest>

using engine::TextEdit;

// Reads text forms into flat object and property lists, refuses bad ones with a line and column,
// and checks that edited form and unit bytes read back as planned; checks that need Free Pascal
// run only when fpcjudge::available() says it can.
class TestTextForm : public QObject {
    Q_OBJECT
private slots:
    void reads_data();
    void reads();
    void refuses_data();
    void refuses();
    void header_data();
    void header();
    void readsWhatFreePascalWrites_data();
    void readsWhatFreePascalWrites();
    void formReadBack_data();
    void formReadBack();
    void unitReadBack_data();
    void unitReadBack();
    void unitReadBackFarFromTheEdit_data();
    void unitReadBackFarFromTheEdit();
};

namespace {

// The tree, an object a line: "depth kind name:class index" and its
// properties as "name=value" with the value's blanks left out.
QStringList describe(const QByteArray& bytes, const engine::TextForm& form) {
    QStringList out;
    // Indexed by the kind's value, so the names follow its order: 0 object, 1 inherited, 2 inline,
    // as the header shapes row shows.
    const char* kinds[] = {"object", "inherited", "inline"};
    for (const engine::TextFormObject& o : form.objects) {
        // The index span sits right after the class with no blank, giving lines such as "1
        // inherited q1:TADOQuery[3]"; an object written with its class alone shows an empty name.
        QString line = QStringLiteral("%1 %2 %3:%4%5")
                           .arg(o.depth)
                           .arg(QLatin1String(kinds[o.kind]))
                           .arg(QString::fromLatin1(engine::spanOf(bytes, o.nameFrom, o.nameTo)))
                           .arg(QString::fromLatin1(engine::spanOf(bytes, o.classFrom, o.classTo)))
                           .arg(QString::fromLatin1(engine::spanOf(bytes, o.indexFrom, o.indexTo)));
        // Properties lie in one flat list; each object owns propertyCount of them starting at
        // firstProperty, and a collection's items stay inside its one value.
        for (qsizetype k = 0; k < o.propertyCount; ++k) {
            const engine::TextFormProperty& p = form.properties[size_t(o.firstProperty + k)];
            // Blanks and line breaks are dropped from the value but not from the name, so a value
            // cut over lines compares as one while "Font . Name" keeps its blanks; blanks inside
            // quoted strings stay, as "Data Links" shows.
            line += u' ' +
                    QString::fromLatin1(
                        engine::spanOf(bytes, p.nameFrom, p.nameTo).toByteArray() + '=' +
                        engine::valueWithoutBlanks(engine::spanOf(bytes, p.valueFrom, p.valueTo)));
        }
        out.append(line);
    }
    return out;
}

// The header of an object, every field the header reading fills; "none"
// without one.
QString describeHeader(const engine::TextFormObject* o) {
    if (o == nullptr)
        return QStringLiteral("none");
    return QStringLiteral("kind %1 depth %2 from %3 headerTo %4 name %5-%6 class %7-%8 index "
                          "%9-%10 line %11 class at %12:%13")
        .arg(int(o->kind))
        .arg(o->depth)
        .arg(o->from)
        .arg(o->headerTo)
        .arg(o->nameFrom)
        .arg(o->nameTo)
        .arg(o->classFrom)
        .arg(o->classTo)
        .arg(o->indexFrom)
        .arg(o->indexTo)
        .arg(o->line)
        .arg(o->classLine)
        .arg(o->classColumn);
}

// The header reading against the whole reading's first object.
QString headerAgainstWhole(const QByteArray& bytes, const engine::TextForm& whole) {
    engine::TextFormObject header;
    // A refused form can still have objects in the whole reading, so the two are compared even
    // when reading fails; when neither finds an object both sides read "none".
    const bool found = engine::readTextFormHeader(bytes, &header);
    const QString alone = describeHeader(found ? &header : nullptr);
    const QString first = describeHeader(whole.objects.empty() ? nullptr : &whole.objects.front());
    // Empty when the two agree, so callers compare with an empty string and a failure shows both
    // descriptions.
    return alone == first ? QString() : alone + QStringLiteral(" against ") + first;
}

// Ends every line, the last one included, with CR LF.
QByteArray crlf(const QList<QByteArray>& lines) {
    QByteArray out;
    for (const QByteArray& l : lines)
        out += l + "\r\n";
    return out;
}

} // namespace

void TestTextForm::reads_data() {
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<QStringList>("tree");

    // Keywords in any case, blanks around the colon or none, a class on the line after its colon,
    // an index after a blank and a class written alone all read into the same header fields.
    QTest::newRow("header shapes")
        << crlf({"OBJECT Form1: TForm1", "\tInherited q1 :TADOQuery [3]", "\tEND",
                 "  inline Frame1:", "    TFrame1", "  end", "  object TPanel", "  end", "End"})
        << QStringList{"0 object Form1:TForm1", "1 inherited q1:TADOQuery[3]",
                       "1 inline Frame1:TFrame1", "1 object :TPanel"};
    // Each value reads as one property however many lines it takes: strings joined with +, lists,
    // binary data in braces, and collections whose items keep their own lines and end keywords
    // inside the value.
    QTest::newRow("every value shape")
        << crlf({"object F: TF",
                 "  I = -12",
                 "  H = $00FF00",
                 "  E = 1.5E+002",
                 "  C = 12.5c",
                 "  S = 'it''s'#13#10'x'#9786",
                 "  Long = ",
                 "    'C:\\Data Links\\'#28145#22323'_172.16' +",
                 "    '.0.8.udl'",
                 "  Id = clRed",
                 "  Ref = Form2.DataSource1",
                 "  N = Null",
                 "  Set = [akLeft, akTop]",
                 "  Empty = []",
                 "  L = (",
                 "    'a'",
                 "    1",
                 "    (2 3))",
                 "  B = {",
                 "    0A0B",
                 "    0C}",
                 "  Col = <",
                 "    item",
                 "      Value = Null",
                 "    end",
                 "    item",
                 "    end>",
                 "  Font . Name = 'Arial'",
                 "end"})
        << QStringList{"0 object F:TF I=-12 H=$00FF00 E=1.5E+002 C=12.5c S='it''s'#13#10'x'#9786 "
                       "Long='C:\\Data Links\\'#28145#22323'_172.16'+'.0.8.udl' Id=clRed "
                       "Ref=Form2.DataSource1 N=Null Set=[akLeft,akTop] Empty=[] L=('a'1(23)) "
                       "B={0A0B0C} Col=<itemValue=Nullenditemend> Font . Name='Arial'"};
    // Delphi writes an item's order number where its collection asks for it;
    // Free Pascal's reader does not know them.
    QTest::newRow("item order number")
        << QByteArray("object F: TF\n  Col = <\n    item [2]\n    end>\nend\n")
        << QStringList{"0 object F:TF Col=<item[2]end>"};
    // Delphi 2009 and later take letters beyond ASCII in names.
    QTest::newRow("names beyond ASCII")
        << QByteArray("object F: TF\n  object \xb2\xe9\xd1\xaf: TADOQuery\n  end\nend")
        << QStringList{QStringLiteral("0 object F:TF"),
                       QString::fromLatin1("1 object \xb2\xe9\xd1\xaf:TADOQuery")};
    // The mark is skipped and a bare CR ends a line.
    QTest::newRow("byte-order mark")
        << QByteArray("\xef\xbb\xbfobject F: TF\rend\r") << QStringList{"0 object F:TF"};
    // A file of blanks alone is readable and has no objects.
    QTest::newRow("empty file") << QByteArray(" \r\n") << QStringList{};
}

void TestTextForm::reads() {
    QFETCH(QByteArray, form);
    QFETCH(QStringList, tree);
    const engine::TextForm read = engine::readTextForm(form);
    QVERIFY2(read.readable(), read.problem.constData());
    QCOMPARE(describe(form, read), tree);
    QCOMPARE(headerAgainstWhole(form, read), QString());
    // Free Pascal's reader reads them too, but for names beyond ASCII and
    // what only Delphi writes (order numbers, a byte-order mark, an empty
    // file).
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    if (fpcjudge::available() && !tag.contains(QLatin1String("ASCII")) &&
        !tag.contains(QLatin1String("mark")) && !tag.contains(QLatin1String("empty")) &&
        !tag.contains(QLatin1String("order")))
        QCOMPARE(fpcjudge::judgeForm(form), QString());
}

void TestTextForm::refuses_data() {
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<QByteArray>("where"); // "line L, column C"

    // Lines and columns count from 1: in "  o bject" column 5 is the b after the blank.
    QTest::newRow("blank inside the keyword")
        << QByteArray("object F: TF\r\n  o bject q: TADOQuery\r\n  end\r\nend\r\n")
        << QByteArray("line 2, column 5");
    QTest::newRow("value lines left behind")
        << QByteArray("object F: TF\r\n  object q: TADOQuery\r\n    'x' +\r\n    'y'\r\n  "
                      "end\r\nend\r\n")
        << QByteArray("line 3, column 5");
    // The column is one past the line's last byte: in "  S = 'abc" the c is at 10, so 11 marks
    // where the closing quote was wanted.
    QTest::newRow("string not closed")
        << QByteArray("object F: TF\n  S = 'abc\n  'd'\nend\n") << QByteArray("line 2, column 11");
    QTest::newRow("property after a child")
        << QByteArray("object F: TF\n  object q: TQ\n  end\n  Left = 1\nend\n")
        << QByteArray("line 4, column 3");
    // Text that ends inside an object is reported at the start of the line after its last line
    // break.
    QTest::newRow("no end") << QByteArray("object F: TF\n  Left = 1\n")
                            << QByteArray("line 3, column 1");
    // Three hex digits cannot make whole bytes; column 11 is the closing brace.
    QTest::newRow("odd binary data")
        << QByteArray("object F: TF\n  B = {0A0}\nend\n") << QByteArray("line 2, column 11");
    QTest::newRow("text after the end")
        << QByteArray("object F: TF\nend\nx\n") << QByteArray("line 3, column 1");
    // Comments are not part of a form: the slash of "//" is at column 14 of "object F: TF //
    // main".
    QTest::newRow("comment") << QByteArray("object F: TF // main\nend\n")
                             << QByteArray("line 1, column 14");
}

void TestTextForm::refuses() {
    QFETCH(QByteArray, form);
    QFETCH(QByteArray, where);
    const engine::TextForm read = engine::readTextForm(form);
    QVERIFY(!read.readable());
    // The problem begins with the place and ": ", then its own words.
    QVERIFY2(read.problem.startsWith(where + ": "), read.problem.constData());
    QCOMPARE(headerAgainstWhole(form, read), QString());
    // Free Pascal, when it can run, must refuse the same bytes.
    if (fpcjudge::available())
        QVERIFY(!fpcjudge::judgeForm(form).isEmpty());
}

// The form's header read alone (what loading a form takes its class from)
// gives the form's object as the whole reading does, however the header is
// written and wherever the text stops being a form.
void TestTextForm::header_data() {
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<QByteArray>("formClass"); // empty: no object

    QTest::newRow("plain") << QByteArray("object Form1: TForm1\r\nend\r\n") << QByteArray("TForm1");
    QTest::newRow("class alone, the colon on the next line")
        << QByteArray("object Form1\r\n  : TForm1\r\nend\r\n") << QByteArray("TForm1");
    // With no colon a lone name is taken as the class, so Form1 is found even with no end.
    QTest::newRow("no colon, text cut") << QByteArray("object Form1\r\n") << QByteArray("Form1");
    QTest::newRow("class alone, then a property")
        << QByteArray("object TForm1\r\n  Left = 1\r\nend\r\n") << QByteArray("TForm1");
    QTest::newRow("index") << QByteArray("inherited F: TF [3]\nend\n") << QByteArray("TF");
    // An index with no closing bracket leaves no header, and the whole reading must give no first
    // object either.
    QTest::newRow("index not closed") << QByteArray("inherited F: TF [3\nend\n") << QByteArray();
    QTest::newRow("inline") << QByteArray("inline Frame1: TFrame1\nend\n") << QByteArray("TFrame1");
    QTest::newRow("byte-order mark")
        << QByteArray("\xef\xbb\xbfobject F: TF\rend\r") << QByteArray("TF");
    // The mark is only taken at the very first byte; after a blank it stops the header.
    QTest::newRow("byte-order mark after a blank")
        << QByteArray(" \xef\xbb\xbfobject F: TF\rend\r") << QByteArray();
    // The length is given because the constructor from a C string stops at its first NUL; the
    // class ends at that byte, giving TF.
    QTest::newRow("NUL byte inside the class")
        << QByteArray("object F: TF\0orm\nend\n", 21) << QByteArray("TF");
    QTest::newRow("class expected after the colon") << QByteArray("object F:\n") << QByteArray();
    // A fault further down does not stop the header from being found.
    QTest::newRow("a problem after the header")
        << QByteArray("object F: TF\n  object q: TQ\n  end\n  Left = 1\nend\n") << QByteArray("TF");
    QTest::newRow("empty file") << QByteArray(" \r\n") << QByteArray();
}

void TestTextForm::header() {
    QFETCH(QByteArray, form);
    QFETCH(QByteArray, formClass);
    engine::TextFormObject header;
    const bool found = engine::readTextFormHeader(form, &header);
    // An empty formClass means no object is expected.
    QCOMPARE(found, !formClass.isEmpty());
    if (found)
        QCOMPARE(engine::spanOf(form, header.classFrom, header.classTo).toByteArray(), formClass);
    QCOMPARE(headerAgainstWhole(form, engine::readTextForm(form)), QString());
}

// Text forms written by Free Pascal's ObjectBinaryToText, from the binary
// form its ObjectTextToBinary made: read into the same objects and
// properties as the text they came from, and a property removed from them
// by the rules leaves a form Free Pascal reads and that reads back as
// planned.
void TestTextForm::readsWhatFreePascalWrites_data() {
    QTest::addColumn<QByteArray>("form");
    QTest::newRow("data module") << crlf(
        {"object DataMod: TDataMod",
         "  object Conn: TADOConnection",
         "    ConnectionString = 'Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;"
         "Initial Catalog=Orders;Data Source=172.16.0.8'",
         "    Provider = 'C:\\Program Files\\Common Files\\System\\OLE DB\\Data Links\\'#28145"
         "#22323'_172.16.0.8.udl'",
         "    LoginPrompt = False",
         "  end",
         "  object qry: TADOQuery",
         "    Connection = Conn",
         "    Parameters = <",
         "      item",
         "        Name = 'id'",
         "        Attributes = [paNullable]",
         "        Value = Null",
         "      end>",
         "    SQL.Strings = (",
         "      'select * from orders'",
         "      'where id = :id')",
         "    Tag = -3",
         "    Ratio = 1.5",
         "    Blob = {0A0B0C0D0E0F}",
         "  end",
         "end"});
    QTest::newRow("inherited and inline")
        << crlf({"inherited Child: TChild", "  inherited q: TADOQuery", "    Provider = 'x'",
                 "  end", "  inline Frame1: TFrame1", "  end", "end"});
}

// Sends the form through Free Pascal to binary and back to text, then reads both texts; an empty
// result from either step fails with the reason it gave.
void TestTextForm::readsWhatFreePascalWrites() {
    QFETCH(QByteArray, form);
    if (!fpcjudge::available())
        QSKIP(fpcjudge::kMissing);
    QString reason;
    const QByteArray binary = fpcjudge::fpcTextToBinary(form, false, &reason);
    QVERIFY2(!binary.isEmpty(), qPrintable(reason));
    const QByteArray written = fpcjudge::fpcBinaryToText(binary, &reason);
    QVERIFY2(!written.isEmpty(), qPrintable(reason));
    const engine::TextForm original = engine::readTextForm(form);
    const engine::TextForm read = engine::readTextForm(written);
    QVERIFY2(read.readable(), read.problem.constData());
    // The same objects and property names; values may be written otherwise
    // (a long string cut into lines, a number in another notation).
    auto shape = [](const QByteArray& bytes, const engine::TextForm& f) {
        QStringList out;
        for (const engine::TextFormObject& o : f.objects) {
            QString line =
                QStringLiteral("%1 %2 %3:%4")
                    .arg(o.depth)
                    .arg(int(o.kind))
                    .arg(QString::fromLatin1(engine::spanOf(bytes, o.nameFrom, o.nameTo)))
                    .arg(QString::fromLatin1(engine::spanOf(bytes, o.classFrom, o.classTo)));
            for (qsizetype k = 0; k < o.propertyCount; ++k) {
                const engine::TextFormProperty& p = f.properties[size_t(o.firstProperty + k)];
                line += u' ' + QString::fromLatin1(engine::spanOf(bytes, p.nameFrom, p.nameTo));
            }
            out.append(line);
        }
        return out;
    };
    QCOMPARE(shape(written, read), shape(form, original));
    // Provider removed from the second object, which is an ADO component.
    engine::ClassRules rules;
    rules.remove = {"Provider"};
    // Index 1 counts from 0: Conn in the data module row and q in the inherited row, each with a
    // Provider.
    std::vector<TextEdit> edits = engine::propertyRuleEdits(written, read, 1, rules);
    // The rule must change some bytes, and its edits must form a usable set before they are
    // applied.
    QVERIFY(!edits.empty());
    QVERIFY(engine::normalizeEdits(edits));
    const QByteArray after = engine::applyEdits(written, edits);
    // The class is planned unchanged, taken from the written bytes, so only the rule's removal may
    // differ.
    const QByteArray className =
        engine::spanOf(written, read.objects[1].classFrom, read.objects[1].classTo).toByteArray();
    // An empty problem means the edited form reads back with the planned class and rules.
    const QByteArray problem = engine::formReadBackProblem(written, after, {{1, className, rules}});
    QVERIFY2(problem.isEmpty(), problem.constData());
    // Free Pascal must still read the form after the removal.
    QCOMPARE(fpcjudge::judgeForm(after), QString());
}

// Each row's bytes are compared with one fixed before whose q is a TADOQuery holding a Provider
// over three lines and Tag = 1.
void TestTextForm::formReadBack_data() {
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<bool>("planned");       // q's class and its rules planned
    QTest::addColumn<QByteArray>("problem"); // its beginning; empty when it reads back

    // The plan renames q's class and removes Provider, so q keeps one property, Tag = 1.
    QTest::newRow("as planned")
        << QByteArray("object F: TF\r\n  object q: TBexarinthQuery\r\n    Tag = 1\r\n  end\r\n"
                      "end\r\n")
        << true << QByteArray();
    // Only layout differs: tabs, no blanks around the colon or =, and both end keywords on one
    // line.
    QTest::newRow("blanks and line breaks aside")
        << QByteArray("object F: TF\n\tobject q:TBexarinthQuery\n Tag=1 end end") << true
        << QByteArray();
    // The plan covers only object 0, so q's new class is unplanned and reported.
    QTest::newRow("class changed unplanned")
        << QByteArray("object F: TF\r\n  object q: TBexarinthQuery\r\n    Tag = 1\r\n  end\r\n"
                      "end\r\n")
        << false << QByteArray("the object q reads back with the class TBexarinthQuery");
    // The planned count is the two properties before less the one the rule removes, 1; with Tag
    // gone too, 0 remain.
    QTest::newRow("property removed that no rule removes")
        << QByteArray("object F: TF\r\n  object q: TBexarinthQuery\r\n  end\r\nend\r\n") << true
        << QByteArray("the object q reads back with 0 properties where 1 were planned");
    // A value line left without its property makes the bytes unreadable, and the reading's own
    // place follows the words.
    QTest::newRow("value lines left behind")
        << QByteArray("object F: TF\r\n  object q: TBexarinthQuery\r\n    'x'\r\n  end\r\nend\r\n")
        << true << QByteArray("the new bytes do not read as a form: line 3, column 5");
    QTest::newRow("value changed")
        << QByteArray("object F: TF\r\n  object q: TBexarinthQuery\r\n    Tag = 2\r\n  end\r\n"
                      "end\r\n")
        << true << QByteArray("the property Tag of the object q does not read back as planned");
}

void TestTextForm::formReadBack() {
    QFETCH(QByteArray, after);
    QFETCH(bool, planned);
    QFETCH(QByteArray, problem);
    const QByteArray before = "object F: TF\r\n  object q: TADOQuery\r\n    Provider = \r\n"
                              "      'a' +\r\n      'b'\r\n    Tag = 1\r\n  end\r\nend\r\n";
    engine::ClassRules rules;
    rules.remove = {"Provider"};
    std::vector<engine::PlannedObject> plan;
    // Planned rows plan q at index 1 with the new class and rule; the other plans only the form at
    // 0 with no rules.
    if (planned)
        plan.push_back({1, "TBexarinthQuery", rules});
    else
        plan.push_back({0, "TF", engine::ClassRules()});
    const QByteArray found = engine::formReadBackProblem(before, after, plan);
    QVERIFY2(found.startsWith(problem), found.constData());
    // Any text starts with an empty prefix, so this makes rows with no problem find none and the
    // others find one.
    QCOMPARE(found.isEmpty(), problem.isEmpty());
}

void TestTextForm::unitReadBack_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QList<TextEdit>>("edits");
    QTest::addColumn<bool>("readsBack");

    // Offsets in the rows count bytes of this text: the uses clause's semicolon is at 37 and
    // TADOQuery spans 53 to 61.
    const QByteArray uses =
        "unit U;\r\ninterface\r\nuses Forms, ADODB;\r\n{ a } var Q: TADOQuery;\r\n";
    QTest::newRow("unit added") << uses << QList<TextEdit>{{37, 0, ", BexarinthUnit"}} << true;
    QTest::newRow("class renamed") << uses << QList<TextEdit>{{53, 9, "TBexarinthQuery"}} << true;
    // An insertion that joins the name before it.
    QTest::newRow("joins a name") << uses << QList<TextEdit>{{37, 0, "BexarinthUnit"}} << false;
    // An edit that starts inside a name is read with the whole name.
    QTest::newRow("inside a name") << uses << QList<TextEdit>{{34, 3, "OInt, ADODB"}} << true;
    // An edit that opens a comment swallows what follows.
    QTest::newRow("opens a comment") << uses << QList<TextEdit>{{37, 0, " {"}} << false;
}

void TestTextForm::unitReadBack() {
    QFETCH(QByteArray, before);
    QFETCH(QList<TextEdit>, edits);
    QFETCH(bool, readsBack);
    // The edits are applied as given, without normalizeEdits, since each row holds one.
    const std::vector<TextEdit> list(edits.begin(), edits.end());
    const QByteArray after = engine::applyEdits(before, list);
    const QByteArray problem =
        engine::unitReadBackProblem(before, list, after, engine::ByteReading::SingleByte);
    QVERIFY2(problem.isEmpty() == readsBack, problem.constData());
}

// A unit read only a little past its last edit: what lies further is still
// checked, as bytes that must be the same but for their line breaks.
void TestTextForm::unitReadBackFarFromTheEdit_data() {
    QTest::addColumn<QByteArray>("after"); // with %1 for the edited uses clause
    QTest::addColumn<bool>("readsBack");

    QByteArray body;
    // Two hundred lines, each with a { c } comment, put most of the unit well past the edit.
    for (int i = 0; i < 200; ++i)
        body += "  X" + QByteArray::number(i) + " := " + QByteArray::number(i) + "; { c }\n";
    QTest::newRow("as planned") << "%1" + body << true;
    // The row ends with end. and CR LF itself, so the test adds no end. to it.
    QTest::newRow("line breaks written as CR LF")
        << "%1" + QByteArray(body).replace("\n", "\r\n") + "end.\r\n"
        << true;
    QTest::newRow("a byte changed far after the edit")
        << "%1" + QByteArray(body).replace("X150 :=", "X150 =:") << false;
    // Holds no %1, so the edited clause is not put in; its { opens a comment that runs to the
    // first { c } of the body.
    QTest::newRow("a comment opened by the edit")
        << QByteArray("unit U;\ninterface\nuses Forms, ADODB, BexarinthUnit {;\n") + body << false;
}

void TestTextForm::unitReadBackFarFromTheEdit() {
    QFETCH(QByteArray, after);
    QFETCH(bool, readsBack);
    // Must be built as in the data rows, which hold the same two hundred lines.
    QByteArray body;
    for (int i = 0; i < 200; ++i)
        body += "  X" + QByteArray::number(i) + " := " + QByteArray::number(i) + "; { c }\n";
    const QByteArray head = "unit U;\ninterface\nuses Forms, ADODB;\n";
    const QByteArray before = head + body + "end.";
    // Searching from byte 20 passes the semicolon of "unit U;" at 6 and finds the uses clause's at
    // 35; the insertion goes before it.
    const std::vector<TextEdit> edits{{head.indexOf(';', 20), 0, ", BexarinthUnit"}};
    const QByteArray edited = "unit U;\ninterface\nuses Forms, ADODB, BexarinthUnit;\n";
    after.replace("%1", edited);
    // Rows not already ending in end. and CR LF get the same end. the before ends with.
    if (!after.endsWith("end.\r\n"))
        after += "end.";
    const QByteArray problem =
        engine::unitReadBackProblem(before, edits, after, engine::ByteReading::SingleByte);
    QVERIFY2(problem.isEmpty() == readsBack, problem.constData());
}

// Runs without any application object.
QTEST_APPLESS_MAIN(TestTextForm)
#include "test_textform.moc"
