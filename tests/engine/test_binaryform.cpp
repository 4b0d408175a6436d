// Binary form files: read, their components found and upgraded in the
// stream as in a text form, the resource header's size kept right, streams
// that are not understood left alone, and property rules applied.

#include "binaryforms.h"
#include "enginetest.h"

#include "engine/binaryform.h"
#include "engine/references.h"
#include "engine/textform.h"

using namespace binform;
using engine::TFormObj;

class TestBinaryForm : public QObject {
    Q_OBJECT
private slots:
    void upgradedTwinsDescribeTheSameComponents_data();
    void upgradedTwinsDescribeTheSameComponents();
    void signature_data();
    void signature();
    void notUnderstood_data();
    void notUnderstood();
    void propertyRules_data();
    void propertyRules();
};

namespace {

// A form as a text form file and as its binary twin, with the classes given.
const QByteArray kTextForm = crlf({"object Form1: TForm1",
                                   "  Left = 10",
                                   "  Caption = 'Orders'",
                                   "  object ADOConnection1: TADOConnection",
                                   "    ConnectionString = 'Provider=SQLOLEDB.1'",
                                   "    LoginPrompt = False",
                                   "  end",
                                   "  object Panel1: TPanel",
                                   "    Align = alTop",
                                   "    object qryOrders: TADOQuery",
                                   "      Connection = ADOConnection1",
                                   "      SQL.Strings = (",
                                   "        'select *'",
                                   "        'from orders')",
                                   "      Parameters = <",
                                   "        item",
                                   "          Name = 'id'",
                                   "          DataType = ftInteger",
                                   "        end>",
                                   "      Left = 16",
                                   "    end",
                                   "  end",
                                   "  inherited tblOld: TADOTable [2]",
                                   "  end",
                                   "  object tblCustomers: TAdoTable [3]",
                                   "    Data = {",
                                   "      0102}",
                                   "    Anchors = [akLeft, akTop]",
                                   "    Tag = 100000",
                                   "  end",
                                   "  inline Frame1: TFrame1",
                                   "  end",
                                   "end"});

QByteArray binaryTwin(QByteArrayView connection, QByteArrayView query, QByteArrayView table) {
    const QByteArray queryObject = object(
        query, "qryOrders",
        prop("Connection", ident("ADOConnection1")) +
            prop("SQL.Strings", list({string("select *"), string("from orders")})) +
            prop("Parameters",
                 collection({prop("Name", string("id")) + prop("DataType", ident("ftInteger"))})) +
            prop("Left", integer(16)));
    const QByteArray children =
        object(connection, "ADOConnection1",
               prop("ConnectionString", string("Provider=SQLOLEDB.1")) +
                   prop("LoginPrompt", boolean(false))) +
        object("TPanel", "Panel1", prop("Align", ident("alTop")), queryObject) +
        object("TADOTable", "tblOld", QByteArray(), QByteArray(), Inherited | ChildPos, 2) +
        object(table, "tblCustomers",
               prop("Data", binary(QByteArray("\x01\x02"))) +
                   prop("Anchors", set({"akLeft", "akTop"})) + prop("Tag", integer(100000)),
               QByteArray(), ChildPos, 3) +
        object("TFrame1", "Frame1", QByteArray(), QByteArray(), Inline);
    return stream(object("TForm1", "Form1",
                         prop("Left", integer(10)) + prop("Caption", string("Orders")), children));
}

// The objects a form describes, one "depth kind name: class" each.
QStringList objectsOfText(const QByteArray& bytes) {
    QStringList out;
    const engine::TextForm form = engine::readTextForm(bytes);
    for (const engine::TextFormObject& o : form.objects) {
        const char* kinds[] = {"object", "inherited", "inline"};
        out.append(QStringLiteral("%1 %2 %3: %4")
                       .arg(o.depth)
                       .arg(QLatin1String(kinds[o.kind]),
                            QString::fromLatin1(engine::spanOf(bytes, o.nameFrom, o.nameTo)),
                            QString::fromLatin1(engine::spanOf(bytes, o.classFrom, o.classTo))));
    }
    return out;
}

QStringList objectsOfBinary(const engine::BinaryForm& form) {
    QStringList out;
    for (const engine::BinaryObject& o : form.objects) {
        const char* kind = (o.flags & engine::BinaryObject::Inherited) ? "inherited"
                           : (o.flags & engine::BinaryObject::Inline)  ? "inline"
                                                                       : "object";
        out.append(QStringLiteral("%1 %2 %3: %4")
                       .arg(o.depth)
                       .arg(QLatin1String(kind), QString::fromLatin1(o.name),
                            QString::fromLatin1(o.className)));
    }
    return out;
}

// The form file's bytes once every component of it is upgraded.
QByteArray upgradeAll(TFormObj& form) {
    engine::ChangeSet changes;
    for (const auto& pair : form.Components)
        engine::UpgradeComponent(pair.second.get(), changes);
    changes.finish();
    return engine::newBytes(changes.files().at(size_t(changes.indexOf(form.FormFile))));
}

std::unique_ptr<TFormObj> formOf(const QString& file, const QByteArray& bytes) {
    auto form = std::make_unique<TFormObj>();
    form->FormFile = file;
    form->FormStamp.bytes = bytes;
    form->SetFormBytes(bytes);
    form->FindComponents(engine::TUpgradeMap());
    return form;
}

QStringList componentsOf(const TFormObj& form) {
    QStringList out;
    for (const auto& [name, c] : form.Components)
        out.append(QString::fromLatin1(name + ':' + c->ComponentClass + '>' + c->TargetClass));
    return out;
}

} // namespace

