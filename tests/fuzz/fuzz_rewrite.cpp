// The component rewrite and the unit reference over arbitrary form and unit
// text, then saving and reading back: the rewrite changes only each
// component's object line and its matching declaration lines, the unit
// reference at most one line, no line count ever changes, every other line
// keeps its bytes, and the files on disk read back as the lists held them.

#include "fuzzcheck.h"

#include "engine/changes/changeset.h"
#include "engine/changes/componentunits.h"
#include "engine/changes/componentupgrade.h"
#include "engine/changes/readback.h"
#include "engine/disk/failure.h"
#include "engine/disk/writer.h"
#include "engine/forms/formobj.h"

using engine::TFormObj;

namespace {

const QByteArray kUnitReference(", BexarinthUnit");

// The index in line of the n-th byte (0-based) that is not a space.
qsizetype nthNonSpace(const QByteArray& line, qsizetype n) {
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] != ' ' && n-- == 0)
            return i;
    }
    return -1;
}

// The form file after one component's rewrite reads back as the old one
// with that component's class changed and nothing else, and every byte
// before its header and after it is kept.
void checkFormRewrite(const QByteArray& before, const QByteArray& after, const TFormObj& form,
                      const engine::TCompObj& comp) {
    const engine::TextFormObject& o = form.Text->objects.at(size_t(comp.ObjectIndex));
    fuzz::check(engine::formReadBackProblem(
                    before, after, {{comp.ObjectIndex, comp.TargetClass, engine::ClassRules()}})
                    .isEmpty(),
                "the rewritten form does not read back as planned", after);
    QByteArray header = "object " + comp.ComponentName + ": " + comp.TargetClass;
    if (o.indexTo > o.indexFrom)
        header += ' ' + before.mid(o.indexFrom, o.indexTo - o.indexFrom);
    fuzz::check(after == before.left(o.from) + header + before.mid(o.headerTo),
                "bytes beside the header changed", after);
}

// A declaration line may change only when, with its spaces removed, it reads
// "name:class;", and only by its class giving way to the target class.
void checkDeclaration(const QByteArray& before, const QByteArray& after,
                      const engine::TCompObj& comp) {
    const QByteArray declaration = comp.ComponentName + ':' + comp.ComponentClass + ';';
    fuzz::check(fuzz::sameTextAscii(fuzz::withoutSpaces(before), declaration),
                "a line that declares no such field changed", before);
    const qsizetype at = nthNonSpace(before, comp.ComponentName.size() + 1);
    const qsizetype n = comp.ComponentClass.size();
    fuzz::check(at >= 0 && fuzz::sameTextAscii(before.mid(at, n), comp.ComponentClass),
                "a declaration without the class in one piece changed", before);
    fuzz::check(after == before.left(at) + comp.TargetClass + before.mid(at + n),
                "declaration rewritten wrongly", after);
}

// The unit reference only adds BexarinthUnit (", BexarinthUnit" before a
// clause's ";", "BexarinthUnit, " before a unit, or a clause on a line of its
// own) or moves it out of the implementation's clause: at most one line more,
// and every line that differs names it before or after.
void checkUnitReference(const QList<QByteArray>& before, const QList<QByteArray>& after) {
    fuzz::check(after.size() == before.size() || after.size() == before.size() + 1,
                "the unit reference changed the line count", QByteArray::number(after.size()));
    const QByteArray all = after.join('\n');
    QByteArray stripped = all;
    stripped.replace(kUnitReference, "");
    stripped.replace("BexarinthUnit, ", "");
    stripped.replace("uses BexarinthUnit;\n", "");
    stripped.replace("\nuses BexarinthUnit;", "");
    const QByteArray old = before.join('\n');
    // Only a move takes bytes away; then what is left still differs only
    // where BexarinthUnit stood.
    if (stripped != old) {
        fuzz::check(old.toLower().contains("bexarinthunit"), "unit reference added wrongly", all);
        fuzz::check(stripped.size() < old.size(), "unit reference added wrongly", all);
    }
}

// The lines the change set gives path.
QList<QByteArray> linesOf(const engine::ChangeSet& changes, const QString& path) {
    const qsizetype i = changes.indexOf(path);
    if (i < 0)
        fuzz::fail("no entry for a file", path.toUtf8());
    try {
        return engine::TLineList::fromBytes(engine::newBytes(changes.files()[size_t(i)])).lines();
    } catch (const engine::FileCreateError&) {
        // A file cut at a NUL byte: its lines as they would be.
        return engine::TLineList::fromBytes(engine::applyEdits(changes.files()[size_t(i)].base,
                                                               changes.files()[size_t(i)].edits))
            .lines();
    }
}

