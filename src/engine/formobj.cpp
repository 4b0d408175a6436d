#include "engine/formobj.h"

#include "engine/fileaccess.h"
#include "engine/formline.h"
#include "engine/textrules.h"

namespace engine {

QByteArray formClassOf(QByteArrayView firstLine) {
    // Editors that save the form as UTF-8 may put a byte-order mark first.
    if (firstLine.startsWith("\xEF\xBB\xBF"))
        firstLine = firstLine.sliced(3);
    const FormLine line = readFormLine(firstLine);
    if (line.kind != FormLine::Object && line.kind != FormLine::Inherited)
        return QByteArray();
    return line.hasColon ? line.afterColon : line.rest;
}

bool nextComponentLine(TLineReader& reader, const TUpgradeMap& map, ComponentLine* found) {
    QByteArrayView text;
    // Most lines are no object line: only those whose first byte that is
    // not a space can begin "object" are read.
    while (reader.skipToLineStartingWith('o') && reader.next(&text)) {
        // The class is looked up first; the name is taken only for a
        // component of the map's classes.
        ObjectLine object;
        if (!readObjectLine(text, &object))
            continue;
        const int k = map.IndexOfUpgradeClass(object.className);
        if (k < 0)
            continue;
        found->index = reader.index() - 1;
        found->name = object.name.toByteArray();
        // Spelt as the map spells it (as it mostly is), the class shares the
        // map's bytes.
        const QByteArray mapped = map.name(k);
        found->className =
            object.className == QByteArrayView(mapped) ? mapped : object.className.toByteArray();
        found->classIndex = k;
        return true;
    }
    return false;
}

void TFormObj::LoadFiles(FolderListings* listings) {
    UnitFile = changeFileExtension(FormFile, QStringLiteral(".pas"));
    SetFormBytes(readWholeFile(FormFile, &FormStamp));
    UnitLines.clear();
    UnitStamp = FileStamp();
    // The unit under the form's own name is simply read; only when there is
    // no such file is the folder searched for the name in another case.
    QByteArray unitBytes;
    bool haveUnit = readFileIfRegular(UnitFile, &unitBytes, &UnitStamp);
    if (!haveUnit) {
        const QString unit =
            listings ? listings->findFileIgnoringCase(UnitFile) : findFileIgnoringCase(UnitFile);
        if (!unit.isEmpty()) {
            UnitFile = unit;
            unitBytes = readWholeFile(UnitFile, &UnitStamp);
            haveUnit = true;
        }
    }
    if (haveUnit)
        UnitLines = TLineList::fromBytes(unitBytes);
    if (Binary) {
        const bool named =
            !Binary->objects.empty() && !(Binary->objects.front().flags & BinaryObject::Inline);
        FormClass = named ? Binary->objects.front().className : QByteArray();
        return;
    }
    // An empty form file has no first line: no class and no components.
    // Only the first line is read: the table of lines is left to whoever
    // needs it.
    QByteArrayView first;
    TLineReader reader(FormLines);
    FormClass = reader.next(&first) ? formClassOf(first) : QByteArray();
}

void TFormObj::SetFormBytes(const QByteArray& bytes) {
    if (isBinaryFormFile(bytes)) {
        Binary = std::make_unique<BinaryForm>(readBinaryForm(bytes));
        FormLines = TLineList();
        FormProblem = Binary->problem;
    } else {
        Binary.reset();
        FormLines = TLineList::fromBytes(bytes);
        FormProblem.clear();
    }
}

bool TFormObj::findBinaryComponents(const TUpgradeMap& map) {
    if (!Binary->readable())
        return false;
    for (size_t i = 1; i < Binary->objects.size(); ++i) {
        const BinaryObject& object = Binary->objects[i];
        if (!object.isPlainObject())
            continue;
        const int k = map.IndexOfUpgradeClass(object.className);
        if (k < 0)
            continue;
        auto comp = std::make_unique<TCompObj>();
        comp->Form = this;
        comp->ComponentName = object.name;
        comp->ComponentClass = object.className;
        comp->TargetClass = map.value(k);
        comp->TargetUnit = map.unit(k);
        comp->LineIndex = -1;
        comp->ObjectIndex = qsizetype(i);
        QByteArray name = comp->ComponentName;
        Components.emplace_back(std::move(name), std::move(comp));
    }
    return !Components.empty();
}

bool TFormObj::FindComponents(const TUpgradeMap& map) {
    Components.clear();
    if (Binary)
        return findBinaryComponents(map);
    TLineReader reader(FormLines);
    QByteArrayView first;
    if (!reader.next(&first)) // the form's own line names no component
        return false;
    ComponentLine found;
    while (nextComponentLine(reader, map, &found)) {
        auto comp = std::make_unique<TCompObj>();
        comp->Form = this;
        comp->ComponentName = std::move(found.name);
        comp->ComponentClass = std::move(found.className);
        comp->TargetClass = map.value(found.classIndex);
        comp->TargetUnit = map.unit(found.classIndex);
        comp->LineIndex = found.index;
        QByteArray name = comp->ComponentName;
        Components.emplace_back(std::move(name), std::move(comp));
    }
    return !Components.empty();
}

std::unique_ptr<TCompObj> TFormObj::RemoveComponent(TCompObj* component) {
    if (component == nullptr || component->Form == nullptr)
        return nullptr;
    auto& pairs = component->Form->Components;
    for (auto it = pairs.begin(); it != pairs.end(); ++it) {
        if (it->second.get() == component) {
            std::unique_ptr<TCompObj> taken = std::move(it->second);
            pairs.erase(it);
            return taken;
        }
    }
    return nullptr;
}

} // namespace engine
