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
        const size_t g = groupOf(formOf[i]);
        TCompObj* c = selection[i];
        engine::UpgradeComponent(c, plan.changes);
        const size_t file = size_t(plan.changes.indexOf(c->Form->FormFile));
        const engine::ClassRules* own = rules.forClass(c->ComponentClass);
        if (own) {
            for (engine::TextEdit& edit :
                 c->Form->Binary ? engine::binaryPropertyEdits(
                                       c->Form->Binary->objects.at(size_t(c->ObjectIndex)), *own)
                                 : engine::propertyRuleEdits(c->Form->FormLines.bytes(),
                                                             *c->Form->Text, c->ObjectIndex, *own))
                plan.changes.addEdit(file, std::move(edit));
        }
        plan.changes.files()[file].planned.push_back(
            {c->ObjectIndex, c->TargetClass, own ? *own : engine::ClassRules()});
        QList<QByteArray>& formUnits = units[c->Form];
        if (!std::any_of(formUnits.begin(), formUnits.end(),
                         [c](const QByteArray& u) { return engine::sameText(u, c->TargetUnit); }))
            formUnits.append(c->TargetUnit);
        plan.components[g].push_back(c);
    }
    // The writer renames a group's files in order: units first, form files
    // last. A run that stops between the renames leaves units upgraded
    // beside form files that still name the ADO class, so the next scan
    // finds those components again and its upgrade finishes the forms (the
    // declarations and the uses clause already read as it would write
    // them). The other way round, the next scan would find nothing left to
    // upgrade in the form file and never come back to the unit.
    for (size_t g = 0; g < plan.forms.size(); ++g) {
        for (TFormObj* form : plan.forms[g]) {
            engine::AddUnitReference(form, plan.changes, units.value(form));
            const qsizetype unit = plan.changes.indexOf(form->UnitFile);
            if (!form->UnitLines.isEmpty() && unit >= 0)
                plan.changes.addToGroup(g, size_t(unit));
        }
        for (TFormObj* form : plan.forms[g])
            plan.changes.addToGroup(g, size_t(plan.changes.indexOf(form->FormFile)));
    }
    plan.changes.finish();
    return plan;
}

namespace {

// Whether edit puts one of the map's units into a uses clause.
bool isUnitReference(const engine::TextEdit& edit, const engine::TUpgradeMap& map) {
    if (edit.length != 0)
        return false;
    for (qsizetype k = 0; k < map.count(); ++k) {
        if (edit.text.contains(map.unit(k)))
            return true;
    }
    return false;
}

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

void addUnits(QList<QByteArray>& units, const QList<QByteArray>& more) {
    for (const QByteArray& unit : more) {
        if (!std::any_of(units.begin(), units.end(),
                         [&unit](const QByteArray& u) { return engine::sameText(u, unit); }))
            units.append(unit);
    }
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
    // What the rewrite makes of it, and why it is left when it is.
    std::vector<engine::TextEdit> edits;
    std::vector<engine::TextEdit> kept; // the component upgrade's, without the unit
    engine::LeftReason problem;
    bool fixed = false; // problem came from the search: it is never made again
};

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
    engine::ChangeSet& changes = plan.changes;

