// Loading a form from its two files and detecting its components: the line
// lists are the files' lines, the form's class and the components are those
// that formClassOf and FindComponents in src/engine/formobj.h describe, and
// taking components out keeps the others.

#include "fuzzcheck.h"

#include "engine/formobj.h"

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
    fuzz::check(form.FormClass == fuzz::expectedFormClass(formLines), "form class", form.FormClass);

    const QList<fuzz::ExpectedComponent> expected = fuzz::expectedComponents(formLines);
    fuzz::check(form.FindComponents(map) == !expected.isEmpty(), "detection's answer");
    fuzz::check(form.Components.size() == size_t(expected.size()), "component count");
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const auto& [name, comp] = form.Components[size_t(i)];
        const fuzz::ExpectedComponent& e = expected[i];
        fuzz::check(comp && comp->Form == &form, "a component's form");
        fuzz::check(name == e.name && comp->ComponentName == e.name, "component name", name);
        fuzz::check(comp->ComponentClass == e.componentClass, "component class");
        fuzz::check(comp->TargetClass == e.targetClass, "target class");
        fuzz::check(comp->LineIndex == e.lineIndex, "line index");
    }

    // Take the components out, from the middle outwards; each leaves the
    // others in their order, and a second attempt finds nothing.
    while (!form.Components.empty()) {
        const size_t at = form.Components.size() / 2;
        engine::TCompObj* comp = form.Components[at].second.get();
        const qsizetype line = comp->LineIndex;
        std::unique_ptr<engine::TCompObj> taken = TFormObj::RemoveComponent(comp);
        fuzz::check(taken.get() == comp, "removing gave another record");
        fuzz::check(!TFormObj::RemoveComponent(comp), "a removed record was found again");
        for (size_t k = 1; k < form.Components.size(); ++k)
            fuzz::check(form.Components[k - 1].second->LineIndex <
                            form.Components[k].second->LineIndex,
                        "removing changed the order");
        for (const auto& pair : form.Components)
            fuzz::check(pair.second->LineIndex != line, "the removed line is still listed");
    }
    return 0;
}