void load(TFormObj& form) {
    try {
        form.LoadFiles();
    } catch (const engine::Failure& failure) {
        fuzz::fail("loading failed", failure.message().toUtf8());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const engine::TUpgradeMap map;
    const fuzz::FormInput in = fuzz::splitFormInput(data, size);

    TFormObj form;
    form.FormFile = fuzz::writeFormFiles(in);
    load(form);
    form.FindComponents(map);

    // Every component, from the last to the first, as the upgrade run goes:
    // each alone changes its object line and its declarations only.
    const QList<QByteArray> formBefore = form.FormLines.lines();
    const QList<QByteArray> unitBefore = form.UnitLines.lines();
    engine::ChangeSet components;
    const size_t group = components.addGroup();
    for (auto it = form.Components.rbegin(); it != form.Components.rend(); ++it) {
        const engine::TCompObj& comp = *it->second;
        engine::ChangeSet one;
        engine::UpgradeComponent(it->second.get(), one);
        engine::UpgradeComponent(it->second.get(), components);
        one.finish();
        const QList<QByteArray> unitAfter =
            unitBefore.isEmpty() ? unitBefore : linesOf(one, form.UnitFile);
        fuzz::check(unitAfter.size() == unitBefore.size(), "the rewrite changed the unit's lines");
        const engine::FileChange& formChange = one.files()[size_t(one.indexOf(form.FormFile))];
        checkFormRewrite(form.FormLines.bytes(),
                         engine::applyEdits(formChange.base, formChange.edits), form, comp);
        for (qsizetype i = 0; i < unitBefore.size(); ++i) {
            if (unitAfter[i] != unitBefore[i])
                checkDeclaration(unitBefore[i], unitAfter[i], comp);
        }
    }
    if (form.Components.empty())
        return 0;

    // The unit reference changes at most one line of the upgraded unit.
    components.finish();
    const QList<QByteArray> unitUpgraded =
        unitBefore.isEmpty() ? unitBefore : linesOf(components, form.UnitFile);
    engine::AddUnitReference(&form, components);
    for (size_t f = 0; f < components.files().size(); ++f)
        components.addToGroup(group, f);
    components.finish();
    const QList<QByteArray> formLines = linesOf(components, form.FormFile);
    const QList<QByteArray> unitLines =
        unitBefore.isEmpty() ? unitBefore : linesOf(components, form.UnitFile);
    checkUnitReference(unitUpgraded, unitLines);

    // A file whose reading stopped at a NUL byte is never written back: then
    // neither file changes on disk.
    const bool cutAtNul =
        in.form.contains('\0') || (in.unit.contains('\0') && !unitBefore.isEmpty());
    try {
        engine::writeChanges(components);
    } catch (const engine::FileCreateError& failure) {
        fuzz::check(cutAtNul, "saving failed", failure.message().toUtf8());
        fuzz::check(
            failure.message().contains(in.form.contains('\0') ? form.FormFile : form.UnitFile),
            "the failure names another file", failure.message().toUtf8());
        fuzz::check(fuzz::readFile(form.FormFile) == in.form, "a failed save changed the form");
        if (in.hasUnit)
            fuzz::check(fuzz::readFile(form.UnitFile) == in.unit, "a failed save changed the unit");
        return 0;
    }
    fuzz::check(!cutAtNul, "a file cut at a NUL byte was written back");
    fuzz::check(fuzz::readFile(form.FormFile) == fuzz::expectedBytes(formLines),
                "the form file on disk");
    if (in.hasUnit) {
        const QByteArray unitOnDisk = fuzz::readFile(form.UnitFile);
        if (unitBefore.isEmpty())
            fuzz::check(unitOnDisk == in.unit, "a unit without lines was written");
        else
            fuzz::check(unitOnDisk == fuzz::expectedBytes(unitLines), "the unit file on disk");
    }

    // Read back, the files give the same lines, and nothing is left to upgrade.
    TFormObj again;
    again.FormFile = form.FormFile;
    load(again);
    fuzz::check(again.FormLines.lines() == formLines, "form lines read back");
    fuzz::check(again.UnitLines.lines() == unitLines, "unit lines read back");
    fuzz::check(!again.FindComponents(map), "an upgraded form still has components to upgrade");
    return 0;
}
