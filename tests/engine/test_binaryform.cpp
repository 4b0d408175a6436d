// Binary form files: read, their components found and upgraded in the
// stream as in a text form, the resource header's size kept right, streams
// that are not understood left alone, and property rules applied.

#include "binaryforms.h"
#include "enginetest.h"
#include "fpcjudge.h"

#include "engine/forms/binaryform.h"
#include "engine/forms/formreferences.h"
#include "engine/forms/textform.h"
#include "engine/pascal/references.h"

using namespace binform;
using engine::TFormObj;

class TestBinaryForm : public QObject {
    Q_OBJECT
private slots:
    void upgradedTwinsDescribeTheSameComponents_data();
    void upgradedTwinsDescribeTheSameComponents();
    void everyValueTypeAndFlag_data();
    void everyValueTypeAndFlag();
    void freePascalReadsWhatTheUpgradeWrites_data();
    void freePascalReadsWhatTheUpgradeWrites();
    void signature_data();
    void signature();
    void notUnderstood_data();
    void notUnderstood();
    void freePascalOnWhatIsNotUnderstood_data();
    void freePascalOnWhatIsNotUnderstood();
    void propertyRules_data();
    void propertyRules();
    void freePascalReadsThePropertyRules_data();
    void freePascalReadsThePropertyRules();
    void referenceEditsRewriteTheObjectsFound_data();
    void referenceEditsRewriteTheObjectsFound();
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

// The streams of notUnderstood that Free Pascal's reader reads: it ignores
// an object's flag bits it does not know and takes the byte where a
// collection item's list begins without looking at it.
const QList<QByteArray> kFreePascalReads{"unknown object flags", "collection item no list"};

// 1.5 as an 80-bit extended float, as Delphi and Free Pascal write it.
const QByteArray kExtendedOneAndAHalf("\0\0\0\0\0\0\0\xC0\xFF\x3F", 10);

// A property of each value type Delphi writes, vaNull to vaDouble.
QByteArray everyValueType() {
    return prop("Null", null()) + prop("List", list({integer(1), string("a"), list({})})) +
           prop("Int8", integer(-5)) + prop("Int16", integer(-300)) +
           prop("Int32", integer(100000)) + prop("Extended", extended(kExtendedOneAndAHalf)) +
           prop("String", string("s")) + prop("Ident", ident("alTop")) +
           prop("False", boolean(false)) + prop("True", boolean(true)) +
           prop("Binary", binary(QByteArray("\0\1", 2))) + prop("Set", set({"akLeft"})) +
           prop("LString", lstring(QByteArray(300, 'x'))) + prop("Nil", nil()) +
           prop("Collection", collection({prop("Value", null()), QByteArray()})) +
           prop("Single", single(0x3FC00000)) + prop("Currency", currency(15000)) +
           prop("Date", date(0x40E5000000000000)) +
           prop("WString", wstring(QByteArray("a\0\xe9\0", 4))) +
           prop("Int64", int64(qint64(1) << 40)) + prop("UTF8", utf8string("caf\xc3\xa9")) +
           prop("Double", dbl(0x3FF8000000000000));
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
    QTest::addColumn<bool>("byFreePascal"); // the binary twin made by fpc, else by binaryforms.h
    QTest::newRow("stream") << false << false;
    QTest::newRow("resource header") << true << false;
    QTest::newRow("stream, by Free Pascal") << false << true;
    QTest::newRow("resource header, by Free Pascal") << true << true;
}

void TestBinaryForm::upgradedTwinsDescribeTheSameComponents() {
    QFETCH(bool, header);
    QFETCH(bool, byFreePascal);
    auto wrap = [header](const QByteArray& s) { return header ? withHeader(s, "TFORM1") : s; };
    QByteArray twin = wrap(binaryTwin("TADOConnection", "TADOQuery", "TAdoTable"));
    if (byFreePascal) {
        if (!fpcjudge::available())
            QSKIP(fpcjudge::kMissing);
        // Free Pascal's ObjectTextToBinary (ObjectTextToResource) makes the
        // twin of the text form: byte for byte what the tests' encoder makes.
        QString reason;
        const QByteArray made = fpcjudge::fpcTextToBinary(kTextForm, header, &reason);
        QVERIFY2(!made.isEmpty(), qPrintable(reason));
        QCOMPARE(made, twin);
        twin = made;
    }
    const auto text = formOf(QStringLiteral("Text.dfm"), kTextForm);
    const auto binary = formOf(QStringLiteral("Binary.dfm"), twin);
    QVERIFY(binary->Binary && binary->Binary->readable());
    QCOMPARE(componentsOf(*binary), componentsOf(*text));
    QCOMPARE(componentsOf(*binary).size(), 3);
    QCOMPARE(objectsOfBinary(*binary->Binary), objectsOfText(kTextForm));

    const QByteArray upgradedText = upgradeAll(*text);
    const QByteArray upgradedBinary = upgradeAll(*binary);
    QCOMPARE(objectsOfBinary(engine::readBinaryForm(upgradedBinary)), objectsOfText(upgradedText));
    if (byFreePascal) {
        // Free Pascal reads both upgraded twins whole.
        QCOMPARE(fpcjudge::judgeForm(upgradedText), QString());
        QCOMPARE(fpcjudge::judgeForm(upgradedBinary), QString());
    }
    // Only the classes changed, the header's size with them: the stream
    // grew by the classes' lengths, which the header now gives.
    QCOMPARE(upgradedBinary,
             wrap(binaryTwin("TBexarinthConnection", "TBexarinthQuery", "TBexarinthTable")));
}

void TestBinaryForm::everyValueTypeAndFlag_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("upgraded");
    QTest::addColumn<int>("components");
    auto form = [](QByteArrayView query, const QByteArray& props, uchar flags, qint32 childPos) {
        return stream(object("TForm1", "Form1", everyValueType(),
                             object(query, "qry", props, QByteArray(), flags, childPos)));
    };
    QTest::newRow("every value type") << form("TADOQuery", everyValueType(), 0, 0)
                                      << form("TBexarinthQuery", everyValueType(), 0, 0) << 1;
    // Every flag of an object's header, its creation-order index in each
    // integer type: only an object neither inherited nor inline is a
    // component of the form.
    for (uchar flags = 0; flags < 8; ++flags) {
        const QList<qint32> positions =
            (flags & ChildPos) ? QList<qint32>{3, -300, 100000} : QList<qint32>{0};
        const bool plain = (flags & (Inherited | Inline)) == 0;
        for (const qint32 at : positions) {
            const QByteArray props = prop("Tag", integer(1)) + prop("Value", null());
            QTest::addRow("flags %d, index %d", flags, at)
                << form("TADOQuery", props, flags, at)
                << form(plain ? "TBexarinthQuery" : "TADOQuery", props, flags, at) << int(plain);
        }
    }
    QTest::newRow("ADO parameters holding Null")
        << nullParameters("TADOConnection", "TADOStoredProc", "TADOQuery")
        << nullParameters("TBexarinthConnection", "TBexarinthStoredProc", "TBexarinthQuery") << 3;
}