    // Why each file of found.files is left, in their order.
    std::vector<engine::LeftReason> left(found.files.size());
    // The forms' edits, made at once.
    struct FormEdits {
        std::vector<engine::TextEdit> edits;
        std::vector<engine::PlannedObject> planned;
    };
    std::vector<FormEdits> formEdits(found.files.size());
    std::vector<Candidate> candidates;
    std::vector<qsizetype> candidateOfFile(found.files.size(), -1);
    QHash<QString, size_t> candidateOfPath;
    auto bytesOf = [&changes](const Candidate& c) -> const QByteArray& {
        return c.known >= 0 ? changes.files()[size_t(c.known)].base : c.file->stamp.bytes;
    };
    auto addCandidate = [&](FileReferences& file) -> bool {
        Candidate c;
        c.file = &file;
        c.path = joinPath(folder, file.path);
        c.known = changes.indexOf(c.path);
        if (c.known >= 0 && !sameReading(changes.files()[size_t(c.known)].base, file.stamp.bytes))
            throw engine::FileCreateError(c.path, engine::FailureReason::ChangedOnDisk);
        c.rewritten = file.rewrittenCount();
        // An include file, or a fragment: a .pas without a unit heading.
        c.isInclude = file.kind == engine::SourceKind::Include ||
                      (file.kind == engine::SourceKind::Unit &&
                       engine::declaredUnitName(bytesOf(c)).isEmpty());
        // A file left for a reason the search found stays left; the files
        // it includes learn that it cannot take their units.
        c.problem = file.problem;
        c.fixed = !file.problem.isEmpty();
        if ((c.rewritten == 0 || c.fixed) && file.includes.empty())
            return false;
        candidateOfPath.insert(file.path, candidates.size());
        candidates.push_back(std::move(c));
        return true;
    };
    for (size_t i = 0; i < found.files.size(); ++i) {
        FileReferences& file = found.files[i];
        if (const qsizetype uncertain = qsizetype(file.references.size()) - file.certainCount())
            plan.uncertain.push_back({file.path, uncertain});
        if (!file.problem.isEmpty())
            left[i] = file.problem;
        if (file.kind == engine::SourceKind::Form) {
            if (!file.problem.isEmpty())
                continue;
            if (file.rewrittenCount() == 0)
                continue;
            const QString path = joinPath(folder, file.path);
            const qsizetype known = changes.indexOf(path);
            if (known >= 0 && !sameReading(changes.files()[size_t(known)].base, file.stamp.bytes))
                throw engine::FileCreateError(path, engine::FailureReason::ChangedOnDisk);
            const QByteArray& bytes =
                known >= 0 ? changes.files()[size_t(known)].base : file.stamp.bytes;
            formEdits[i].edits =
                engine::formReferenceEdits(bytes, map, rules, &formEdits[i].planned);
            continue;
        }
        if (addCandidate(file))
            candidateOfFile[i] = qsizetype(candidates.size()) - 1;
    }
    for (FileReferences& file : found.includers)
        addCandidate(file);

    // Which file includes which.
    const IncludeResolver resolver(found.sourcePaths, searchFolders(folder, found.sourcePaths));
    for (size_t c = 0; c < candidates.size(); ++c) {
        for (const engine::IncludeDirective& d : candidates[c].file->includes) {
            const qsizetype target = resolver.resolve(candidates[c].file->path, d.name);
            if (target < 0)
                continue;
            QStringList& included =
                plan.includedFiles[QDir::fromNativeSeparators(candidates[c].path)];
            const QString full =
                QDir::fromNativeSeparators(joinPath(folder, found.sourcePaths[target]));
            if (!included.contains(full))
                included.append(full);
            const auto t = candidateOfPath.constFind(found.sourcePaths[target]);
            if (t == candidateOfPath.cend() || *t == c)
                continue;
            candidates[c].includes.push_back({*t, &d});
            candidates[*t].includedBy.push_back({c, &d});
        }
    }

    // The units an include file's references need, its own and those of the
    // include files it brings in that are not left; empty for a file left.
    std::vector<QList<QByteArray>> needs(candidates.size());
    std::function<QList<QByteArray>(size_t, std::vector<char>&)> unitsNeeded =
        [&](size_t c, std::vector<char>& visiting) {
            QList<QByteArray> units;
            if (!candidates[c].problem.isEmpty() || visiting[c])
                return units;
            visiting[c] = 1;
            units = unitsOf(*candidates[c].file, map);
            for (const auto& [t, d] : candidates[c].includes) {
                if (candidates[t].isInclude && !d->inUsesClause)
                    addUnits(units, unitsNeeded(t, visiting));
            }
            visiting[c] = 0;
            return units;
        };

