/*
 * Builds the tooltips of the form and component rows from their files' paths, each made relative
 * to the project folder and shown by shownPath, and puts one tooltip on every column of a tree
 * row.
 */
#include "ui/rowtips.h"

#include "engine/disk/fileaccess.h"
#include "engine/forms/formobj.h"
#include "project/displaytext.h"

#include <QDir>
#include <QTreeWidgetItem>

namespace ui {

namespace {

QString shownPath(const QString& projectFolder, const QString& path) {
    // The native separators come last, so on Windows any "/" left in the relative path shows as
    // "\".
    return QDir::toNativeSeparators(
        engine::displayPath(project::relativePath(projectFolder, path)));
}

} // namespace

QString formRowTip(const engine::TFormObj& form, const QString& projectFolder) {
    return shownPath(projectFolder, form.FormFile);
}

QString componentRowTip(const engine::TCompObj& component, const QString& projectFolder) {
    // Form is dereferenced unchecked, so every component passed in must have one.
    const engine::TFormObj& form = *component.Form;
    // A form without unit lines has no unit file that the upgrade writes.
    const QString unit =
        form.UnitLines.isEmpty() ? QStringLiteral("无") : shownPath(projectFolder, form.UnitFile);
    // A binary form file has no lines.
    const QString line = form.Binary ? QStringLiteral("无（二进制窗体文件）")
                                     : QString::number(component.LineIndex + 1);
    return QStringLiteral("窗体文件：%1\n行：%2\n单元文件：%3")
        .arg(shownPath(projectFolder, form.FormFile), line, unit);
}

void setRowTip(QTreeWidgetItem* row, const QString& tip) {
    // A row with no columns gets no tooltip.
    for (int column = 0; column < row->columnCount(); ++column)
        row->setToolTip(column, tip);
}

} // namespace ui
