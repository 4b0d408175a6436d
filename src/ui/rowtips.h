#pragma once

// The tooltips of the rows of the forms list and the components list. Many
// forms share a class name (a project may hold hundreds of "TDM"), so a row
// tells where its form comes from.

#include <QString>

class QTreeWidgetItem;

namespace engine {
class TFormObj;
class TCompObj;
} // namespace engine

namespace ui {

// A form row's tooltip: its form file's path relative to the project folder.
QString formRowTip(const engine::TFormObj& form, const QString& projectFolder);

// A component row's tooltip, one line each: its form file, the line of its
// object line in that file (counted from 1), and the unit file, or that the
// form has none. Paths are relative to the project folder.
QString componentRowTip(const engine::TCompObj& component, const QString& projectFolder);

// Gives every column of row the tooltip tip, so it shows wherever the
// pointer rests on the row.
void setRowTip(QTreeWidgetItem* row, const QString& tip);

} // namespace ui
