#include "project/upgrade.h"

#include "engine/binaryform.h"
#include "engine/failure.h"
#include "engine/formproperties.h"
#include "engine/readback.h"
#include "engine/references.h"
#include "engine/rewrite.h"
#include "engine/saving.h"
#include "engine/textedit.h"
#include "engine/textrules.h"
#include "engine/usesclause.h"
#include "project/displaytext.h"
#include "project/referencesearch.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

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

bool AddAllReferences(UpgradePlan& plan, const QString& folder, const engine::TUpgradeMap& map,
                      engine::CodePage codePage, const engine::Rules& rules,
                      const ReferenceProgressFn& progress) {
    ReferenceSearchOptions options;
    options.keepBytes = true;
    options.codePage = codePage;
    ReferenceSearch found = FindReferences(folder, map, options, progress);
    // A search cut short has not read every file: the plan gets nothing of it.
    if (found.stopped)
        return false;
    plan.codePage = found.codePage;
    plan.detectedCharset = found.detectedCharset;
    plan.decidedFiles = found.decidedFiles;
    for (PassedOver& item : found.passedOver)
        addPassedOver(plan.passedOver, std::move(item));
    engine::ChangeSet& changes = plan.changes;
    for (FileReferences& file : found.files) {
        if (const qsizetype left = qsizetype(file.references.size()) - file.certainCount())
            plan.uncertain.push_back({file.path, left});
        if (!file.problem.isEmpty()) {
            plan.unclear.push_back({file.path, file.problem});
            continue;
        }
        const qsizetype count = file.rewrittenCount();
        if (count == 0)
            continue;
        const QString path = joinPath(folder, file.path);
        const qsizetype known = changes.indexOf(path);
        if (known >= 0 && changes.files()[size_t(known)].base != file.stamp.bytes)
            throw engine::FileCreateError(path, engine::FailureReason::ChangedOnDisk);
        const QByteArray& bytes =
            known >= 0 ? changes.files()[size_t(known)].base : file.stamp.bytes;
        std::vector<engine::TextEdit> edits;
        std::vector<engine::PlannedObject> planned;
        if (file.kind == engine::SourceKind::Form) {
            edits = engine::formReferenceEdits(bytes, map, rules, &planned);
        } else {
            engine::UnitPlacement placement;
            placement.before = found.declaringUnits;
            placement.before.removeAll(file.declaringUnit);
            placement.codePage = found.codePage;
            engine::UnitReferenceEdit::Outcome outcome = engine::UnitReferenceEdit::Added;
            edits = engine::allReferenceEdits(bytes, file.kind, map, placement, &outcome);
            engine::LeftReason problem =
                engine::unitPlacementProblem(outcome, firstUnit(file, map));
            if (problem.isEmpty() && engine::overloadsCollide(bytes, map))
                problem.kind = engine::LeftReason::Kind::OverloadsCollide;
            if (!problem.isEmpty()) {
                plan.unclear.push_back({file.path, problem});
                continue;
            }
        }
        size_t entry = 0;
        if (known >= 0) {
            // A file the component upgrade writes: its edits go to the same
            // entry, made against the same bytes. BexarinthUnit is placed as
            // the rewrite of all references places it, which knows the
            // project's own classes of the five names.
            entry = size_t(known);
            std::vector<engine::TextEdit> kept = changes.files()[entry].edits;
            kept.erase(std::remove_if(
                           kept.begin(), kept.end(),
                           [&map](const engine::TextEdit& e) { return isUnitReference(e, map); }),
                       kept.end());
            // Where the two would change the same bytes differently, the
            // component upgrade is made alone and the references are left.
            std::vector<engine::TextEdit> merged = kept;
            merged.insert(merged.end(), edits.begin(), edits.end());
            if (!engine::normalizeEdits(merged)) {
                plan.unclear.push_back(
                    {file.path, {engine::LeftReason::Kind::ReferencesMeetComponents, {}, {}}});
                continue;
            }
            changes.files()[entry].edits = std::move(kept);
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
        if (file.kind == engine::SourceKind::Form &&
            engine::isBinaryFormFile(changes.files()[entry].base))
            changes.files()[entry].binaryForm = true;
        for (engine::TextEdit& edit : edits)
            changes.addEdit(entry, std::move(edit));
        std::vector<engine::PlannedObject>& own = changes.files()[entry].planned;
        own.insert(own.end(), std::make_move_iterator(planned.begin()),
                   std::make_move_iterator(planned.end()));
        plan.references += count;
        ++plan.referenceFiles;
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
        // The component upgrade reads a form's unit from its uses clause on.
        const engine::UnitDrop drop =
            engine::unitDropEdits(edited, kind, map, rules, plan.codePage);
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
    std::vector<std::exception_ptr> failures(files.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i = next++; i < files.size(); i = next++) {
            try {
                problems[i] = readBackProblem(files[i], reading);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    const size_t threads = std::min<size_t>({size_t(std::max(1, QThread::idealThreadCount())), 4,
                                             std::max<size_t>(1, files.size() / 16)});
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers)
        t.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure)
            std::rethrow_exception(failure);
    }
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