void TestBinaryForm::everyValueTypeAndFlag() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, upgraded);
    QFETCH(int, components);
    const auto form = formOf(QStringLiteral("F.dfm"), bytes);
    QVERIFY2(form->Binary && form->Binary->readable(), form->Binary->problem.constData());
    QCOMPARE(int(form->Components.size()), components);
    if (components > 0)
        QCOMPARE(upgradeAll(*form), upgraded);
    else
        QCOMPARE(upgraded, bytes); // nothing to upgrade, nothing written
    // Every property of every object taken out: the stream still reads, with
    // the same objects.
    engine::Rules rules;
    for (const engine::BinaryObject& o : form->Binary->objects) {
        engine::ClassRules own{o.className, {}, {}};
        for (const engine::BinaryProperty& p : o.properties)
            own.remove.append(p.name);
        rules.classes.push_back(own);
    }
    engine::FileChange change;
    change.base = bytes;
    change.binaryForm = true;
    change.edits = engine::binaryPropertyEdits(*form->Binary, rules);
    QVERIFY(!change.edits.empty());
    QVERIFY(engine::normalizeEdits(change.edits));
    const engine::BinaryForm bare = engine::readBinaryForm(engine::newBytes(change));
    QVERIFY2(bare.readable(), bare.problem.constData());
    QCOMPARE(objectsOfBinary(bare), objectsOfBinary(*form->Binary));
    for (const engine::BinaryObject& o : bare.objects)
        QVERIFY(o.properties.empty());
}

