#pragma once

#include "ui/ProjectCommands.h"

#include <QStringList>

namespace ui {

// The windows' part of the commands, held in memory: the path box, the two
// lists and what would have been shown. Tests drive the window's scan and
// upgrade run through it.
class HeadlessView : public ProjectView {
public:
    struct FormRow {
        QString caption;
        int image = 0;
        engine::TFormObj* form = nullptr;
    };
    struct ComponentRow {
        engine::TCompObj* component = nullptr;
        bool ticked = false;
    };

    explicit HeadlessView(project::FormRecords& records) : m_records(records) {}

    // What the folder browser answers; nothing means the user cancels.
    std::optional<QString> browseAnswer;
    // Called for every yield, e.g. to report progress.
    std::function<void()> onYield;

    QString path;
    QString scanned; // the path box when the last scan cleared the lists
    bool mainEnabled = true;
    bool statusShown = false;
    bool cancelOffered = false; // the status window's cancel button is shown
    bool cancelClicked = false; // and was clicked since
    QString statusBar;
    QString statusText;
    QStringList statusTexts;  // every status text set, in order
    QStringList informations; // every message box, as "caption|text"
    QStringList errors;       // every error report
    QStringList questions;    // every question, as "caption|text"
    bool answer = false;      // the answer to every question: yes or no
    std::vector<FormRow> formRows;
    std::vector<ComponentRow> componentRows;
    int selectedFormRow = -1;

    // Selects a row of the forms list as a click would, filling the
    // components list; -1 clears the selection and leaves it as it is.
    void selectFormRow(int row);
    // Ticks every row of the components list.
    void tickAll();

    QString projectPath() const override { return path; }
    QString scannedFolder() const override { return scanned; }
    void setProjectPath(const QString& p) override { path = p; }
    std::optional<QString> browseForFolder(const QString& start) override;
    void setMainEnabled(bool enabled) override { mainEnabled = enabled; }
    void setStatusText(const QString& text) override;
    void showStatus() override { statusShown = true; }
    void hideStatus() override {
        statusShown = false;
        cancelOffered = false;
    }
    void offerCancel(bool offered) override {
        cancelOffered = offered;
        cancelClicked = false;
    }
    bool cancelRequested() const override { return cancelClicked; }
    void setStatusBarText(const QString& text) override { statusBar = text; }
    void yield() override;
    void showInformation(const QString& text, const QString& caption) override;
    bool askQuestion(const QString& text, const QString& caption) override {
        questions.append(caption + u'|' + text);
        return answer;
    }
    void showError(const QString& text) override { errors.append(text); }
    void clearProject() override;
    void addFormRow(const QString& caption, int image, engine::TFormObj* form) override;
    void selectAllFormsRow() override { selectFormRow(0); }
    int componentRowCount() const override { return int(componentRows.size()); }
    bool isComponentRowTicked(int row) const override { return componentRows.at(row).ticked; }
    engine::TCompObj* componentRowData(int row) const override {
        return componentRows.at(row).component;
    }
    void deleteComponentRows(const std::vector<int>& rows) override;

private:
    project::FormRecords& m_records;
};

} // namespace ui
