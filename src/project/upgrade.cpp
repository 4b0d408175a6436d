#include "project/upgrade.h"

#include "engine/changes/componentunits.h"
#include "engine/changes/componentupgrade.h"
#include "engine/changes/readback.h"
#include "engine/changes/textedit.h"
#include "engine/disk/failure.h"
#include "engine/disk/paths.h"
#include "engine/forms/binaryform.h"
#include "engine/forms/formproperties.h"
#include "engine/forms/formreferences.h"
#include "engine/pascal/references.h"
#include "engine/pascal/usesclause.h"
#include "engine/text/textrules.h"
#include "project/displaytext.h"
#include "project/referencesearch.h"
#include "project/sources.h"
#include "project/threadpool.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <functional>
#include <stdexcept>

namespace project {

using engine::TCompObj;
using engine::TFormObj;

namespace {

QString holderText(const engine::LockHolder& holder) {
    const QString program =
        holder.program.isEmpty() ? QStringLiteral("an unknown program") : holder.program;
    const QString host = holder.host.isEmpty() ? QStringLiteral("an unknown host") : holder.host;
    return QStringLiteral("%1, process %2 on %3").arg(program).arg(holder.pid).arg(host);
}

} // namespace

ProjectBusyError::ProjectBusyError(const QString& folder, const engine::LockHolder& holder)
    : Failure(QStringLiteral("Another run is upgrading the project folder \"%1\": %2. Try again "
                             "once it has ended")
                  .arg(QDir::toNativeSeparators(engine::displayPath(folder)), holderText(holder))),
      m_folder(folder), m_holder(holder) {}

namespace {

// Raises ProjectBusyError when a live run of another process holds the lock
// of folder itself.
void refuseIfHeld(const QString& folder) {
    if (!engine::lockedByOtherRun(folder))
        return;
    engine::LockHolder holder;
    QString reason;
    engine::RunLock probe;
    if (probe.tryLock(folder, &holder, &reason) == engine::RunLock::Busy)
        throw ProjectBusyError(folder, holder);
}

} // namespace

engine::RunLock LockProject(const QString& folder) {
    engine::RunLock lock;
    engine::LockHolder holder;
    QString reason;
    switch (lock.tryLock(folder, &holder, &reason)) {
    case engine::RunLock::Taken:
        break;
    case engine::RunLock::Busy:
        throw ProjectBusyError(folder, holder);
    case engine::RunLock::Failed:
        throw engine::FileCreateError(QDir(folder).filePath(engine::runLockFileName()), reason);
    }
    // A run over a folder above this one writes these files too. Its lock
    // is looked for once this one is held: a run over a folder above that
    // starts meanwhile finds this lock before it writes (CheckNoOtherRun),
    // so of two such runs at least one sees the other.
    QString above = QFileInfo(folder).absolutePath();
    for (QString previous; above != previous; previous = above, above = QFileInfo(above).path())
        refuseIfHeld(above);
    return lock;
}

void CheckNoOtherRun(const UpgradePlan& plan) {
    // Each folder once: a folder met before has had its folders above
    // looked at too.
    QSet<QString> seen;
    for (const engine::FileChange& change : plan.changes.files()) {
        QString folder = QFileInfo(change.path).absolutePath();
        for (QString previous; folder != previous && !seen.contains(folder);
             previous = folder, folder = QFileInfo(folder).path()) {
            seen.insert(folder);
            refuseIfHeld(folder);
        }
    }
}

namespace {

// Forms joined into groups by the files they share.
class FormGroups {
public:
    size_t add(TFormObj* form) {
        const auto found = m_index.constFind(form);
        if (found != m_index.cend())
            return *found;
        const size_t i = m_forms.size();
        m_index.insert(form, i);
        m_forms.push_back(form);
        m_parent.push_back(i);
        join(i, form->FormFile, form->FormStamp);
        if (!form->UnitLines.isEmpty())
            join(i, form->UnitFile, form->UnitStamp);
        return i;
    }
    size_t root(size_t i) {
        while (m_parent[i] != i)
            i = m_parent[i] = m_parent[m_parent[i]];
        return i;
    }
    const std::vector<TFormObj*>& forms() const { return m_forms; }

private:
    // Files are told apart by what they are, so that one file reached under
    // two names (a link) joins the forms that read it.
    void join(size_t form, const QString& path, const engine::FileStamp& stamp) {
        QString file = engine::stampIdentity(stamp);
        if (file.isEmpty())
            file = engine::fileIdentity(path);
        const auto owner = m_fileOwner.constFind(file);
        if (owner == m_fileOwner.cend()) {
            m_fileOwner.insert(file, form);
            return;
        }
        // The group keeps the earlier form as its root, so groups stay in
        // the order of their first form.
        const size_t a = root(*owner);
        const size_t b = root(form);
        if (a != b)
            m_parent[std::max(a, b)] = std::min(a, b);
    }

