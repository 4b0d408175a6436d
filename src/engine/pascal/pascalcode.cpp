/*
 * Holds the table of words that the classification compares identifiers against. On first use it
 * builds from that table a lookup grouped by text length, so Code::word() compares an identifier
 * only with words of its own length. It also answers whether a byte range touches any span in a
 * list.
 */
#include "engine/pascal/pascalcode.h"

namespace engine {

namespace {

// Every text is lower case and at most kLongestWord (14) bytes long, "resourcestring" being the
// longest. word() lowers the identifier before comparing, and wordsOfLength() indexes by size, so
// a longer entry would fall outside the array.
const WordName kWords[] = {
    {Word::Abstract, "abstract"},
    {Word::Array, "array"},
    {Word::As, "as"},
    {Word::Asm, "asm"},
    {Word::Automated, "automated"},
    {Word::Begin, "begin"},
    {Word::Case, "case"},
    {Word::Class, "class"},
    {Word::Const, "const"},
    {Word::Constructor, "constructor"},
    {Word::Destructor, "destructor"},
    {Word::Dispinterface, "dispinterface"},
    {Word::End, "end"},
    {Word::Finalization, "finalization"},
    {Word::Function, "function"},
    {Word::Implementation, "implementation"},
    {Word::Initialization, "initialization"},
    {Word::Interface, "interface"},
    {Word::Is, "is"},
    {Word::Label, "label"},
    {Word::Library, "library"},
    {Word::Object, "object"},
    {Word::Of, "of"},
    {Word::Operator, "operator"},
    {Word::Out, "out"},
    {Word::Package, "package"},
    {Word::Private, "private"},
    {Word::Procedure, "procedure"},
    {Word::Program, "program"},
    {Word::Property, "property"},
    {Word::Protected, "protected"},
    {Word::Public, "public"},
    {Word::Published, "published"},
    {Word::Record, "record"},
    {Word::Resourcestring, "resourcestring"},
    {Word::Sealed, "sealed"},
    {Word::Strict, "strict"},
    {Word::Threadvar, "threadvar"},
    {Word::Try, "try"},
    {Word::Type, "type"},
    {Word::Unit, "unit"},
    {Word::Uses, "uses"},
    {Word::Var, "var"},
};

} // namespace

// kWords by the length of their text.
const std::array<std::vector<const WordName*>, kLongestWord + 1>& wordsOfLength() {
    // Built once, on the first call; a static local is initialised only once even across threads.
    // The pointers stay valid because kWords is static. For example, "as", "is" and "of" all land
    // in t[2].
    static const auto table = [] {
        std::array<std::vector<const WordName*>, kLongestWord + 1> t;
        for (const WordName& w : kWords)
            t[size_t(w.text.size())].push_back(&w);
        return t;
    }();
    return table;
}
bool inAnySpan(const std::vector<ByteSpan>& spans, qsizetype from, qsizetype to) {
    // Spans that only touch the range do not count. For a span [5, 10) and from = 10, overlaps()
    // fails because 10 < 10 is false.
    for (const ByteSpan& s : spans) {
        if (s.overlaps(from, to))
            return true;
    }
    return false;
}

} // namespace engine