void TestBinaryForm::upgradedTwinsDescribeTheSameComponents_data() {
    QTest::addColumn<bool>("header");
    QTest::newRow("stream") << false;
    QTest::newRow("resource header") << true;
}

void TestBinaryForm::upgradedTwinsDescribeTheSameComponents() {
    QFETCH(bool, header);
    auto wrap = [header](const QByteArray& s) { return header ? withHeader(s, "TFORM1") : s; };
    const auto text = formOf(QStringLiteral("Text.dfm"), kTextForm);
    const auto binary = formOf(QStringLiteral("Binary.dfm"),
                               wrap(binaryTwin("TADOConnection", "TADOQuery", "TAdoTable")));
    QVERIFY(binary->Binary && binary->Binary->readable());
    QCOMPARE(componentsOf(*binary), componentsOf(*text));
    QCOMPARE(componentsOf(*binary).size(), 3);
    QCOMPARE(objectsOfBinary(*binary->Binary), objectsOfText(kTextForm));

    const QByteArray upgradedText = upgradeAll(*text);
    const QByteArray upgradedBinary = upgradeAll(*binary);
    QCOMPARE(objectsOfBinary(engine::readBinaryForm(upgradedBinary)), objectsOfText(upgradedText));
    // Only the classes changed, the header's size with them: the stream
    // grew by the classes' lengths, which the header now gives.
    QCOMPARE(upgradedBinary,
             wrap(binaryTwin("TBexarinthConnection", "TBexarinthQuery", "TBexarinthTable")));
}

void TestBinaryForm::signature_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("binary");
    QTest::newRow("stream") << QByteArray("TPF0\x06TForm1") << true;
    QTest::newRow("resource header") << QByteArray("\xFF\x0A\x00TFORM1", 9) << true;
    // Text that merely begins with the header's first two bytes, its 0 byte
    // missing, is a text form.
    QTest::newRow("two bytes of the header")
        << QByteArray("\xFF\x0Aobject Form1: TForm1\r\nend\r\n") << false;
    QTest::newRow("text") << QByteArray("object Form1: TForm1\r\n") << false;
}

void TestBinaryForm::signature() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, binary);
    QCOMPARE(engine::isBinaryFormFile(bytes), binary);
}

void TestBinaryForm::notUnderstood_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("problem");
    const QByteArray good = binaryTwin("TADOConnection", "TADOQuery", "TADOTable");
    // Every stream cut short is not understood.
    for (qsizetype n = 4; n < good.size(); ++n)
        QTest::addRow("cut after %lld bytes", qlonglong(n)) << good.left(n) << QByteArray();
    const QByteArray query = object("TADOQuery", "q", prop("Tag", integer(1)));
    QTest::newRow("unknown value type")
        << stream(object("TForm1", "F", prop("Odd", QByteArray("\x16\x01", 2)), query))
        << QByteArray("unknown value type 22 at byte 17");
    QTest::newRow("no value for a property")
        << stream(object("TForm1", "F", prop("Odd", QByteArray(1, '\0')), query))
        << QByteArray("unknown value type 0 at byte 17");
    QTest::newRow("unknown object flags")
        << stream(object("TForm1", "F", QByteArray(), '\xF8' + query))
        << QByteArray("unknown object flags 0xf8 at byte 14");
    QTest::newRow("creation-order index no integer")
        << stream(object("TForm1", "F", QByteArray(), "\xF2\x06" + query))
        << QByteArray("the creation-order index is no integer at byte 15");
    QTest::newRow("collection item no list")
        << stream(object("TForm1", "F", prop("C", QByteArray("\x0e\x06\x00\x00", 4)), query))
        << QByteArray("a collection item that is no list at byte 16");
    QTest::newRow("bytes after the end")
        << stream(object("TForm1", "F", QByteArray(), query)) + '\0'
        << QByteArray("1 byte(s) after the form's end at byte 35");
    QTest::newRow("header gives another size")
        << withHeader(stream(object("TForm1", "F", QByteArray(), query)), "TFORM1") + "xx"
        << QByteArray("the resource header gives the stream 35 bytes, the file holds 37");
    QTest::newRow("header's name not ended")
        << QByteArray("\xFF\x0A\x00TFORM1", 9)
        << QByteArray("the stream ends inside the resource header at byte 9");
    QTest::newRow("no signature after the header")
        << withHeader(QByteArray("TPF1") + query, "T") << QByteArray();
}