    QHash<const TFormObj*, size_t> m_index;
    QHash<QString, size_t> m_fileOwner;
    std::vector<TFormObj*> m_forms;
    std::vector<size_t> m_parent;
};

} // namespace

namespace {

// Adds each unit of more that units does not name (compared without regard
// to case), in order.
void addUnits(QList<QByteArray>& units, const QList<QByteArray>& more) {
    for (const QByteArray& unit : more) {
        if (!std::any_of(units.begin(), units.end(),
                         [&unit](const QByteArray& u) { return engine::sameText(u, unit); }))
            units.append(unit);
    }
}

// Adds to changes what upgrading component c makes in its form file and its
// unit (the component step), and the property rules of its class (the
// property rule step), with what the read-back check is to expect.
void planComponent(TCompObj* c, const engine::Rules& rules, engine::ChangeSet& changes) {
    engine::UpgradeComponent(c, changes);
    const size_t file = size_t(changes.indexOf(c->Form->FormFile));
    const engine::ClassRules* own = rules.forClass(c->ComponentClass);
    if (own) {
        TFormObj& form = *c->Form;
        for (engine::TextEdit& edit :
             form.Binary ? engine::binaryPropertyEdits(
                               form.Binary->objects.at(size_t(c->ObjectIndex)), *own)
                         : engine::propertyRuleEdits(form.FormLines.bytes(), form.TextTree(),
                                                     c->ObjectIndex, *own))
            changes.addEdit(file, std::move(edit), engine::EditStep::PropertyRule);
    }
    changes.files()[file].planned.push_back(
        {c->ObjectIndex, c->TargetClass, own ? *own : engine::ClassRules()});
}

// States the units group g's forms need in their units' uses clauses (the
// uses-clause step puts them in), and puts the group's files in the order
// the writer renames them: units first, form files last. A run that stops between the renames
// leaves units upgraded beside form files that still name the ADO class, so the next scan finds
// those components again and its upgrade finishes the forms (the
// declarations and the uses clause already read as it would write them).
// The other way round, the next scan would find nothing left to upgrade in
// the form file and never come back to the unit.
void planGroupUnits(UpgradePlan& plan, size_t g,
                    const QHash<const TFormObj*, QList<QByteArray>>& units) {
    for (TFormObj* form : plan.forms[g]) {
        const qsizetype unit = plan.changes.indexOf(form->UnitFile);
        if (form->UnitLines.isEmpty() || unit < 0)
            continue;
        plan.unitNeeds[size_t(unit)].push_back(engine::componentUnitNeed(units.value(form)));
        plan.changes.addToGroup(g, size_t(unit));
    }
    for (TFormObj* form : plan.forms[g])
        plan.changes.addToGroup(g, size_t(plan.changes.indexOf(form->FormFile)));
}

} // namespace

UpgradePlan PlanUpgrade(const std::vector<TCompObj*>& selection, const engine::Rules& rules) {
    FormGroups groups;
    std::vector<size_t> formOf;
    formOf.reserve(selection.size());
    for (TCompObj* c : selection)
        formOf.push_back(groups.add(c->Form));

    UpgradePlan plan;
    std::vector<size_t> groupOfRoot(groups.forms().size(), SIZE_MAX);
    auto groupOf = [&](size_t form) {
        size_t& g = groupOfRoot[groups.root(form)];
        if (g == SIZE_MAX) {
            g = plan.changes.addGroup();
            plan.forms.emplace_back();
            plan.components.emplace_back();
        }
        return g;
    };
    // Groups in the order of their first form, forms in the order of their
    // first component.
    for (size_t f = 0; f < groups.forms().size(); ++f)
        plan.forms[groupOf(f)].push_back(groups.forms()[f]);
    // The units of the classes each form's components become, in run order.
    QHash<const TFormObj*, QList<QByteArray>> units;
    for (size_t i = 0; i < selection.size(); ++i) {
        TCompObj* c = selection[i];
        planComponent(c, rules, plan.changes);
        // A form's components come one after another in run order: once its
        // last is planned, its tree is let go, so that planning a project
        // holds one form's tree at a time (one met again is read again).
        if (i + 1 == selection.size() || selection[i + 1]->Form != c->Form)
            c->Form->ReleaseTextTree();
        addUnits(units[c->Form], {c->TargetUnit});
        plan.components[groupOf(formOf[i])].push_back(c);
    }
    for (size_t g = 0; g < plan.forms.size(); ++g)
        planGroupUnits(plan, g, units);
    plan.changes.finish();
    return plan;
}

namespace {

// The unit of the first rewritten reference's class, which the reports name.
QByteArray firstUnit(const FileReferences& file, const engine::TUpgradeMap& map) {
    for (const engine::Reference& r : file.references) {
        if (r.rewritten())
            return map.unit(r.classIndex);
    }
    return engine::kUnitName.toByteArray();
}

} // namespace

namespace {

// The units of the classes of a file's rewritten references, in order.
QList<QByteArray> unitsOf(const FileReferences& file, const engine::TUpgradeMap& map) {
    QList<QByteArray> units;
    for (const engine::Reference& r : file.references) {
        if (!r.rewritten())
            continue;
        const QByteArray unit = map.unit(r.classIndex);
        if (!std::any_of(units.begin(), units.end(),
                         [&unit](const QByteArray& u) { return engine::sameText(u, unit); }))
            units.append(unit);
    }
    return units;
}

// A folder or a file relative to the project folder, "/" between its parts
// ("." for the folder itself), or empty when it lies outside it (or is
// absolute).
QString insideFolder(const QString& relative) {
    if (relative.startsWith(QLatin1Char('/')) ||
        (relative.size() > 1 && relative[1] == QLatin1Char(':')))
        return QString();
    const QString clean = QDir::cleanPath(relative);
    if (clean == QLatin1String("..") || clean.startsWith(QLatin1String("../")))
        return QString();
    return clean;
}

// The folders the project's files name for the compiler to search, relative
// to the project folder, in order: the folder of each program (.dpr), then
// the unit and include search paths of the .dproj beside it
// (DCC_UnitSearchPath, DCC_IncludePath), each entry relative to the .dproj's
// folder; entries built from macros ("$(BDS)\...") and folders outside the
// project folder are passed over.
QStringList searchFolders(const QString& folder, const QStringList& sourcePaths) {
    QStringList folders;
    auto add = [&folders](const QString& f) {
        if (!folders.contains(f, Qt::CaseInsensitive))
            folders.append(f);
    };
    for (const QString& path : sourcePaths) {
        if (engine::sourceKindOf(path) != engine::SourceKind::Program)
            continue;
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString dir = slash < 0 ? QString() : path.left(slash);
        add(dir);
        QByteArray dproj;
        try {
            dproj = engine::readWholeFile(
                joinPath(folder, path.left(path.size() - engine::fileExtension(path).size()) +
                                     QStringLiteral(".dproj")));
        } catch (const engine::Failure&) {
            continue; // no .dproj beside it, or one that cannot be read
        }
        for (const char* tag : {"DCC_UnitSearchPath", "DCC_IncludePath"}) {
            const QByteArray open = QByteArray("<") + tag + '>';
            const QByteArray close = QByteArray("</") + tag + '>';
            for (qsizetype at = dproj.indexOf(open); at >= 0; at = dproj.indexOf(open, at + 1)) {
                const qsizetype from = at + open.size();
                const qsizetype to = dproj.indexOf(close, from);
                if (to < 0)
                    break;
                for (const QByteArray& entry : dproj.mid(from, to - from).split(';')) {
                    const QString text = QString::fromUtf8(entry.trimmed())
                                             .replace(QLatin1Char('\\'), QLatin1Char('/'));
                    if (text.isEmpty() || text.contains(QLatin1String("$(")))
                        continue;
                    const QString inside =
                        insideFolder(dir.isEmpty() ? text : dir + QLatin1Char('/') + text);
                    if (!inside.isEmpty())
                        add(inside);
                }
            }
        }
    }
    return folders;
}

// Finds the file an include directive names among the files the search
// read, as Delphi looks for it: a name without an extension gets ".pas";
// "*" stands for the including file's name; the name is looked for beside
// the including file, then in each search folder. File names are compared
// as Windows compares them, without regard to letter case, a name that
// matches in case coming first.
class IncludeResolver {
public:
    IncludeResolver(const QStringList& paths, QStringList folders) : m_folders(std::move(folders)) {
        for (qsizetype i = 0; i < paths.size(); ++i) {
            m_exact.insert(paths[i], i);
            m_folded[paths[i].toLower()].append(i);
        }
    }
    // The index of the file in paths, or -1.
    qsizetype resolve(const QString& includer, const QByteArray& name) const {
        QString text = QString::fromUtf8(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
        const qsizetype slash = includer.lastIndexOf(QLatin1Char('/'));
        const QString dir = slash < 0 ? QString() : includer.left(slash);
        const QString file = includer.mid(slash + 1);
        if (text.contains(QLatin1Char('*')))
            text.replace(QLatin1Char('*'),
                         file.left(file.size() - engine::fileExtension(file).size()));
        if (!text.mid(text.lastIndexOf(QLatin1Char('/')) + 1).contains(QLatin1Char('.')))
            text += QStringLiteral(".pas");
        QStringList folders{dir};
        folders += m_folders;
        for (const QString& f : std::as_const(folders)) {
            const QString path = insideFolder(f.isEmpty() ? text : f + QLatin1Char('/') + text);
            if (path.isEmpty())
                continue;
            const auto exact = m_exact.constFind(path);
            if (exact != m_exact.cend())
                return *exact;
            const auto folded = m_folded.constFind(path.toLower());
            if (folded != m_folded.cend() && folded->size() == 1)
                return folded->front();
        }
        return -1;
    }

private:
    QStringList m_folders;
    QHash<QString, qsizetype> m_exact;
    QHash<QString, QList<qsizetype>> m_folded;
};

// Whether the bytes the plan holds for a file and the bytes the search read
// are one reading: the same bytes in memory when both came through one
// store; otherwise (two readings) equal bytes.
bool sameReading(const QByteArray& planned, const QByteArray& searched) {
    return (planned.constData() == searched.constData() && planned.size() == searched.size()) ||
           planned == searched;
}

// One Pascal file that the rewrite may change: one with references, or one
// that includes a file.
struct Candidate {
    FileReferences* file = nullptr;
    QString path;         // full
    qsizetype known = -1; // its entry in the plan, or -1
    qsizetype rewritten = 0;
    // An include file or a fragment: its references need the units in the
    // files that include it.
    bool isInclude = false;
    // The files it includes that the search found, each with the directive.
    std::vector<std::pair<size_t, const engine::IncludeDirective*>> includes;
    // The candidates that include it.
    std::vector<std::pair<size_t, const engine::IncludeDirective*>> includedBy;
    // What the rewrite makes of it (its uses-clause edits among them), and
    // why it is left when it is.
    std::vector<engine::TextEdit> edits;
    // What its uses-clause edits were placed by, when they were.
    engine::UnitPlacement unitsPlaced;
    engine::LeftReason problem;
    bool fixed = false; // problem came from the search: it is never made again
};

// The rewrite of all references over what the search found: the Pascal
// files it may change (the candidates), each decided given the include files
// that are not left, and the form files' edits, then all of it put into the
// plan.
class ReferenceRewrite {
public:
    ReferenceRewrite(UpgradePlan& plan, ReferenceSearch& found, const QString& folder,
                     const engine::TUpgradeMap& map, const engine::Rules& rules)
        : m_plan(plan), m_changes(plan.changes), m_found(found), m_folder(folder), m_map(map),
          m_rules(rules), m_left(found.files.size()), m_formEdits(found.files.size()),
          m_candidateOfFile(found.files.size(), -1) {}

