#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace engine {
class TFormObj;
class TCompObj;
} // namespace engine

namespace ui {

// What the window's two commands need of the windows: the main window
// implements it over its widgets, and tests in memory.
class ProjectView {
public:
    virtual ~ProjectView() = default;

    // The path box.
    virtual QString projectPath() const = 0;
    // The folder the last scan read.
    virtual QString scannedFolder() const = 0;
    virtual void setProjectPath(const QString& path) = 0;
    // The folder browser, opening on start: the chosen folder, or nothing
    // when the user cancels.
    virtual std::optional<QString> browseForFolder(const QString& start) = 0;

    // Enables or disables the main window, so no other command can start.
    virtual void setMainEnabled(bool enabled) = 0;
    // The status window: its text, showing it in front, hiding it.
    virtual void setStatusText(const QString& text) = 0;
    virtual void showStatus() = 0;
    virtual void hideStatus() = 0;
    // The status window's cancel button, for a step that may stop: true
    // shows it and forgets an earlier click, false hides it. Hiding the
    // status window hides it too.
    virtual void offerCancel(bool offered) = 0;
    // Whether the cancel button was clicked since it was offered; a click
    // comes in while the command yields.
    virtual bool cancelRequested() const = 0;
    // The main window's status bar: one line that stays until the next.
    virtual void setStatusBarText(const QString& text) = 0;
    // Processes pending window messages.
    virtual void yield() = 0;
    // A modal message box with the information icon and an OK button.
    virtual void showInformation(const QString& text, const QString& caption) = 0;
    // A modal message box with the question icon and the buttons Yes and
    // No: true for Yes.
    virtual bool askQuestion(const QString& text, const QString& caption) = 0;
    // The standard error report for a failure's text (already ending as the
    // report wants it).
    virtual void showError(const QString& text) = 0;

    // Releases every form record of the last scan and empties both lists.
    virtual void clearProject() = 0;
    // Appends a row to the forms list: image 0 and no record for "所有",
    // image 1 and the form's record for a form. Rows own nothing.
    virtual void addFormRow(const QString& caption, int image, engine::TFormObj* form) = 0;
    // Selects row 0 of the forms list and runs its selection handler.
    virtual void selectAllFormsRow() = 0;

    // The components list.
    virtual int componentRowCount() const = 0;
    virtual bool isComponentRowTicked(int row) const = 0;
    virtual engine::TCompObj* componentRowData(int row) const = 0;
    // Deletes the rows at these indexes, all at once.
    virtual void deleteComponentRows(const std::vector<int>& rows) = 0;
};

} // namespace ui
