#include "engine/forms/formobj.h"
#include "engine/disk/paths.h"

#include "engine/disk/fileaccess.h"
#include "engine/forms/formreferences.h"
#include "engine/text/textrules.h"

namespace engine {

namespace {

// The disk itself, with the folders' listings kept in listings when given.
class DiskReader final : public SourceReader {
public:
    explicit DiskReader(FolderListings* listings) : m_listings(listings) {}
    QByteArray read(const QString& path, FileStamp* stamp) override {
        return readWholeFile(path, stamp);
    }
    bool readIfRegular(const QString& path, QByteArray* bytes, FileStamp* stamp) override {
        return readFileIfRegular(path, bytes, stamp);
    }
    QString findIgnoringCase(const QString& path) override {
        return m_listings ? m_listings->findFileIgnoringCase(path) : findFileIgnoringCase(path);
    }

private:
    FolderListings* m_listings;
};

} // namespace

void TFormObj::LoadFiles(FolderListings* listings) {
    DiskReader disk(listings);
    LoadFiles(disk);
}

void TFormObj::LoadFiles(SourceReader& files) {
    UnitFile = changeFileExtension(FormFile, QStringLiteral(".pas"));
    // A text form file's tree is left to FindComponents.
    SetFormBytes(files.read(FormFile, &FormStamp), false);
    UnitLines.clear();
    UnitStamp = FileStamp();
    // The unit under the form's own name is simply read; only when there is
    // no such file is the folder searched for the name in another case.
    QByteArray unitBytes;
    bool haveUnit = files.readIfRegular(UnitFile, &unitBytes, &UnitStamp);
    if (!haveUnit) {
        const QString unit = files.findIgnoringCase(UnitFile);
        if (!unit.isEmpty()) {
            UnitFile = unit;
            unitBytes = files.read(UnitFile, &UnitStamp);
            haveUnit = true;
        }
    }
    if (haveUnit)
        UnitLines = TLineList::fromBytes(unitBytes);
    setFormClass();
}

void TFormObj::setFormClass() {
    // The form's class is its form object's, unless that is inline; a text
    // form file's is read from the form's header alone.
    const bool binary = Binary != nullptr;
    TextFormObject header;
    const bool named =
        binary ? !Binary->objects.empty() && !(Binary->objects.front().flags & BinaryObject::Inline)
               : readTextFormHeader(FormLines.bytes(), &header) &&
                     header.kind != TextFormObject::Inline;
    if (!named)
        FormClass.clear();
    else if (binary)
        FormClass = Binary->objects.front().className;
    else
        FormClass = spanOf(FormLines.bytes(), header.classFrom, header.classTo).toByteArray();
}

void TFormObj::SetFormBytes(const QByteArray& bytes, bool readTextTree) {
    if (isBinaryFormFile(bytes)) {
        Binary = std::make_unique<BinaryForm>(readBinaryForm(bytes));
        FormLines = TLineList();
        FormProblem = Binary->problem;
        Text.reset();
    } else {
        Binary.reset();
        FormLines = TLineList::fromBytes(bytes);
        Text.reset();
        FormProblem.clear();
        if (readTextTree) {
            Text = std::make_unique<TextForm>(readTextForm(bytes));
            FormProblem = Text->problem;
        }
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

const TextForm& TFormObj::TextTree() {
    if (!Text) {
        Text = std::make_unique<TextForm>(readTextForm(FormLines.bytes()));
        FormProblem = Text->problem;
    }
    return *Text;
}

bool TFormObj::findTextComponents(const TUpgradeMap& map) {
    // A tree not read yet (LoadFiles leaves it to this search, and lines
    // may be set without SetFormBytes) is read here.
    TextTree();
    if (!Text->readable())
        return false;
    const QByteArray& bytes = FormLines.bytes();
    for (size_t i = 1; i < Text->objects.size(); ++i) {
        const TextFormObject& object = Text->objects[i];
        if (object.kind != TextFormObject::Object || object.nameFrom == object.nameTo)
            continue;
        const QByteArrayView className = spanOf(bytes, object.classFrom, object.classTo);
        const int k = map.IndexOfUpgradeClass(className);
        if (k < 0)
            continue;
        auto comp = std::make_unique<TCompObj>();
        comp->Form = this;
        comp->ComponentName = spanOf(bytes, object.nameFrom, object.nameTo).toByteArray();
        // Spelt as the map spells it (as it mostly is), the class shares the
        // map's bytes.
        const QByteArray mapped = map.name(k);
        comp->ComponentClass =
            className == QByteArrayView(mapped) ? mapped : className.toByteArray();
        comp->TargetClass = map.value(k);
        comp->TargetUnit = map.unit(k);
        comp->LineIndex = object.line;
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
    // A component's class is spelt in the form file's bytes: a text form file
    // whose tree is not read yet and that names no class of the map anywhere
    // has none, and is not read as a form at all (most forms of a project
    // hold no component of the map; reading the tree is most of a scan's
    // work). Its problem, if it has one, stays unasked: only a form that
    // names the classes is reported as not understood.
    if (!Text && !namesAClassOf(FormLines.bytes(), map))
        return false;
    return findTextComponents(map);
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