    // Each file's edits, given the include files that are not left; an
    // include file is left when no file includes it, one includes it inside
    // a uses clause, or one that includes it cannot take the units. Each
    // include file left may leave others: until nothing changes.
    // Only the files that include one newly left are made again.
    std::vector<char> dirty(candidates.size(), 1);
    std::vector<char> visiting(candidates.size(), 0);
    std::function<void(size_t)> includersDirty = [&](size_t t) {
        for (const auto& [by, d] : candidates[t].includedBy) {
            if (dirty[by])
                continue;
            dirty[by] = 1;
            if (candidates[by].isInclude)
                includersDirty(by);
        }
    };
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t c = 0; c < candidates.size(); ++c) {
            if (candidates[c].isInclude)
                needs[c] = unitsNeeded(c, visiting);
        }
        for (Candidate& c : candidates) {
            if ((c.isInclude && !c.problem.isEmpty()) || c.fixed ||
                !dirty[size_t(&c - candidates.data())])
                continue;
            dirty[size_t(&c - candidates.data())] = 0;
            const QByteArray& bytes = bytesOf(c);
            engine::UnitPlacement placement;
            placement.before = found.declaringUnits;
            placement.before.removeAll(c.file->declaringUnit);
            placement.codePage = found.codePage;
            for (const auto& [t, d] : c.includes) {
                if (!candidates[t].isInclude || d->inUsesClause || needs[t].isEmpty())
                    continue;
                addUnits(placement.units, needs[t]);
                if (placement.includedAt < 0)
                    placement.includedAt = d->offset;
            }
            engine::UnitReferenceEdit::Outcome outcome = engine::UnitReferenceEdit::Added;
            c.edits = engine::allReferenceEdits(bytes, c.file->kind, map, placement, &outcome);
            const bool wasLeft = !c.problem.isEmpty();
            c.problem = c.isInclude && (outcome == engine::UnitReferenceEdit::NotWanted ||
                                        outcome == engine::UnitReferenceEdit::NoHeading)
                            ? engine::LeftReason()
                            : engine::unitPlacementProblem(outcome, firstUnit(*c.file, map));
            if (c.problem.isEmpty() && c.rewritten > 0 && engine::overloadsCollide(bytes, map))
                c.problem.kind = engine::LeftReason::Kind::OverloadsCollide;
            if (c.problem.isEmpty() && c.known >= 0) {
                // A file the component upgrade writes: its edits go to the
                // same entry, made against the same bytes. BexarinthUnit is
                // placed as the rewrite of all references places it, which
                // knows the project's own classes of the five names. Where
                // the two would change the same bytes differently, the
                // component upgrade is made alone and the references are left.
                c.kept = changes.files()[size_t(c.known)].edits;
                c.kept.erase(std::remove_if(c.kept.begin(), c.kept.end(),
                                            [&map](const engine::TextEdit& e) {
                                                return isUnitReference(e, map);
                                            }),
                             c.kept.end());
                std::vector<engine::TextEdit> merged = c.kept;
                merged.insert(merged.end(), c.edits.begin(), c.edits.end());
                if (!engine::normalizeEdits(merged))
                    c.problem = {engine::LeftReason::Kind::ReferencesMeetComponents, {}, {}};
            }
            // An include file left for a reason of its own leaves what its
            // includers would take for it.
            if (c.isInclude && !wasLeft && !c.problem.isEmpty()) {
                changed = true;
                includersDirty(size_t(&c - candidates.data()));
            }
        }
        for (Candidate& c : candidates) {
            if (!c.isInclude || !c.problem.isEmpty() ||
                needs[size_t(&c - candidates.data())].isEmpty())
                continue;
            engine::LeftReason reason;
            if (c.includedBy.empty())
                reason = {
                    engine::LeftReason::Kind::IncludedFromNowhere, firstUnit(*c.file, map), {}};
            for (const auto& [by, d] : c.includedBy) {
                if (!reason.isEmpty())
                    break;
                const QByteArray includer = candidates[by].file->path.toUtf8();
                if (d->inUsesClause)
                    reason = {engine::LeftReason::Kind::IncludedInUsesClause, includer, {}};
                else if (!candidates[by].problem.isEmpty())
                    reason = {engine::LeftReason::Kind::IncluderTakesNoUnit, includer, {}};
            }
            if (!reason.isEmpty()) {
                c.problem = reason;
                changed = true;
                includersDirty(size_t(&c - candidates.data()));
            }
        }
    }

    // An include file and the files that include it are written all or
    // none: one group, joined to the group of a form whose unit is one of
    // them.
    std::vector<size_t> parent(candidates.size());
    for (size_t c = 0; c < parent.size(); ++c)
        parent[c] = c;
    std::function<size_t(size_t)> root = [&](size_t c) {
        return parent[c] == c ? c : parent[c] = root(parent[c]);
    };
    for (size_t c = 0; c < candidates.size(); ++c) {
        if (!candidates[c].isInclude || !candidates[c].problem.isEmpty() || needs[c].isEmpty())
            continue;
        for (const auto& [by, d] : candidates[c].includedBy)
            parent[root(by)] = root(c);
    }
    QHash<size_t, size_t> groupOfEntry;
    for (size_t g = 0; g < changes.groups().size(); ++g) {
        for (const size_t f : changes.groups()[g])
            groupOfEntry.insert(f, g);
    }
    QHash<size_t, size_t> groupOfRoot;
    auto mergeGroups = [&](size_t into, size_t from) {
        for (const size_t f : changes.groups()[from]) {
            changes.addToGroup(into, f);
            groupOfEntry.insert(f, into);
        }
        changes.clearGroup(from);
        plan.forms[into].insert(plan.forms[into].end(), plan.forms[from].begin(),
                                plan.forms[from].end());
        plan.forms[from].clear();
        plan.components[into].insert(plan.components[into].end(), plan.components[from].begin(),
                                     plan.components[from].end());
        plan.components[from].clear();
    };
    for (size_t c = 0; c < candidates.size(); ++c) {
        if (candidates[c].known < 0 || !candidates[c].problem.isEmpty() ||
            candidates[c].edits.empty())
            continue;
        const size_t g = groupOfEntry.value(size_t(candidates[c].known));
        const auto have = groupOfRoot.constFind(root(c));
        if (have == groupOfRoot.cend())
            groupOfRoot.insert(root(c), g);
        else if (*have != g) {
            const size_t into = qMin(*have, g);
            mergeGroups(into, qMax(*have, g));
            groupOfRoot[root(c)] = into;
        }
    }

    std::vector<char> counted(candidates.size(), 0);
    for (size_t c = 0; c < candidates.size(); ++c) {
        Candidate& cand = candidates[c];
        if (!cand.problem.isEmpty() || cand.edits.empty())
            continue;
        size_t entry = 0;
        if (cand.known >= 0) {
            entry = size_t(cand.known);
            changes.files()[entry].edits = std::move(cand.kept);
        } else {
            plan.stamps.push_back(std::move(cand.file->stamp));
            engine::FileStamp& stamp = plan.stamps.back();
            entry = changes.addFile(cand.path, stamp.bytes, &stamp, false);
            const auto have = groupOfRoot.constFind(root(c));
            size_t g = 0;
            if (have != groupOfRoot.cend()) {
                g = *have;
            } else {
                g = changes.addGroup();
                plan.forms.emplace_back();
                plan.components.emplace_back();
                groupOfRoot.insert(root(c), g);
            }
            changes.addToGroup(g, entry);
            groupOfEntry.insert(entry, g);
        }
        for (engine::TextEdit& edit : cand.edits)
            changes.addEdit(entry, std::move(edit));
        if (cand.rewritten > 0) {
            plan.references += cand.rewritten;
            ++plan.referenceFiles;
        }
    }
    // A group's form files are renamed last (see PlanUpgrade).
    for (size_t g = 0; g < changes.groups().size(); ++g)
        changes.formFilesLast(g);

    // The form files, each after the Pascal files it may share a group with.
    for (size_t i = 0; i < found.files.size(); ++i) {
        FileReferences& file = found.files[i];
        if (file.kind != engine::SourceKind::Form || !left[i].isEmpty() ||
            formEdits[i].edits.empty())
            continue;
        const QString path = joinPath(folder, file.path);
        const qsizetype known = changes.indexOf(path);
        size_t entry = 0;
        if (known >= 0) {
            entry = size_t(known);
        } else {
            plan.stamps.push_back(std::move(file.stamp));
            engine::FileStamp& stamp = plan.stamps.back();
            entry = changes.addFile(path, stamp.bytes, &stamp, false);
            changes.addToGroup(changes.addGroup(), entry);
            plan.forms.emplace_back();
            plan.components.emplace_back();
        }
        // A binary form's stream may change its length, which its resource
        // header says.
        if (engine::isBinaryFormFile(changes.files()[entry].base))
            changes.files()[entry].binaryForm = true;
        for (engine::TextEdit& edit : formEdits[i].edits)
            changes.addEdit(entry, std::move(edit));
        std::vector<engine::PlannedObject>& own = changes.files()[entry].planned;
        own.insert(own.end(), std::make_move_iterator(formEdits[i].planned.begin()),
                   std::make_move_iterator(formEdits[i].planned.end()));
        plan.references += file.rewrittenCount();
        ++plan.referenceFiles;
    }

    // The files left, in path order.
    for (size_t i = 0; i < found.files.size(); ++i) {
        engine::LeftReason reason = left[i];
        if (reason.isEmpty() && candidateOfFile[i] >= 0 &&
            candidates[size_t(candidateOfFile[i])].rewritten > 0)
            reason = candidates[size_t(candidateOfFile[i])].problem;
        if (!reason.isEmpty())
            plan.unclear.push_back({found.files[i].path, std::move(reason)});
    }
    changes.finish();
    return true;
}

