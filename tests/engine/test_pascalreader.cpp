/*
 * Checks that readPascalTokens cuts bytes into kinded tokens that cover every byte once, reading
 * either one byte or one double-byte pair at a time. It also checks that readPascalCode keeps only
 * code tokens, fills a growing buffer, and can stop early or mark candidate tokens. The identifier
 * rule is tested against the Pascal reader and the form reader together. The last tests cover the
 * spans where the single-byte and double-byte readings cut tokens differently. Two local helpers
 * support them: describe turns tokens into compact "K:text" strings, and coversEveryByte checks
 * that the tokens have no gap, overlap or empty token.
 */
#include "engine/forms/textform.h"
#include "engine/pascal/pascalreader.h"

#include <QTest>

using engine::ByteReading;
using engine::ByteSpan;
using engine::PascalToken;
using engine::PascalTokenKind;
using Spans = std::vector<ByteSpan>;
// These meta-type declarations let ByteReading and the span vector be QTest data columns.
Q_DECLARE_METATYPE(engine::ByteReading)
Q_DECLARE_METATYPE(Spans)

namespace {

// Symbol is 'Y' because 'S' is already taken by String. '?' is returned only for a value outside
// the enum.
char kindLetter(PascalTokenKind kind) {
    switch (kind) {
    case PascalTokenKind::Whitespace:
        return 'W';
    case PascalTokenKind::Identifier:
        return 'I';
    case PascalTokenKind::Number:
        return 'N';
    case PascalTokenKind::String:
        return 'S';
    case PascalTokenKind::Comment:
        return 'C';
    case PascalTokenKind::Directive:
        return 'D';
    case PascalTokenKind::Symbol:
        return 'Y';
    }
    return '?';
}

// The tokens as "K:text" joined by "|": K is the kind's letter.
QByteArray describe(const QByteArray& bytes, const std::vector<PascalToken>& tokens) {
    QList<QByteArray> parts;
    for (const PascalToken& t : tokens)
        parts.append(kindLetter(t.kind) + QByteArray(":") + bytes.mid(t.offset, t.length));
    return parts.join('|');
}

// The tokens cover every byte exactly once, in order, and none is empty.
bool coversEveryByte(const QByteArray& bytes, const std::vector<PascalToken>& tokens) {
    qsizetype at = 0;
    for (const PascalToken& t : tokens) {
        // Each token must begin where the one before it ended, and must not be empty.
        if (t.offset != at || t.length <= 0)
            return false;
        at = t.end();
    }
    // The last token must end at the final byte. With empty input and no tokens, at stays 0 and
    // the check passes.
    return at == bytes.size();
}

} // namespace

class TestPascalReader : public QObject {
    Q_OBJECT
private slots:
    void tokens_data();
    void tokens();
    void identifierNames_data();
    void identifierNames();
    void everyReaderCutsNamesByTheIdentifierRule_data();
    void everyReaderCutsNamesByTheIdentifierRule();
    void codeLeavesOutBlanksCommentsAndDirectives();
    void codeIntoABufferStopsWhenAsked();
    void candidatesAreNamesAndStringsOfTheLengthsAsked();
    void disputedSpans_data();
    void disputedSpans();
};