    // Reads what the search found: the files left, the forms' edits, the
    // candidates, and which includes which.
    void collect();
    // Decides every candidate's edits until no include file is left anew.
    void settle();
    // Puts the edits into the plan, the files left into plan.unclear.
    void addToPlan();

private:
    struct FormEdits {
        std::vector<engine::TextEdit> edits;
        std::vector<engine::PlannedObject> planned;
    };

    const QByteArray& bytesOf(const Candidate& c) const {
        return c.known >= 0 ? m_changes.files()[size_t(c.known)].base : c.file->stamp.bytes;
    }
    size_t indexOf(const Candidate& c) const { return size_t(&c - m_candidates.data()); }
    // The entry of path in the plan, or -1; FileCreateError when the plan
    // holds other bytes for it than the search read.
    qsizetype knownEntry(const QString& path, const engine::FileStamp& stamp) const;
    void collectForm(size_t i);
    bool addCandidate(FileReferences& file);
    void linkIncludes();
    // The units an include file's references need, its own and those of the
    // include files it brings in that are not left; empty for a file left.
    QList<QByteArray> unitsNeeded(size_t c, std::vector<char>& visiting) const;
    // Marks the files that include t, and those that include them, to be
    // made again.
    void includersDirty(size_t t);
    // Makes c's edits and decides whether it is left; true when c is an
    // include file newly left.
    bool decide(Candidate& c);
    // Why include file c cannot be migrated with its includers, or empty.
    engine::LeftReason includeProblem(const Candidate& c) const;
    // Joins each include file's group with its includers', and with the
    // group of a form whose unit is one of them.
    void joinGroups();
    void mergeGroups(size_t into, size_t from);
    size_t root(size_t c) { return m_parent[c] == c ? c : m_parent[c] = root(m_parent[c]); }
    void addCandidateEdits(size_t c);
    void addFormEdits(size_t i);

