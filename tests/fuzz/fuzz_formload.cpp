// Loading a form from its two files and detecting its components: the line
// lists are the files' lines; the form reader's tree holds objects whose
// keyword, name and class stand where it says, in order, on the lines it
// says, and it is read by the search only where the form names a class of
// the map; the form's class (read from the header alone) is its first
// object's, and the components are the
// named plain objects of the five classes below it; a form read unchanged
// reads back as planned; and taking components out keeps the others.

#include "fuzzcheck.h"

#include "engine/changes/readback.h"
#include "engine/forms/formobj.h"
#include "engine/forms/formreferences.h"

using engine::TFormObj;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const engine::TUpgradeMap map;
    const fuzz::FormInput in = fuzz::splitFormInput(data, size);

    TFormObj form;
    form.FormFile = fuzz::writeFormFiles(in);
    try {
        form.LoadFiles();
    } catch (const engine::Failure& failure) {
        fuzz::fail("loading failed", failure.message().toUtf8());
    }

    fuzz::check(form.UnitLines.lines() == fuzz::expectedLines(in.unit), "unit lines");
    // A binary form stream (its signature, or a resource header's first
    // bytes) has no lines: fuzz_binaryform checks how it is read.
    if (in.form.startsWith("TPF0") || in.form.startsWith(QByteArrayView("\xFF\x0A\x00", 3))) {
        fuzz::check(form.Binary != nullptr && form.FormLines.isEmpty(), "a binary form's lines");
        return 0;
    }
    fuzz::check(form.Binary == nullptr, "a text form read as binary");
    const QList<QByteArray> formLines = fuzz::expectedLines(in.form);
    fuzz::check(form.FormLines.lines() == formLines, "form lines");

    // Loading leaves the tree to the search, which reads it unless the
    // form names no class of the map; then it has no components.
    fuzz::check(form.Text == nullptr && form.FormProblem.isEmpty(), "a tree read by loading");
    const bool namesAClass = engine::namesAClassOf(form.FormLines.bytes(), map);
    const bool found = form.FindComponents(map);
    fuzz::check(!found || namesAClass, "components of no class named");
    fuzz::check((form.Text != nullptr) == namesAClass, "the tree read without need");
    if (form.Text == nullptr) {
        fuzz::check(form.Components.empty() && form.FormProblem.isEmpty(),
                    "a form read without its tree");
        const QByteArray formBytes = form.FormLines.bytes();
        form.SetFormBytes(formBytes);
    }

    // The tree, checked against the bytes.
    fuzz::check(form.Text != nullptr, "a text form without its tree");
    const engine::TextForm& tree = *form.Text;
    fuzz::check(tree.readable() == form.FormProblem.isEmpty(), "the form's problem");
    fuzz::check(tree.readable() || tree.problem.startsWith("line "), "a problem without its line");
    const QByteArray& bytes = form.FormLines.bytes();
    struct Expected {
        QByteArray name;
        QByteArray componentClass;
        QByteArray targetClass;
        qsizetype lineIndex;
    };
    QList<Expected> expected;
    qsizetype last = -1;
    const char* const keywords[] = {"object", "inherited", "inline"};
    for (size_t i = 0; i < tree.objects.size(); ++i) {
        const engine::TextFormObject& o = tree.objects[i];
        const QByteArray keyword = keywords[o.kind];
        fuzz::check(o.from > last && o.headerTo <= bytes.size(), "objects out of order");
        last = o.from;
        fuzz::check(fuzz::sameTextAscii(bytes.mid(o.from, keyword.size()), keyword),
                    "an object without its keyword", bytes.mid(o.from, 12));
        fuzz::check(o.line == fuzz::lineOfByte(bytes, o.from), "an object's line");
        const QByteArray name = bytes.mid(o.nameFrom, o.nameTo - o.nameFrom);
        const QByteArray cls = bytes.mid(o.classFrom, o.classTo - o.classFrom);
        fuzz::check(name.isEmpty() || fuzz::isFormName(name), "an object's name", name);
        fuzz::check(fuzz::isFormName(cls), "an object's class", cls);
        fuzz::check((i == 0) == (o.depth == 0), "an object's depth");
        if (tree.readable() && i > 0 && o.kind == engine::TextFormObject::Object &&
            !name.isEmpty() && !fuzz::targetOf(cls).isEmpty())
            expected.append({name, cls, fuzz::targetOf(cls), o.line});
    }
    const bool named =
        !tree.objects.empty() && tree.objects.front().kind != engine::TextFormObject::Inline;
    fuzz::check(form.FormClass == (named ? bytes.mid(tree.objects.front().classFrom,
                                                     tree.objects.front().classTo -
                                                         tree.objects.front().classFrom)
                                         : QByteArray()),
                "form class", form.FormClass);
    if (tree.readable())
        fuzz::check(engine::formReadBackProblem(bytes, bytes, {}).isEmpty(),
                    "a form read unchanged does not read back");

    fuzz::check(form.FindComponents(map) == !expected.isEmpty(), "detection's answer");
    fuzz::check(form.Components.size() == size_t(expected.size()), "component count");
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const auto& [name, comp] = form.Components[size_t(i)];
        const Expected& e = expected[i];
        fuzz::check(comp && comp->Form == &form, "a component's form");
        fuzz::check(name == e.name && comp->ComponentName == e.name, "component name", name);
        fuzz::check(comp->ComponentClass == e.componentClass, "component class");
        fuzz::check(comp->TargetClass == e.targetClass, "target class");
        fuzz::check(comp->LineIndex == e.lineIndex, "line index");
    }

    // Take the components out, from the middle outwards; each leaves the
    // others in their order, and a second attempt finds nothing. Objects, not
    // lines, tell them apart: a line may hold two.
    while (!form.Components.empty()) {
        const size_t at = form.Components.size() / 2;
        engine::TCompObj* comp = form.Components[at].second.get();
        const qsizetype object = comp->ObjectIndex;
        std::unique_ptr<engine::TCompObj> taken = TFormObj::RemoveComponent(comp);
        fuzz::check(taken.get() == comp, "removing gave another record");
        fuzz::check(!TFormObj::RemoveComponent(comp), "a removed record was found again");
        for (size_t k = 1; k < form.Components.size(); ++k)
            fuzz::check(form.Components[k - 1].second->ObjectIndex <
                            form.Components[k].second->ObjectIndex,
                        "removing changed the order");
        for (const auto& pair : form.Components)
            fuzz::check(pair.second->ObjectIndex != object, "the removed object is still listed");
    }
    return 0;
}