void TestPascalReader::tokens_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<ByteReading>("reading");
    QTest::addColumn<QByteArray>("expected");
    const ByteReading one = ByteReading::SingleByte;
    const ByteReading two = ByteReading::DoubleByte;

    // Runs read sixteen bytes at a time: ending just before, at and after
    // sixteen and thirty-two bytes, inside the text and at its end.
    for (const int length : {15, 16, 17, 31, 32, 33}) {
        const QByteArray blanks(length, ' ');
        const QByteArray text(length, 'x');
        const QByteArray n = QByteArray::number(length);
        // The CRLF and the spaces after it form a single whitespace token.
        QTest::newRow("blank run of " + n)
            << "a\r\n" + blanks + "b" << one << "I:a|W:\r\n" + blanks + "|I:b";
        QTest::newRow("blank run of " + n + " at the end")
            << "a" + blanks << one << "I:a|W:" + blanks;
        // A line comment stops before the CR, and the CR becomes whitespace.
        QTest::newRow("line comment of " + n)
            << "//" + text + "\rb" << one << "C://" + text + "|W:\r|I:b";
        QTest::newRow("line comment of " + n + " at the end")
            << "a//" + text << one << "I:a|C://" + text;
        QTest::newRow("string of " + n)
            << "'" + text + "''" + text + "'b" << one << "S:'" + text + "''" + text + "'|I:b";
        // An unclosed string ends before the line break instead of running on.
        QTest::newRow("string of " + n + " left open")
            << "'" + text + "\nb" << one << "S:'" + text + "|W:\n|I:b";
    }

    // Comments of each kind, across lines, and what they hide.
    QTest::newRow("brace comment across lines") << QByteArray("a{ x\r\n TADOQuery }b") << one
                                                << QByteArray("I:a|C:{ x\r\n TADOQuery }|I:b");
    QTest::newRow("paren comment across lines")
        << QByteArray("a(* x\n y *)b") << one << QByteArray("I:a|C:(* x\n y *)|I:b");
    QTest::newRow("line comment ends before the break")
        << QByteArray("a // x { y\r\nb") << one << QByteArray("I:a|W: |C:// x { y|W:\r\n|I:b");
    QTest::newRow("line comment at the very end")
        << QByteArray("a//") << one << QByteArray("I:a|C://");
    QTest::newRow("other marks inside a brace comment")
        << QByteArray("{ (* // ' }x") << one << QByteArray("C:{ (* // ' }|I:x");
    QTest::newRow("brace inside a paren comment")
        << QByteArray("(* { } *)x") << one << QByteArray("C:(* { } *)|I:x");
    // The first "*)" closes the comment, and the second is read as the two symbols "*" and ")".
    QTest::newRow("paren comment closed by the first *)")
        << QByteArray("(* a *) *)") << one << QByteArray("C:(* a *)|W: |Y:*|Y:)");
    // The ")" in "(*)" is not a close, because the close needs its own "*" after the opening "(*".
    QTest::newRow("(*) opens a comment") << QByteArray("(*)x*)") << one << QByteArray("C:(*)x*)");
    // An unclosed comment runs to the end of the text as one token.
    QTest::newRow("open brace comment runs to the end")
        << QByteArray("a { x\r\ny") << one << QByteArray("I:a|W: |C:{ x\r\ny");
    QTest::newRow("open paren comment runs to the end")
        << QByteArray("a (* x *") << one << QByteArray("I:a|W: |C:(* x *");
    // Directives.
    QTest::newRow("brace directive")
        << QByteArray("{$IFDEF TADOQuery}a") << one << QByteArray("D:{$IFDEF TADOQuery}|I:a");
    QTest::newRow("paren directive")
        << QByteArray("(*$R *.res*)a") << one << QByteArray("D:(*$R *.res*)|I:a");
    // A directive needs the "$" directly after the brace; with a space before it, the text is a
    // comment.
    QTest::newRow("a space before the $ makes a comment")
        << QByteArray("{ $R}") << one << QByteArray("C:{ $R}");
    // Strings.
    QTest::newRow("quote doubled inside")
        << QByteArray("'it''s' x") << one << QByteArray("S:'it''s'|W: |I:x");
    QTest::newRow("comment marks inside")
        << QByteArray("'{ // (*'x") << one << QByteArray("S:'{ // (*'|I:x");
    // #39, #13, #10 and #$0D join the quoted part into one string token, which ends at the ";".
    QTest::newRow("#39 and other codes join the string")
        << QByteArray("#39'a'#13#10#$0D;") << one << QByteArray("S:#39'a'#13#10#$0D|Y:;");
    QTest::newRow("empty string") << QByteArray("''") << one << QByteArray("S:''");
    QTest::newRow("open string ends at the line break")
        << QByteArray("'abc\r\nx") << one << QByteArray("S:'abc|W:\r\n|I:x");
    // A quote that is the last byte makes a one-byte string token.
    QTest::newRow("quote at the very end") << QByteArray("x'") << one << QByteArray("I:x|S:'");
    // Identifiers, numbers and symbols.
    QTest::newRow("identifiers touching a class name")
        << QByteArray("TADOQueryEx qryTADOQuery _1 TADOQuery") << one
        << QByteArray("I:TADOQueryEx|W: |I:qryTADOQuery|W: |I:_1|W: |I:TADOQuery");
    QTest::newRow("bytes above 127 are identifier bytes")
        << QByteArray("\xb2\xe9TADOQuery:=\xc3\xa9;") << one
        << QByteArray("I:\xb2\xe9TADOQuery|Y::=|I:\xc3\xa9|Y:;");
    // In "1..10" the ".." is a symbol between two numbers. In "3.x" the dot is not followed by a
    // digit, so it stays a symbol and "x" is an identifier.
    QTest::newRow("numbers") << QByteArray("1..10 1.5e3 2e+1 $FF %101 &17 1_000 3.x") << one
                             << QByteArray("N:1|Y:..|N:10|W: |N:1.5e3|W: |N:2e+1|W: |N:$FF|W: "
                                           "|N:%101|W: |N:&17|W: |N:1_000|W: |N:3|Y:.|I:x");
    QTest::newRow("$ and & alone are symbols")
        << QByteArray("$ & x") << one << QByteArray("Y:$|W: |Y:&|W: |I:x");
    // "&" right before a name joins it, so "&Type" and "&end" are each one identifier token.
    QTest::newRow("& before a name escapes it")
        << QByteArray("&Type: &end") << one << QByteArray("I:&Type|Y::|W: |I:&end");
    QTest::newRow("& before a qualified class, a name above 127")
        << QByteArray("ADODB.&TADOQuery &\xb2\xe9_1") << one
        << QByteArray("I:ADODB|Y:.|I:&TADOQuery|W: |I:&\xb2\xe9_1");
    // In "&&y" the first "&" has no name after it and stays a symbol, while the second escapes
    // "y".
    QTest::newRow("& before no name stays a symbol")
        << QByteArray("&(x)&;& &&y") << one
        << QByteArray("Y:&|Y:(|I:x|Y:)|Y:&|Y:;|Y:&|W: |Y:&|I:&y");
    // Read two bytes at a time, "\xb0[" is one character inside the name, so the name runs on to
    // "1" and only "]" is a symbol.
    QTest::newRow("& before a double-byte character")
        << QByteArray("&\xb0[1]") << two << QByteArray("I:&\xb0[1|Y:]");
    // "'''" followed by a line break opens a string that runs across lines until a closing "'''".
    QTest::newRow("multi-line string")
        << QByteArray("s := '''\r\n  it's { here\r\n  ''';") << one
        << QByteArray("I:s|W: |Y::=|W: |S:'''\r\n  it's { here\r\n  '''|Y:;");
    // "'''" followed by text is an ordinary string that starts with a doubled quote.
    QTest::newRow("three quotes with text after them are no multi-line string")
        << QByteArray("'''x' y") << one << QByteArray("S:'''x'|W: |I:y");
    // A double quote makes a string only after "asm" and before "END". Outside that block it is a
    // symbol.
    QTest::newRow("double quotes in an asm block only")
        << QByteArray("\"a asm db \"{\" END \"b") << one
        << QByteArray("Y:\"|I:a|W: |I:asm|W: |I:db|W: |S:\"{\"|W: |I:END|W: |Y:\"|I:b");
    // A UTF-8 byte-order mark is read as whitespace, not as identifier bytes.
    QTest::newRow("byte-order mark")
        << QByteArray("\xEF\xBB\xBFunit") << one << QByteArray("W:\xEF\xBB\xBF|I:unit");
    QTest::newRow("two-byte symbols") << QByteArray("a:=b<>c<=d>=e..f.g") << one
                                      << QByteArray("I:a|Y::=|I:b|Y:<>|I:c|Y:<=|I:d|Y:>=|I:e|Y:..|"
                                                    "I:f|Y:.|I:g");
    // The explicit lengths 5 and 16 keep the NULs; NUL is whitespace like the other control bytes.
    QTest::newRow("control bytes are blanks")
        << QByteArray("a\x01\tb\x00", 5) << one << QByteArray("I:a|W:\x01\t|I:b|W:\x00", 16);
    QTest::newRow("empty") << QByteArray() << one << QByteArray();
    // A double-byte character whose second byte is "}": one byte at a time
    // it closes the comment; two at a time it does not.
    const QByteArray gbk("{ \xb0} x } y");
    QTest::newRow("double-byte }, single-byte reading")
        << gbk << one << QByteArray("C:{ \xb0}|W: |I:x|W: |Y:}|W: |I:y");
    // Read two bytes at a time, "\xb0}" is one character, so the comment runs on to the next "}".
    QTest::newRow("double-byte }, double-byte reading")
        << gbk << two << QByteArray("C:{ \xb0} x }|W: |I:y");
    QTest::newRow("double-byte pair in an identifier")
        << QByteArray("a\xb0[1]") << two << QByteArray("I:a\xb0[1|Y:]");
    // The quote after "\xb0" is not taken into a pair, so it still closes the string.
    QTest::newRow("a lead byte before a quote pairs with nothing")
        << QByteArray("'\xb0'x") << two << QByteArray("S:'\xb0'|I:x");
    // Pairs are formed from the left: "\xb0\xb0" is one pair, then "\xb0}" is another, and the
    // next "}" closes the comment.
    QTest::newRow("pairs are read from the left")
        << QByteArray("{\xb0\xb0\xb0}}x") << two << QByteArray("C:{\xb0\xb0\xb0}}|I:x");
}