    UpgradePlan& m_plan;
    engine::ChangeSet& m_changes;
    ReferenceSearch& m_found;
    const QString& m_folder;
    const engine::TUpgradeMap& m_map;
    const engine::Rules& m_rules;
    // Why each file of found.files is left, and the forms' edits, made at
    // once, in their order.
    std::vector<engine::LeftReason> m_left;
    std::vector<FormEdits> m_formEdits;
    std::vector<Candidate> m_candidates;
    std::vector<qsizetype> m_candidateOfFile;
    QHash<QString, size_t> m_candidateOfPath;
    std::vector<QList<QByteArray>> m_needs; // per candidate (unitsNeeded)
    std::vector<char> m_dirty;              // per candidate: to be made again
    std::vector<size_t> m_parent;           // per candidate: the include groups
    QHash<size_t, size_t> m_groupOfEntry;
    QHash<size_t, size_t> m_groupOfRoot;
};

qsizetype ReferenceRewrite::knownEntry(const QString& path, const engine::FileStamp& stamp) const {
    const qsizetype known = m_changes.indexOf(path);
    if (known >= 0 && !sameReading(m_changes.files()[size_t(known)].base, stamp.bytes))
        throw engine::FileCreateError(path, engine::FailureReason::ChangedOnDisk);
    return known;
}

void ReferenceRewrite::collectForm(size_t i) {
    FileReferences& file = m_found.files[i];
    if (!file.problem.isEmpty() || file.rewrittenCount() == 0)
        return;
    const qsizetype known = knownEntry(joinPath(m_folder, file.path), file.stamp);
    const QByteArray& bytes = known >= 0 ? m_changes.files()[size_t(known)].base : file.stamp.bytes;
    m_formEdits[i].edits =
        engine::formReferenceEdits(bytes, file.references, m_map, m_rules, &m_formEdits[i].planned);
}

bool ReferenceRewrite::addCandidate(FileReferences& file) {
    Candidate c;
    c.file = &file;
    c.path = joinPath(m_folder, file.path);
    c.known = knownEntry(c.path, file.stamp);
    c.rewritten = file.rewrittenCount();
    // An include file, or a fragment: a .pas without a unit heading.
    c.isInclude =
        file.kind == engine::SourceKind::Include ||
        (file.kind == engine::SourceKind::Unit && engine::declaredUnitName(bytesOf(c)).isEmpty());
    // A file left for a reason the search found stays left; the files it
    // includes learn that it cannot take their units.
    c.problem = file.problem;
    c.fixed = !file.problem.isEmpty();
    if ((c.rewritten == 0 || c.fixed) && file.includes.empty())
        return false;
    m_candidateOfPath.insert(file.path, m_candidates.size());
    m_candidates.push_back(std::move(c));
    return true;
}

void ReferenceRewrite::collect() {
    for (size_t i = 0; i < m_found.files.size(); ++i) {
        FileReferences& file = m_found.files[i];
        if (const qsizetype uncertain = qsizetype(file.references.size()) - file.certainCount())
            m_plan.uncertain.push_back({file.path, uncertain});
        if (!file.problem.isEmpty())
            m_left[i] = file.problem;
        if (file.kind == engine::SourceKind::Form)
            collectForm(i);
        else if (addCandidate(file))
            m_candidateOfFile[i] = qsizetype(m_candidates.size()) - 1;
    }
    for (FileReferences& file : m_found.includers)
        addCandidate(file);
    linkIncludes();
}

void ReferenceRewrite::linkIncludes() {
    const IncludeResolver resolver(m_found.sourcePaths,
                                   searchFolders(m_folder, m_found.sourcePaths));
    for (size_t c = 0; c < m_candidates.size(); ++c) {
        for (const engine::IncludeDirective& d : m_candidates[c].file->includes) {
            const qsizetype target = resolver.resolve(m_candidates[c].file->path, d.name);
            if (target < 0)
                continue;
            QStringList& included =
                m_plan.includedFiles[QDir::fromNativeSeparators(m_candidates[c].path)];
            const QString full =
                QDir::fromNativeSeparators(joinPath(m_folder, m_found.sourcePaths[target]));
            if (!included.contains(full))
                included.append(full);
            const auto t = m_candidateOfPath.constFind(m_found.sourcePaths[target]);
            if (t == m_candidateOfPath.cend() || *t == c)
                continue;
            m_candidates[c].includes.push_back({*t, &d});
            m_candidates[*t].includedBy.push_back({c, &d});
        }
    }
}

QList<QByteArray> ReferenceRewrite::unitsNeeded(size_t c, std::vector<char>& visiting) const {
    QList<QByteArray> units;
    if (!m_candidates[c].problem.isEmpty() || visiting[c])
        return units;
    visiting[c] = 1;
    units = unitsOf(*m_candidates[c].file, m_map);
    for (const auto& [t, d] : m_candidates[c].includes) {
        if (m_candidates[t].isInclude && !d->inUsesClause)
            addUnits(units, unitsNeeded(t, visiting));
    }
    visiting[c] = 0;
    return units;
}

void ReferenceRewrite::includersDirty(size_t t) {
    for (const auto& [by, d] : m_candidates[t].includedBy) {
        if (m_dirty[by])
            continue;
        m_dirty[by] = 1;
        if (m_candidates[by].isInclude)
            includersDirty(by);
    }
}

bool ReferenceRewrite::decide(Candidate& c) {
    const QByteArray& bytes = bytesOf(c);
    engine::UnitPlacement placement;
    placement.before = m_found.declaringUnits;
    placement.before.removeAll(c.file->declaringUnit);
    placement.codePage = m_found.codePage;
    for (const auto& [t, d] : c.includes) {
        if (!m_candidates[t].isInclude || d->inUsesClause || m_needs[t].isEmpty())
            continue;
        addUnits(placement.units, m_needs[t]);
        if (placement.includedAt < 0)
            placement.includedAt = d->offset;
    }
    engine::UnitReferenceEdit::Outcome outcome = engine::UnitReferenceEdit::Added;
    c.edits =
        engine::allReferenceEdits(bytes, c.file->kind, m_map, placement, &outcome, &c.unitsPlaced);
    const bool wasLeft = !c.problem.isEmpty();
    c.problem = c.isInclude && (outcome == engine::UnitReferenceEdit::NotWanted ||
                                outcome == engine::UnitReferenceEdit::NoHeading)
                    ? engine::LeftReason()
                    : engine::unitPlacementProblem(outcome, firstUnit(*c.file, m_map));
    if (c.problem.isEmpty() && c.rewritten > 0 && engine::overloadsCollide(bytes, m_map))
        c.problem.kind = engine::LeftReason::Kind::OverloadsCollide;
    if (c.problem.isEmpty() && c.known >= 0) {
        // A file the component upgrade writes: its edits go to the same
        // entry, made against the same bytes. The uses clause is planned
        // later, from every step's needs; the references' need of
        // BexarinthUnit stands for the component upgrade's (neededUnitEdits).
        // Where the references' edits and the components' would change the
        // same bytes differently, the component upgrade is made alone and
        // the references are left.
        std::vector<engine::TextEdit> merged = m_changes.files()[size_t(c.known)].edits;
        merged.insert(merged.end(), c.edits.begin(), c.edits.end());
        if (!engine::normalizeEdits(merged))
            c.problem = {engine::LeftReason::Kind::ReferencesMeetComponents, {}, {}};
    }
    // An include file left for a reason of its own leaves what its includers
    // would take for it.
    return c.isInclude && !wasLeft && !c.problem.isEmpty();
}

engine::LeftReason ReferenceRewrite::includeProblem(const Candidate& c) const {
    if (c.includedBy.empty())
        return {engine::LeftReason::Kind::IncludedFromNowhere, firstUnit(*c.file, m_map), {}};
    for (const auto& [by, d] : c.includedBy) {
        const QByteArray includer = m_candidates[by].file->path.toUtf8();
        if (d->inUsesClause)
            return {engine::LeftReason::Kind::IncludedInUsesClause, includer, {}};
        if (!m_candidates[by].problem.isEmpty())
            return {engine::LeftReason::Kind::IncluderTakesNoUnit, includer, {}};
    }
    return engine::LeftReason();
}

// Each file's edits, given the include files that are not left; an include
// file is left when no file includes it, one includes it inside a uses
// clause, or one that includes it cannot take the units. Each include file
// left may leave others: until nothing changes. Only the files that include
// one newly left are made again.
void ReferenceRewrite::settle() {
    m_needs.assign(m_candidates.size(), {});
    m_dirty.assign(m_candidates.size(), 1);
    std::vector<char> visiting(m_candidates.size(), 0);
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t c = 0; c < m_candidates.size(); ++c) {
            if (m_candidates[c].isInclude)
                m_needs[c] = unitsNeeded(c, visiting);
        }
        for (Candidate& c : m_candidates) {
            if ((c.isInclude && !c.problem.isEmpty()) || c.fixed || !m_dirty[indexOf(c)])
                continue;
            m_dirty[indexOf(c)] = 0;
            if (decide(c)) {
                changed = true;
                includersDirty(indexOf(c));
            }
        }
        for (Candidate& c : m_candidates) {
            if (!c.isInclude || !c.problem.isEmpty() || m_needs[indexOf(c)].isEmpty())
                continue;
            engine::LeftReason reason = includeProblem(c);
            if (!reason.isEmpty()) {
                c.problem = reason;
                changed = true;
                includersDirty(indexOf(c));
            }
        }
    }
}

void ReferenceRewrite::mergeGroups(size_t into, size_t from) {
    for (const size_t f : m_changes.groups()[from]) {
        m_changes.addToGroup(into, f);
        m_groupOfEntry.insert(f, into);
    }
    m_changes.clearGroup(from);
    std::vector<TFormObj*>& forms = m_plan.forms[into];
    forms.insert(forms.end(), m_plan.forms[from].begin(), m_plan.forms[from].end());
    m_plan.forms[from].clear();
    std::vector<TCompObj*>& components = m_plan.components[into];
    components.insert(components.end(), m_plan.components[from].begin(),
                      m_plan.components[from].end());
    m_plan.components[from].clear();
}

// An include file and the files that include it are written all or none:
// one group, joined to the group of a form whose unit is one of them.
void ReferenceRewrite::joinGroups() {
    m_parent.resize(m_candidates.size());
    for (size_t c = 0; c < m_parent.size(); ++c)
        m_parent[c] = c;
    for (size_t c = 0; c < m_candidates.size(); ++c) {
        if (!m_candidates[c].isInclude || !m_candidates[c].problem.isEmpty() ||
            m_needs[c].isEmpty())
            continue;
        for (const auto& [by, d] : m_candidates[c].includedBy)
            m_parent[root(by)] = root(c);
    }
    for (size_t g = 0; g < m_changes.groups().size(); ++g) {
        for (const size_t f : m_changes.groups()[g])
            m_groupOfEntry.insert(f, g);
    }
    for (size_t c = 0; c < m_candidates.size(); ++c) {
        if (m_candidates[c].known < 0 || !m_candidates[c].problem.isEmpty() ||
            m_candidates[c].edits.empty())
            continue;
        const size_t g = m_groupOfEntry.value(size_t(m_candidates[c].known));
        const auto have = m_groupOfRoot.constFind(root(c));
        if (have == m_groupOfRoot.cend()) {
            m_groupOfRoot.insert(root(c), g);
        } else if (*have != g) {
            const size_t into = qMin(*have, g);
            mergeGroups(into, qMax(*have, g));
            m_groupOfRoot[root(c)] = into;
        }
    }
}

void ReferenceRewrite::addCandidateEdits(size_t c) {
    Candidate& cand = m_candidates[c];
    if (!cand.problem.isEmpty() || cand.edits.empty())
        return;
    size_t entry = 0;
    if (cand.known >= 0) {
        entry = size_t(cand.known);
    } else {
        m_plan.stamps.push_back(std::move(cand.file->stamp));
        engine::FileStamp& stamp = m_plan.stamps.back();
        entry = m_changes.addFile(cand.path, stamp.bytes, &stamp, false);
        const auto have = m_groupOfRoot.constFind(root(c));
        size_t g = 0;
        if (have != m_groupOfRoot.cend()) {
            g = *have;
        } else {
            g = m_changes.addGroup();
            m_plan.forms.emplace_back();
            m_plan.components.emplace_back();
            m_groupOfRoot.insert(root(c), g);
        }
        m_changes.addToGroup(g, entry);
        m_groupOfEntry.insert(entry, g);
    }
    // The references' edits go in; their units are the file's need, met by
    // the uses-clause step with the edits the placement made here.
    engine::UnitNeed need;
    need.step = engine::EditStep::Reference;
    need.kind = cand.file->kind;
    need.placement = std::move(cand.unitsPlaced);
    need.placed.emplace();
    m_changes.files()[entry].edits.reserve(m_changes.files()[entry].edits.size() +
                                           cand.edits.size());
    for (engine::TextEdit& edit : cand.edits) {
        if (edit.step == engine::EditStep::UsesClause)
            need.placed->push_back(std::move(edit));
        else
            m_changes.addEdit(entry, std::move(edit));
    }
    // Moved into the plan: the candidate lets its vector go, as every file's
    // edits would otherwise be held twice until the plan is made.
    std::vector<engine::TextEdit>().swap(cand.edits);
    m_plan.unitNeeds[entry].push_back(std::move(need));
    if (cand.rewritten > 0) {
        m_plan.references += cand.rewritten;
        ++m_plan.referenceFiles;
    }
}

void ReferenceRewrite::addFormEdits(size_t i) {
    FileReferences& file = m_found.files[i];
    if (file.kind != engine::SourceKind::Form || !m_left[i].isEmpty() ||
        m_formEdits[i].edits.empty())
        return;
    const QString path = joinPath(m_folder, file.path);
    const qsizetype known = m_changes.indexOf(path);
    size_t entry = 0;
    if (known >= 0) {
        entry = size_t(known);
    } else {
        m_plan.stamps.push_back(std::move(file.stamp));
        engine::FileStamp& stamp = m_plan.stamps.back();
        entry = m_changes.addFile(path, stamp.bytes, &stamp, false);
        m_changes.addToGroup(m_changes.addGroup(), entry);
        m_plan.forms.emplace_back();
        m_plan.components.emplace_back();
    }
    // A binary form's stream may change its length, which its resource
    // header says.
    if (engine::isBinaryFormFile(m_changes.files()[entry].base))
        m_changes.files()[entry].binaryForm = true;
    for (engine::TextEdit& edit : m_formEdits[i].edits)
        m_changes.addEdit(entry, std::move(edit), engine::EditStep::Reference);
    std::vector<engine::TextEdit>().swap(m_formEdits[i].edits);
    std::vector<engine::PlannedObject>& own = m_changes.files()[entry].planned;
    own.insert(own.end(), std::make_move_iterator(m_formEdits[i].planned.begin()),
               std::make_move_iterator(m_formEdits[i].planned.end()));
    m_plan.references += file.rewrittenCount();
    ++m_plan.referenceFiles;
}

void ReferenceRewrite::addToPlan() {
    joinGroups();
    for (size_t c = 0; c < m_candidates.size(); ++c)
        addCandidateEdits(c);
    // A group's form files are renamed last (see PlanUpgrade).
    for (size_t g = 0; g < m_changes.groups().size(); ++g)
        m_changes.formFilesLast(g);
    // The form files, each after the Pascal files it may share a group with.
    for (size_t i = 0; i < m_found.files.size(); ++i)
        addFormEdits(i);
    // The files left, in path order.
    for (size_t i = 0; i < m_found.files.size(); ++i) {
        engine::LeftReason reason = m_left[i];
        if (reason.isEmpty() && m_candidateOfFile[i] >= 0 &&
            m_candidates[size_t(m_candidateOfFile[i])].rewritten > 0)
            reason = m_candidates[size_t(m_candidateOfFile[i])].problem;
        if (!reason.isEmpty())
            m_plan.unclear.push_back({m_found.files[i].path, std::move(reason)});
    }
    m_changes.finish();
}

} // namespace