void TestBinaryForm::notUnderstood() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, problem);
    QVERIFY(engine::isBinaryFormFile(bytes));
    const auto form = formOf(QStringLiteral("F.dfm"), bytes);
    QVERIFY(!form->Binary->readable());
    if (!problem.isEmpty())
        QCOMPARE(form->Binary->problem, problem);
    // Not upgradable: no component, so the upgrade never writes it, and no
    // property rule makes an edit.
    QVERIFY(form->Components.empty());
    engine::Rules rules;
    rules.classes.push_back({"TADOQuery", {"Tag"}, {}});
    QVERIFY(engine::binaryPropertyEdits(*form->Binary, rules).empty());
    QVERIFY(engine::findFormReferences(bytes, engine::TUpgradeMap()).empty());
}

void TestBinaryForm::propertyRules_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("removed");
    QTest::addColumn<QByteArray>("renamed");
    // The property P (named "Parameters", a rule names it "parameters") in
    // a query between two others, a value of each type that forms hold.
    const QList<std::pair<const char*, QByteArray>> values{
        {"int", integer(-300)},
        {"string", string("select 1")},
        {"ident", ident("ctStatic")},
        {"list", list({string("a"), integer(7), list({ident("x")})})},
        {"collection",
         collection({prop("Name", string("id")) + prop("Value", integer(1)), QByteArray()})},
        {"binary", binary(QByteArray("\x00\x01\x02\x00", 4))},
        {"set", set({"akLeft", "akTop"})},
        {"empty set", set({})},
    };
    const QByteArray before = prop("Left", integer(8));
    const QByteArray after = prop("Top", integer(16));
    const QByteArray child = object("TField", "qryId", prop("Parameters", string("kept")));
    auto form = [&](const QByteArray& queryProps) {
        // The same property on an object of another class stays.
        const QByteArray other = object("TDataSource", "ds", prop("Parameters", integer(1)));
        return stream(object("TForm1", "Form1", QByteArray(),
                             object("TADOQuery", "qry", queryProps, child) + other));
    };
    for (const auto& [name, value] : values) {
        QTest::addRow("%s", name) << form(before + prop("Parameters", value) + after)
                                  << form(before + after)
                                  << form(before + prop("Params", value) + after);
    }
    // First and last of the object's properties: the last one ends just
    // before the 0 byte that ends the list, with the nested object after.
    const QByteArray items = collection({prop("Name", string("id"))});
    QTest::newRow("first") << form(prop("Parameters", items) + after) << form(after)
                           << form(prop("Params", items) + after);
    QTest::newRow("last, nested object after")
        << form(before + prop("Parameters", items)) << form(before)
        << form(before + prop("Params", items));
    QTest::newRow("only") << form(prop("Parameters", items)) << form(QByteArray())
                          << form(prop("Params", items));
}

void TestBinaryForm::propertyRules() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, removed);
    QFETCH(QByteArray, renamed);
    const QByteArray file = withHeader(before, "TFORM1");
    const engine::BinaryForm form = engine::readBinaryForm(file);
    QVERIFY2(form.readable(), form.problem.constData());
    auto apply = [&](const engine::ClassRules& rule) {
        engine::Rules rules;
        rules.classes.push_back(rule);
        engine::FileChange change;
        change.base = file;
        change.binaryForm = true;
        change.edits = engine::binaryPropertyEdits(form, rules);
        if (!engine::normalizeEdits(change.edits))
            qFatal("overlapping edits");
        return engine::newBytes(change);
    };
    // Names of classes and properties, letter case aside.
    QCOMPARE(apply({"tadoquery", {"parameters"}, {}}), withHeader(removed, "TFORM1"));
    QCOMPARE(apply({"TADOQuery", {}, {{"PARAMETERS", "Params"}}}), withHeader(renamed, "TFORM1"));
    QVERIFY(engine::readBinaryForm(apply({"TADOQuery", {"Parameters"}, {}})).readable());
    // A rule for another class, or another property, changes nothing.
    QCOMPARE(apply({"TADOTable", {"Parameters"}, {{"Parameters", "Params"}}}), file);
    QCOMPARE(apply({"TADOQuery", {"Param"}, {{"Parameter", "Params"}}}), file);
}

QTEST_GUILESS_MAIN(TestBinaryForm)
#include "test_binaryform.moc"