void TestPascalReader::tokens() {
    QFETCH(QByteArray, bytes);
    QFETCH(ByteReading, reading);
    QFETCH(QByteArray, expected);
    const std::vector<PascalToken> tokens = engine::readPascalTokens(bytes, reading);
    // Coverage is checked before the description, so a gap or overlap fails even when the texts
    // happen to match.
    QVERIFY(coversEveryByte(bytes, tokens));
    QCOMPARE(describe(bytes, tokens), expected);
}

void TestPascalReader::identifierNames_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("expected"); // the names of the identifiers, joined by "|"
    QTest::newRow("plain names") << QByteArray("Q: TADOQuery;") << QByteArray("Q|TADOQuery");
    QTest::newRow("escaped names are the names they escape")
        << QByteArray("&Qry: ADODB.&TADOQuery; &Type") << QByteArray("Qry|ADODB|TADOQuery|Type");
    QTest::newRow("bytes above 127")
        << QByteArray("&\xb2\xe9 \xb2&") << QByteArray("\xb2\xe9|\xb2");
    // "&" before a digit, "$" or a quote, or before a space, escapes nothing, so "x" is the only
    // name here.
    QTest::newRow("no name after the &") << QByteArray("& x &17 &$1 &'s'") << QByteArray("x");
}

void TestPascalReader::identifierNames() {
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, expected);
    QList<QByteArray> names;
    for (const PascalToken& t : engine::readPascalCode(bytes)) {
        if (t.kind == PascalTokenKind::Identifier)
            names.append(engine::identifierName(bytes.mid(t.offset, t.length)).toByteArray());
    }
    QCOMPARE(names.join('|'), expected);
}