void TestBinaryForm::freePascalReadsWhatTheUpgradeWrites_data() {
    everyValueTypeAndFlag_data();
}

void TestBinaryForm::freePascalReadsWhatTheUpgradeWrites() {
    // Free Pascal's reader, with the value types it lacks read as Delphi
    // writes them, reads each form whole before and after the upgrade.
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, upgraded);
    if (!fpcjudge::available())
        QSKIP(fpcjudge::kMissing);
    QCOMPARE(fpcjudge::judgeForm(bytes), QString());
    QCOMPARE(fpcjudge::judgeForm(upgraded), QString());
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
    // A 0 after a property's name is its value, Null: the 0 that was to end
    // the property list is taken for it, and the stream ends one 0 short.
    QTest::newRow("no value for a property") << stream(object("TForm1", "F", str("Odd")))
                                             << QByteArray("the stream ends inside an "
                                                           "object's children at byte 19");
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

void TestBinaryForm::freePascalOnWhatIsNotUnderstood_data() {
    notUnderstood_data();
}

void TestBinaryForm::freePascalOnWhatIsNotUnderstood() {
    // Free Pascal's reader refuses what ours does not understand, save where
    // it is known to be more lenient.
    QFETCH(QByteArray, bytes);
    if (!fpcjudge::available())
        QSKIP(fpcjudge::kMissing);
    const QString reason = fpcjudge::judgeForm(bytes);
    const QByteArray tag = QTest::currentDataTag();
    if (kFreePascalReads.contains(tag))
        QVERIFY2(reason.isEmpty(), qPrintable(reason));
    else
        QVERIFY2(!reason.isEmpty(), "Free Pascal reads what is not understood here");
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
        {"null", null()},
        {"nil", nil()},
        {"false", boolean(false)},
        {"true", boolean(true)},
        {"int8", integer(-5)},
        {"int32", integer(100000)},
        {"int64", int64(qint64(1) << 40)},
        {"extended", extended(kExtendedOneAndAHalf)},
        {"single", single(0x3FC00000)},
        {"currency", currency(15000)},
        {"date", date(0x40E5000000000000)},
        {"double", dbl(0x3FF8000000000000)},
        {"long string", lstring(QByteArray(300, 'x'))},
        {"wide string", wstring(QByteArray("a\0\xe9\0", 4))},
        {"utf-8 string", utf8string("caf\xc3\xa9")},
        {"collection, order numbers",
         orderedCollection({{0, prop("Value", null())}, {300, prop("Value", integer(2))}})},
        {"list ended where a null would stand", list({integer(1), nil()})},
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

void TestBinaryForm::freePascalReadsThePropertyRules_data() {
    propertyRules_data();
}

void TestBinaryForm::freePascalReadsThePropertyRules() {
    // The forms before and after the rules (byte for byte what the edits
    // make, as propertyRules shows), read by Free Pascal.
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, removed);
    QFETCH(QByteArray, renamed);
    if (!fpcjudge::available())
        QSKIP(fpcjudge::kMissing);
    for (const QByteArray& form : {before, removed, renamed})
        QCOMPARE(fpcjudge::judgeForm(withHeader(form, "TFORM1")), QString());
}

namespace {

// The objects of a form file, text or binary, one "kind name: class
// (property names)" each.
QStringList objectsWithProperties(const QByteArray& bytes) {
    QStringList out;
    if (engine::isBinaryFormFile(bytes)) {
        const engine::BinaryForm form = engine::readBinaryForm(bytes);
        const QStringList kinds = objectsOfBinary(form);
        for (size_t i = 0; i < form.objects.size(); ++i) {
            QStringList names;
            for (const engine::BinaryProperty& p : form.objects[i].properties)
                names.append(QString::fromLatin1(p.name));
            out.append(kinds[qsizetype(i)] + " (" + names.join(", ") + ")");
        }
        return out;
    }
    const engine::TextForm form = engine::readTextForm(bytes);
    const QStringList kinds = objectsOfText(bytes);
    for (size_t i = 0; i < form.objects.size(); ++i) {
        const engine::TextFormObject& o = form.objects[i];
        QStringList names;
        for (qsizetype k = o.firstProperty; k < o.firstProperty + o.propertyCount; ++k) {
            const engine::TextFormProperty& p = form.properties[size_t(k)];
            names.append(QString::fromLatin1(engine::spanOf(bytes, p.nameFrom, p.nameTo)));
        }
        out.append(kinds[qsizetype(i)] + " (" + names.join(", ") + ")");
    }
    return out;
}

} // namespace

