#include "engine/formobj.h"

#include "engine/fileaccess.h"
#include "engine/textrules.h"

namespace engine {

TUpgradeMap::TUpgradeMap()
    : m_entries{"TAdoConnection=TBexarinthConnection", "TAdoQuery=TBexarinthQuery",
                "TAdoTable=TBexarinthTable", "TAdoStoredProc=TBexarinthStoredProc",
                "TAdoDataSet=TBexarinthDataSet"} {}

QByteArray TUpgradeMap::value(qsizetype k) const {
    const QByteArray& e = m_entries.at(k);
    const qsizetype eq = e.indexOf('=');
    return eq < 0 ? QByteArray() : e.mid(eq + 1);
}

int TUpgradeMap::IndexOfUpgradeClass(QByteArrayView className) const {
    for (qsizetype k = 0; k < m_entries.size(); ++k) {
        const QByteArray& e = m_entries[k];
        const qsizetype eq = e.indexOf('=');
        if (sameText(QByteArrayView(e).first(eq < 0 ? e.size() : eq), className))
            return int(k);
    }
    return -1;
}

// Whether the line, with its spaces removed, begins with keyword; if so, rest
// gets the text after it, spaces removed. Most lines fail on their first
// non-space byte, and none is copied before it passes.
static bool keywordLineRest(QByteArrayView line, QByteArrayView keyword, QByteArray* rest) {
    const char* p = line.data();
    const char* const end = p + line.size();
    qsizetype matched = 0;
    for (; p < end && matched < keyword.size(); ++p) {
        if (*p == ' ')
            continue;
        if (*p != keyword[matched])
            return false;
        ++matched;
    }
    if (matched < keyword.size())
        return false;
    rest->resize(end - p);
    char* out = rest->data();
    for (; p < end; ++p) {
        if (*p != ' ')
            *out++ = *p;
    }
    rest->truncate(out - rest->constData());
    return true;
}

static bool objectLineRest(QByteArrayView line, QByteArray* rest) {
    return keywordLineRest(line, "object", rest);
}

QByteArray formClassOf(QByteArrayView firstLine) {
    // Editors that save the form as UTF-8 may put a byte-order mark first.
    if (firstLine.startsWith("\xEF\xBB\xBF"))
        firstLine = firstLine.sliced(3);
    QByteArray rest;
    if (!objectLineRest(firstLine, &rest) && !keywordLineRest(firstLine, "inherited", &rest))
        return QByteArray();
    return rest.mid(rest.indexOf(':') + 1);
}

QByteArrayView classBeforeIndex(QByteArrayView afterColon) {
    const qsizetype bracket = afterColon.indexOf('[');
    return bracket < 0 ? afterColon : afterColon.first(bracket);
}

void TFormObj::LoadFiles() {
    UnitFile = changeFileExtension(FormFile, QStringLiteral(".pas"));
    FormLines = TLineList::fromBytes(readWholeFile(FormFile, &FormStamp));
    UnitLines.clear();
    UnitStamp = FileStamp();
    const QString unit = findFileIgnoringCase(UnitFile);
    if (!unit.isEmpty()) {
        UnitFile = unit;
        UnitLines = TLineList::fromBytes(readWholeFile(UnitFile, &UnitStamp));
    }
    // An empty form file has no first line; it reads like a binary form.
    FormClass = FormLines.isEmpty() ? QByteArray() : formClassOf(FormLines.at(0));
}

bool TFormObj::FindComponents(const TUpgradeMap& map) {
    Components.clear();
    QByteArray rest;
    for (qsizetype i = 1; i < FormLines.count(); ++i) {
        if (!objectLineRest(FormLines.at(i), &rest))
            continue;
        const qsizetype p = rest.indexOf(':');
        if (p < 0)
            continue;
        const QByteArrayView className = classBeforeIndex(QByteArrayView(rest).sliced(p + 1));
        const int k = map.IndexOfUpgradeClass(className);
        if (k < 0)
            continue;
        auto comp = std::make_unique<TCompObj>();
        comp->Form = this;
        comp->ComponentName = rest.left(p);
        comp->ComponentClass = className.toByteArray();
        comp->TargetClass = map.value(k);
        comp->LineIndex = i;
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