// 0x7F and the punctuation bytes can neither start nor continue a name. Bytes from 0x80 up can do
// both, and digits can only continue one.
void TestPascalReader::everyReaderCutsNamesByTheIdentifierRule_data() {
    QTest::addColumn<char>("byte");
    QTest::addColumn<bool>("start"); // the byte can begin an identifier
    QTest::addColumn<bool>("part");  // the byte can stand inside one
    const struct {
        const char* name;
        char byte;
        bool start;
        bool part;
    } rows[] = {
        {"a", 'a', true, true},       {"z", 'z', true, true},         {"A", 'A', true, true},
        {"Z", 'Z', true, true},       {"_", '_', true, true},         {"0", '0', false, true},
        {"9", '9', false, true},      {"0x80", '\x80', true, true},   {"0xE9", '\xe9', true, true},
        {"0xFF", '\xff', true, true}, {"0x7F", '\x7f', false, false}, {"$", '$', false, false},
        {"&", '&', false, false},     {"@", '@', false, false},       {"[", '[', false, false},
        {"`", '`', false, false},     {"{", '{', false, false},       {"/", '/', false, false},
        {":", ':', false, false},     {".", '.', false, false},
    };
    for (const auto& r : rows)
        QTest::newRow(r.name) << r.byte << r.start << r.part;
}