void DropUnits(UpgradePlan& plan, const engine::TUpgradeMap& map, const engine::Rules& rules) {
    if (rules.dropUnits.isEmpty())
        return;
    for (engine::FileChange& change : plan.changes.files()) {
        const engine::SourceKind kind = engine::sourceKindOf(change.path);
        if (!engine::isPascalSource(kind))
            continue;
        const QByteArray edited = engine::applyEdits(change.base, change.edits);
        // The text the file's include directives bring in is the file's code
        // too: a name there keeps a unit as one in the file does. It is read
        // after the file's own text, whose offsets it leaves as they are.
        QByteArray text = edited;
        bool whole = true;
        const QHash<QString, QStringList>::const_iterator includes =
            plan.includedFiles.constFind(QDir::fromNativeSeparators(change.path));
        if (includes != plan.includedFiles.cend()) {
            QStringList pending = *includes;
            QSet<QString> seen;
            while (!pending.isEmpty() && whole) {
                const QString path = pending.takeFirst();
                if (seen.contains(path))
                    continue;
                seen.insert(path);
                const qsizetype entry = plan.changes.indexOf(path);
                try {
                    text +=
                        "\r\n" +
                        (entry >= 0 ? engine::applyEdits(plan.changes.files()[size_t(entry)].base,
                                                         plan.changes.files()[size_t(entry)].edits)
                                    : engine::readWholeFile(path));
                } catch (const engine::Failure&) {
                    whole = false; // what it brings in is not known: every unit stays
                }
                pending += plan.includedFiles.value(path);
            }
        }
        if (!whole)
            continue;
        // The component upgrade reads a form's unit from its uses clause on.
        engine::UnitDrop drop = engine::unitDropEdits(text, kind, map, rules, plan.codePage);
        if (std::any_of(drop.edits.begin(), drop.edits.end(), [&edited](const engine::TextEdit& e) {
                return e.offset + e.length > edited.size();
            }))
            continue;
        for (const engine::UnitDrop::Kept& k : drop.kept)
            plan.keptUnits.push_back({change.path, k.unit, k.reason, k.conditional});
        if (drop.edits.empty())
            continue;
        // One edit from the first byte that differs to the last.
        const QByteArray after = engine::applyEdits(edited, drop.edits);
        const QByteArray& before = change.base;
        qsizetype head = 0;
        while (head < before.size() && head < after.size() && before[head] == after[head])
            ++head;
        qsizetype tail = 0;
        while (tail < before.size() - head && tail < after.size() - head &&
               before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
            ++tail;
        change.edits = {
            {head, before.size() - head - tail, after.mid(head, after.size() - head - tail)}};
    }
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
    engine::writeChanges(
        plan.changes,
        [&](size_t g) {
            // The stamps now hold the bytes written: the lines are read anew from
            // them, so the record keeps one copy of each file.
            for (TFormObj* form : plan.forms[g]) {
                form->SetFormBytes(form->FormStamp.bytes);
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
