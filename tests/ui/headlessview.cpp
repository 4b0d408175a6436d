/*
 * Implements the in-memory view's methods that do more than set one field. Selecting a form row
 * refills the component rows from the shared records, and clearProject empties the records and
 * both lists and notes the path box in scanned. Status texts and messages are also logged in order
 * for tests to read.
 */
#include "headlessview.h"

#include <algorithm>

namespace ui {

void HeadlessView::selectFormRow(int row) {
    if (row < 0 || row >= int(formRows.size())) {
        selectedFormRow = -1;
        return;
    }
    selectedFormRow = row;
    componentRows.clear();
    // Row 0 is the row selectAllFormsRow picks, so it passes no form to componentsToShow; any
    // other row passes its own form.
    const engine::TFormObj* form = row == 0 ? nullptr : formRows[size_t(row)].form;
    for (engine::TCompObj* c : project::componentsToShow(m_records, form))
        componentRows.push_back({c, false});
}

void HeadlessView::tickAll() {
    for (ComponentRow& row : componentRows)
        row.ticked = true;
}

std::optional<QString> HeadlessView::browseForFolder(const QString&) {
    return browseAnswer;
}

void HeadlessView::setStatusText(const QString& text) {
    statusText = text;
    statusTexts.append(text);
}

void HeadlessView::yield() {
    if (onYield)
        onYield();
}

void HeadlessView::showInformation(const QString& text, const QString& caption) {
    informations.append(caption + u'|' + text);
}

void HeadlessView::clearProject() {
    scanned = path;
    m_records.clear();
    formRows.clear();
    componentRows.clear();
    selectedFormRow = -1;
}

void HeadlessView::addFormRow(const QString& caption, int image, engine::TFormObj* form) {
    formRows.push_back({caption, image, form});
}

void HeadlessView::deleteComponentRows(const std::vector<int>& rows) {
    std::vector<int> sorted = rows;
    // Erasing from the highest index down keeps the indices not yet erased pointing at the same
    // rows: for rows {1, 3}, row 3 goes first, then row 1.
    std::sort(sorted.rbegin(), sorted.rend());
    for (const int row : sorted)
        componentRows.erase(componentRows.begin() + row);
}

} // namespace ui