void TestBinaryForm::referenceEditsRewriteTheObjectsFound_data() {
    QTest::addColumn<QByteArray>("bytes");
    // A component of the form, an inherited object and one inside an inline
    // frame, all of ADO classes with a property Tag.
    QTest::newRow("text") << crlf({"object Form1: TForm1", "  object qry: TADOQuery", "    Tag = 1",
                                   "  end", "  inherited tblOld: TADOTable", "    Tag = 2",
                                   "    Left = 3", "  end", "  inline Frame1: TFrame1",
                                   "    inherited qryIn: TADOQuery", "      Tag = 4", "    end",
                                   "  end", "end"});
    const QByteArray frame =
        object("TADOQuery", "qryIn", prop("Tag", integer(4)), QByteArray(), Inherited);
    QTest::newRow("binary") << stream(
        object("TForm1", "Form1", QByteArray(),
               object("TADOQuery", "qry", prop("Tag", integer(1))) +
                   object("TADOTable", "tblOld", prop("Tag", integer(2)) + prop("Left", integer(3)),
                          QByteArray(), Inherited) +
                   object("TFrame1", "Frame1", QByteArray(), frame, Inline)));
}

void TestBinaryForm::referenceEditsRewriteTheObjectsFound() {
    // `upgrade -a` rewrites the inherited and inline objects the reference
    // search found, each with its class's property rules, and leaves the
    // form's components (the component upgrade's) and their properties alone.
    QFETCH(QByteArray, bytes);
    const engine::TUpgradeMap map;
    engine::Rules rules;
    rules.classes.push_back({"TADOTable", {"Tag"}, {}});
    rules.classes.push_back({"TADOQuery", {}, {{"Tag", "HelpContext"}}});
    const std::vector<engine::Reference> found = engine::findFormReferences(bytes, map);
    QCOMPARE(found.size(), size_t(2));

    auto upgraded = [&](const std::vector<engine::Reference>& refs,
                        std::vector<engine::PlannedObject>* planned) {
        engine::FileChange change;
        change.base = bytes;
        change.binaryForm = engine::isBinaryFormFile(bytes);
        change.edits = engine::formReferenceEdits(bytes, refs, map, rules, planned);
        if (!engine::normalizeEdits(change.edits))
            qFatal("overlapping edits");
        return engine::newBytes(change);
    };
    std::vector<engine::PlannedObject> planned;
    QCOMPARE(
        objectsWithProperties(upgraded(found, &planned)),
        QStringList({"0 object Form1: TForm1 ()", "1 object qry: TADOQuery (Tag)",
                     "1 inherited tblOld: TBexarinthTable (Left)", "1 inline Frame1: TFrame1 ()",
                     "2 inherited qryIn: TBexarinthQuery (HelpContext)"}));
    // The read-back check learns the objects by their place in the form.
    QCOMPARE(planned.size(), size_t(2));
    QCOMPARE(planned[0].object, 2);
    QCOMPARE(planned[0].newClass, QByteArray("TBexarinthTable"));
    QCOMPARE(planned[1].object, 4);
    QCOMPARE(planned[1].newClass, QByteArray("TBexarinthQuery"));

    // What is rewritten is what the search found, and nothing else.
    QCOMPARE(
        objectsWithProperties(upgraded({found.back()}, nullptr)),
        QStringList({"0 object Form1: TForm1 ()", "1 object qry: TADOQuery (Tag)",
                     "1 inherited tblOld: TADOTable (Tag, Left)", "1 inline Frame1: TFrame1 ()",
                     "2 inherited qryIn: TBexarinthQuery (HelpContext)"}));
}

QTEST_GUILESS_MAIN(TestBinaryForm)
#include "test_binaryform.moc"
