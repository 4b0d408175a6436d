#pragma once

// Small helpers shared by the engine tests: files in a temporary folder.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

// Lines joined with CR LF after each, as the tool writes them.
inline QByteArray crlf(std::initializer_list<const char*> lines) {
    QByteArray out;
    for (const char* l : lines)
        out += QByteArray(l) + "\r\n";
    return out;
}

#include "engine/changes/changeset.h"
#include "engine/changes/componentunits.h"
#include "engine/changes/componentupgrade.h"
#include "engine/disk/writer.h"
#include "engine/forms/formobj.h"

// A line list read from lines joined by CR LF, as if from a file.
inline engine::TLineList linesOf(const QList<QByteArray>& lines) {
    QByteArray bytes;
    for (const QByteArray& l : lines)
        bytes += l + "\r\n";
    return engine::TLineList::fromBytes(bytes);
}

// The change set that upgrades the form's components at these indexes and
// adds the unit reference, as one group: the unit first, as a run orders it.
inline engine::ChangeSet upgradeChanges(engine::TFormObj* form, std::vector<size_t> which = {0}) {
    engine::ChangeSet changes;
    const size_t group = changes.addGroup();
    for (const size_t k : which)
        engine::UpgradeComponent(form->Components.at(k).second.get(), changes);
    engine::AddUnitReference(form, changes);
    if (const qsizetype unit = changes.indexOf(form->UnitFile); unit >= 0)
        changes.addToGroup(group, size_t(unit));
    for (size_t f = 0; f < changes.files().size(); ++f)
        changes.addToGroup(group, f);
    changes.finish();
    return changes;
}

// The lines the change set gives path.
inline QList<QByteArray> linesAfter(const engine::ChangeSet& changes, const QString& path) {
    const qsizetype i = changes.indexOf(path);
    if (i < 0)
        return {};
    return engine::TLineList::fromBytes(engine::newBytes(changes.files()[size_t(i)])).lines();
}

// Upgrades the components and writes the form's files as a run does: once
// written, the record's lines are read anew from the bytes written.
inline void upgradeAndSave(engine::TFormObj* form, std::vector<size_t> which = {0}) {
    const engine::ChangeSet changes = upgradeChanges(form, std::move(which));
    engine::writeChanges(changes, [form](size_t) {
        form->SetFormBytes(form->FormStamp.bytes);
        if (!form->UnitLines.isEmpty())
            form->UnitLines = engine::TLineList::fromBytes(form->UnitStamp.bytes);
    });
}