void TestPascalReader::everyReaderCutsNamesByTheIdentifierRule() {
    // The rule, and the Pascal reader and the form reader that follow it: a
    // name cut short or run on in one of them would find a class the other
    // does not, or rewrite the wrong bytes.
    QFETCH(char, byte);
    QFETCH(bool, start);
    QFETCH(bool, part);
    // The two functions and the kIdentifierBytes table must all agree on every row.
    QCOMPARE(engine::isIdentifierStart(byte), start);
    QCOMPARE(engine::isIdentifierByte(byte), part);
    QCOMPARE(engine::kIdentifierBytes.start(uchar(byte)), start);
    QCOMPARE(engine::kIdentifierBytes.part(uchar(byte)), part);

    const QByteArray inside = "x" + QByteArray(1, byte) + "y";
    const QByteArray first = QByteArray(1, byte) + "y";
    for (const ByteReading reading : {ByteReading::SingleByte, ByteReading::DoubleByte}) {
        auto firstToken = [reading](const QByteArray& bytes) {
            const PascalToken t = engine::readPascalTokens(bytes, reading).front();
            return (t.kind == PascalTokenKind::Identifier ? "I:" : "-:") +
                   bytes.mid(t.offset, t.length);
        };
        // If the byte can continue a name, "x?y" is one identifier; otherwise the first token
        // stops at "x".
        QCOMPARE(firstToken(inside), part ? "I:" + inside : QByteArray("I:x"));
        if (start)
            QCOMPARE(firstToken(first), "I:" + first);
        else if (byte != engine::kIdentifierEscape) // "&y" is the escaped name y
            QVERIFY(firstToken(first) != "I:" + first);
        // An escaped name: "&" and an identifier.
        const QByteArray escaped = "&" + first;
        const std::vector<PascalToken> tokens = engine::readPascalTokens(escaped, reading);
        const bool one = tokens.size() == 1 && tokens.front().kind == PascalTokenKind::Identifier;
        QCOMPARE(one, start);
        if (one)
            QCOMPARE(engine::identifierName(escaped).toByteArray(), first);
    }

    // The form reader's object names.
    auto objectName = [](const QByteArray& name) {
        const QByteArray bytes = "object " + name + ": TForm1\r\nend\r\n";
        const engine::TextForm form = engine::readTextForm(bytes);
        return form.readable() && form.objects.size() == 1
                   ? engine::spanOf(bytes, form.objects[0].nameFrom, form.objects[0].nameTo)
                         .toByteArray()
                   : QByteArray();
    };
    // The form reader must cut object names by the same rule: "x?y" is the whole name only when
    // the byte can continue one.
    QCOMPARE(objectName(inside) == inside, part);
    QCOMPARE(objectName(first) == first, start);
}

void TestPascalReader::codeLeavesOutBlanksCommentsAndDirectives() {
    // The directive, the paren comment and the line comment are dropped, while the string "'E'"
    // stays as code.
    const QByteArray bytes("uses {$IFDEF X} A, (* B, *) C; // D\r\n'E'");
    QCOMPARE(describe(bytes, engine::readPascalCode(bytes)),
             QByteArray("I:uses|I:A|Y:,|I:C|Y:;|S:'E'"));
}

void TestPascalReader::candidatesAreNamesAndStringsOfTheLengthsAsked() {
    const QByteArray bytes("abc := 'abc' + abcd(ab, 'x', 12345); { abcd } \"abc\" abcde");
    std::vector<PascalToken> buffer;
    std::vector<qsizetype> candidates(1); // too small: it grows
    qsizetype marked = -1;
    // Identifiers and strings from 3 to 5 bytes long are marked: "abcd" at 4 bytes is kept, "ab"
    // at 2 is not, and the number "12345" is not, being neither. candidates holds indexes into
    // buffer, and marked counts them.
    const qsizetype n = engine::readPascalCode(bytes, buffer, -1, 1, {3, 5}, candidates, &marked);
    // The returned count is still every code token, not only the marked ones.
    QCOMPARE(n, qsizetype(engine::readPascalCode(bytes).size()));
    QByteArray found;
    for (qsizetype i = 0; i < marked; ++i) {
        const PascalToken& t = buffer[size_t(candidates[size_t(i)])];
        found += bytes.mid(t.offset, t.length) + '|';
    }
    // The "abc" in braces is a comment and is skipped. The one in double quotes is outside an asm
    // block, so it is an identifier and is marked.
    QCOMPARE(found, QByteArray("abc|'abc'|abcd|'x'|abc|abcde|"));
}