bool AddAllReferences(UpgradePlan& plan, const QString& folder, const engine::TUpgradeMap& map,
                      engine::CodePage codePage, const engine::Rules& rules,
                      const ReferenceProgressFn& progress) {
    SourceStore files(folder);
    return AddAllReferences(plan, files, map, codePage, rules, progress);
}

bool AddAllReferences(UpgradePlan& plan, SourceStore& files, const engine::TUpgradeMap& map,
                      engine::CodePage codePage, const engine::Rules& rules,
                      const ReferenceProgressFn& progress) {
    const QString& folder = files.folder();
    ReferenceSearchOptions options;
    options.keepBytes = true;
    options.codePage = codePage;
    ReferenceSearch found = FindReferences(files, map, options, progress);
    // A search cut short has not read every file: the plan gets nothing of it.
    if (found.stopped)
        return false;
    plan.codePage = found.codePage;
    plan.detectedCharset = found.detectedCharset;
    plan.decidedFiles = found.decidedFiles;
    for (PassedOver& item : found.passedOver)
        addPassedOver(plan.passedOver, std::move(item));
    ReferenceRewrite rewrite(plan, found, folder, map, rules);
    rewrite.collect();
    rewrite.settle();
    rewrite.addToPlan();
    return true;
}

namespace {

// An entry's edits as the plan leaves them so far: those in the change set
// and the uses-clause edits planned for it that are not in yet, sorted.
std::vector<engine::TextEdit> plannedEdits(const engine::FileChange& change,
                                           const std::vector<engine::TextEdit>& uses) {
    std::vector<engine::TextEdit> edits = change.edits;
    if (uses.empty())
        return edits;
    edits.insert(edits.end(), uses.begin(), uses.end());
    if (!engine::normalizeEdits(edits))
        throw std::logic_error("two different edits of the same bytes");
    return edits;
}

// The text path's include directives bring in, each file as the plan leaves
// it (its bytes as read and its planned edits, uses[entry] among them) or,
// when the plan does not write it, as it is on disk, held in read. False
// when a file of it cannot be read: what it brings in is not known.
bool includedTexts(const UpgradePlan& plan, const QString& path,
                   const std::vector<std::vector<engine::TextEdit>>& uses,
                   std::vector<engine::PlannedText>& texts, std::deque<QByteArray>& read) {
    QStringList pending = plan.includedFiles.value(QDir::fromNativeSeparators(path));
    QSet<QString> seen;
    while (!pending.isEmpty()) {
        const QString file = pending.takeFirst();
        if (seen.contains(file))
            continue;
        seen.insert(file);
        const qsizetype entry = plan.changes.indexOf(file);
        if (entry >= 0) {
            const engine::FileChange& change = plan.changes.files()[size_t(entry)];
            texts.push_back({change.base, plannedEdits(change, uses[size_t(entry)])});
        } else {
            try {
                read.push_back(engine::readWholeFile(file));
            } catch (const engine::Failure&) {
                return false;
            }
            texts.push_back({read.back(), {}});
        }
        pending += plan.includedFiles.value(file);
    }
    return true;
}

// The uses-clause edits of entry file as the drop of rules.dropUnits leaves
// them, with the drop's edits; uses[file] is the units put in, and the
// other entries' are read where the file includes them.
std::vector<engine::TextEdit> dropUnits(UpgradePlan& plan, size_t file,
                                        const std::vector<std::vector<engine::TextEdit>>& uses,
                                        const engine::TUpgradeMap& map,
                                        const engine::Rules& rules) {
    const engine::FileChange& change = plan.changes.files()[file];
    const engine::SourceKind kind = engine::sourceKindOf(change.path);
    if (rules.dropUnits.isEmpty() || !engine::isPascalSource(kind))
        return uses[file];
    // The text the file's include directives bring in is the file's code
    // too: a name there keeps a unit as one in the file does.
    std::vector<engine::PlannedText> included;
    std::deque<QByteArray> read;
    if (!includedTexts(plan, change.path, uses, included, read))
        return uses[file]; // what it brings in is not known: every unit stays
    engine::PlannedText planned{change.base, plannedEdits(change, uses[file])};
    engine::UnitDrop drop =
        engine::unitDropEdits(planned, kind, included, map, rules, plan.codePage);
    for (const engine::UnitDrop::Kept& k : drop.kept)
        plan.keptUnits.push_back({change.path, k.unit, k.reason, k.conditional});
    if (drop.edits.empty())
        return uses[file];
    // The units put in as the drop leaves them, and the drop's edits.
    std::vector<engine::TextEdit> clause;
    for (engine::TextEdit& e : planned.edits) {
        if (e.step == engine::EditStep::UsesClause)
            clause.push_back(std::move(e));
    }
    clause.insert(clause.end(), std::make_move_iterator(drop.edits.begin()),
                  std::make_move_iterator(drop.edits.end()));
    return clause;
}

} // namespace

void PlanUsesClauses(UpgradePlan& plan, const engine::TUpgradeMap& map,
                     const engine::Rules& rules) {
    std::vector<engine::FileChange>& files = plan.changes.files();
    // The units each file needs, placed on its bytes as read.
    std::vector<std::vector<engine::TextEdit>> uses(files.size());
    for (auto it = plan.unitNeeds.cbegin(); it != plan.unitNeeds.cend(); ++it)
        uses[it.key()] = engine::neededUnitEdits(files[it.key()].base, it.value());
    // Each file's uses clause goes into its entry once, as the drop leaves
    // it; a file read later through an include directive sees it there.
    for (size_t f = 0; f < files.size(); ++f) {
        std::vector<engine::TextEdit> clause = dropUnits(plan, f, uses, map, rules);
        uses[f].clear();
        for (engine::TextEdit& edit : clause)
            plan.changes.addEdit(f, std::move(edit));
        if (!engine::normalizeEdits(files[f].edits))
            throw std::logic_error("two different edits of the same bytes");
    }
    // Met: a plan with needs left has not been through this step.
    plan.unitNeeds.clear();
}

namespace {

// Why one entry's new bytes do not read back as planned; empty when they do
// or when it has no edits.
QByteArray readBackProblem(const engine::FileChange& change, engine::ByteReading reading) {
    if (change.edits.empty())
        return QByteArray();
    const engine::SourceKind kind = engine::sourceKindOf(change.path);
    if (kind == engine::SourceKind::Form || change.binaryForm || !change.planned.empty())
        return engine::formReadBackProblem(change.base, engine::newBytes(change), change.planned);
    if (engine::isPascalSource(kind))
        return engine::unitReadBackProblem(change.base, change.edits, engine::newBytes(change),
                                           reading);
    return QByteArray();
}

} // namespace