void TestPascalReader::codeIntoABufferStopsWhenAsked() {
    const QByteArray bytes("a b { c } d e f");
    std::vector<PascalToken> buffer(1); // too small: it grows
    qsizetype n = engine::readPascalCode(bytes, ByteReading::SingleByte, buffer);
    // The code tokens are a, b, d, e and f; the comment is left out.
    QCOMPARE(n, 5);
    QVERIFY(std::equal(buffer.begin(), buffer.begin() + n, engine::readPascalCode(bytes).begin()));
    // Two code tokens that begin at or after "c": comments do not count.
    n = engine::readPascalCode(bytes, ByteReading::SingleByte, buffer, bytes.indexOf('c'), 2);
    // The count includes a and b before the start, then d and e. The call stops there, so
    // buffer[3] is e and f is not read.
    QCOMPARE(n, 4);
    QCOMPARE(buffer[3].offset, bytes.indexOf('e'));
}

void TestPascalReader::disputedSpans_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("mayDisagree");
    QTest::addColumn<Spans>("expected");

    // "{ \xb0} q: TADOQuery; }": the comment ends after \xb0 one byte at a
    // time, at the last "}" two at a time; the whole comment is disputed.
    const QByteArray comment("x := 1; { \xb0} q: TADOQuery; }\r\ny");
    // "x := 1; " is 8 bytes, so the disputed span starts at the "{" and ends just before the CRLF.
    QTest::newRow("double-byte } in a comment")
        << comment << true << Spans{{8, comment.indexOf("\r\n") - 8}};
    // The first comment, "{\xb0}a}", spans bytes 0 to 4. "b" is byte 5, and the second comment
    // starts at 6 and is also 5 bytes.
    QTest::newRow("two disputed comments")
        << QByteArray("{\xb0}a}b{\xb0}c}") << true << Spans{{0, 5}, {6, 5}};
    // The readings differ over where the identifier ends, so the span is "a\xb0[1", bytes 0 to 3.
    QTest::newRow("double-byte [ in an identifier")
        << QByteArray("a\xb0[1] := 2;") << true << Spans{{0, 4}};
    // No disagreement possible or found.
    QTest::newRow("valid UTF-8 with } after a high byte")
        << QByteArray("{ caf\xc3\xa9} x") << false << Spans{};
    QTest::newRow("pairs whose second byte is a letter")
        << QByteArray("{ \xb0T\xb0\xb0 } TADOQuery") << false << Spans{};
    // The quick check allows a disagreement here, but inside a string or a line comment both
    // readings end the token in the same place, so no span is found.
    QTest::newRow("double-byte } in a string") << QByteArray("s := '\xb0}'; x") << true << Spans{};
    QTest::newRow("double-byte } in a line comment")
        << QByteArray("// \xb0}\r\nx") << true << Spans{};
    QTest::newRow("plain ASCII") << QByteArray("{ a } b") << false << Spans{};
}

void TestPascalReader::disputedSpans() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, mayDisagree);
    QFETCH(Spans, expected);
    // readingsMayDisagree is only a first check: it is true for some rows with no disputed span.
    QCOMPARE(engine::readingsMayDisagree(bytes), mayDisagree);
    const Spans spans = engine::disputedSpans(bytes);
    QCOMPARE(spans.size(), expected.size());
    for (size_t i = 0; i < spans.size(); ++i) {
        QCOMPARE(spans[i].offset, expected[i].offset);
        QCOMPARE(spans[i].length, expected[i].length);
    }
    // readBothWays must report the same spans, and its single-byte tokens must cover the bytes.
    const engine::DisputedReading both = engine::readBothWays(bytes);
    QVERIFY(both.spans == spans);
    QVERIFY(coversEveryByte(bytes, both.singleByte));
    // The double-byte tokens are checked only in rows where a disagreement is possible.
    if (mayDisagree)
        QVERIFY(coversEveryByte(bytes, both.doubleByte));
}

QTEST_GUILESS_MAIN(TestPascalReader)
#include "test_pascalreader.moc"