void CheckReadBack(UpgradePlan& plan, const QString& folder) {
    const engine::ByteReading reading = plan.codePage == engine::CodePage::DoubleByte
                                            ? engine::ByteReading::DoubleByte
                                            : engine::ByteReading::SingleByte;
    // Each file is read back on its own, on a few threads, each taking the
    // next entry; the first failure in entry order is the one raised.
    const std::vector<engine::FileChange>& files = plan.changes.files();
    std::vector<QByteArray> problems(files.size());
    const qsizetype count = qsizetype(files.size());
    runOnThreads(count, threadsFor(count, 16), [&](qsizetype i, int) {
        problems[size_t(i)] = readBackProblem(files[size_t(i)], reading);
        return true;
    });
    for (size_t g = 0; g < plan.changes.groups().size(); ++g) {
        for (const size_t f : plan.changes.groups()[g]) {
            if (problems[f].isEmpty())
                continue;
            plan.unclear.push_back({relativePath(folder, files[f].path),
                                    {engine::LeftReason::Kind::NotReadBack, {}, problems[f]}});
            plan.changes.dropGroup(g);
            plan.forms[g].clear();
            plan.components[g].clear();
            break;
        }
    }
}

void WriteUpgrade(UpgradePlan& plan, const std::function<void(size_t)>& written,
                  qsizetype batchFiles) {
    // Units that would get their classes' references without the unit that
    // declares them: never written half migrated.
    if (!plan.unitNeeds.isEmpty())
        throw std::logic_error("a plan written before its uses clauses were made");
    engine::writeChanges(
        plan.changes,
        [&](size_t g) {
            // The stamps now hold the bytes written: the lines are read anew from
            // them, so the record keeps one copy of each file; the tree is read
            // when a step asks for it.
            for (TFormObj* form : plan.forms[g]) {
                form->SetFormBytes(form->FormStamp.bytes, false);
                if (!form->UnitLines.isEmpty())
                    form->UnitLines = engine::TLineList::fromBytes(form->UnitStamp.bytes);
            }
            // The bytes read are needed no more: letting the entries go keeps
            // one copy of each file in memory, not the old and the new.
            for (const size_t f : plan.changes.groups()[g]) {
                engine::FileChange& change = plan.changes.files()[f];
                change.base = QByteArray();
                change.edits = std::vector<engine::TextEdit>();
            }
            if (written)
                written(g);
            for (TCompObj* c : plan.components[g])
                TFormObj::RemoveComponent(c).reset();
            plan.components[g].clear();
        },
        batchFiles);
}

} // namespace project
