#pragma once

#include "ui_MainUnit.h"

#include "engine/forms/formobj.h"
#include "project/rulefile.h"
#include "project/scan.h"
#include "ui/ProjectView.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QList>
#include <QWidget>
#include <functional>
#include <optional>

class QTreeWidget;
class QTreeWidgetItem;

// The main window: the path box, the forms list, the components list, the
// three buttons and the status bar. It owns the upgrade map and the form records of the last
// scan, and gives the project scan and the upgrade run their view of the
// windows.
class TMainForm : public QWidget, public Ui::TMainForm, public ui::ProjectView {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The five 16x16 pictures: 0 the "所有" row, 1 a form row, 2 to 4 the
    // buttons btnSelectProject, btnSelectAll and btnDoUpgrade.
    QList<QIcon> ImageList1;

    // The dialogs the commands open. Each starts as the real modal dialog;
    // tests put answers in their place so nothing waits for a click.
    // The folder browser: the chosen folder, or nothing when cancelled.
    std::function<std::optional<QString>(const QString& start)> FolderBrowser;
    // A message box with the information icon and an OK button.
    std::function<void(const QString& text, const QString& caption)> InformationBox;
    // A message box with the question icon and the buttons Yes and No.
    std::function<bool(const QString& text, const QString& caption)> QuestionBox;
    // The standard error report: a message box with the stop icon.
    std::function<void(const QString& text, const QString& caption)> CriticalBox;
    // Runs after every yield of a command, once the pending window messages
    // have been processed; empty unless a test sets it.
    std::function<void()> AfterYield;

    // The upgrade map and the rules of the last scan's rule file.
    project::RuleSet Rules;
    project::FormRecords FormRecords;
    // The folder of the last scan; the rows' tooltips give paths relative to it.
    QString ProjectFolder;

    // The record a row of LV_Forms or LV_Compments stands for; null for "所有".
    static engine::TFormObj* formOfRow(const QTreeWidgetItem* item);
    static engine::TCompObj* componentOfRow(const QTreeWidgetItem* item);

public slots:
    void btnSelectProjectClick();
    void LV_FormsSelectItem(QTreeWidgetItem* item, bool selected);
    void btnSelectAllClick();
    void btnDoUpgradeClick();

public:
    // Releases every form record and empties both lists; the upgrade button
    // keeps its state.
    void ClearProject();
    // Adds a row to list for every component of form, in order, unticked.
    void ShowComponents(const engine::TFormObj* form, QTreeWidget* list);

    // ui::ProjectView
    QString projectPath() const override;
    QString scannedFolder() const override { return ProjectFolder; }
    void setProjectPath(const QString& path) override;
    std::optional<QString> browseForFolder(const QString& start) override;
    void setMainEnabled(bool enabled) override;
    void setStatusText(const QString& text) override;
    void showStatus() override;
    void hideStatus() override;
    void offerCancel(bool offered) override;
    bool cancelRequested() const override;
    void setStatusBarText(const QString& text) override;
    void yield() override;
    void showInformation(const QString& text, const QString& caption) override;
    bool askQuestion(const QString& text, const QString& caption) override;
    void showError(const QString& text) override;
    void clearProject() override;
    void addFormRow(const QString& caption, int image, engine::TFormObj* form) override;
    void selectAllFormsRow() override;
    int componentRowCount() const override;
    bool isComponentRowTicked(int row) const override;
    engine::TCompObj* componentRowData(int row) const override;
    void deleteComponentRows(const std::vector<int>& rows) override;

protected:
    // While a command runs, the window refuses to close: closing it would
    // hide the windows while the command goes on writing the project.
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormDestroy();
    void formsSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    std::optional<QString> defaultFolderBrowser(const QString& start);

    bool m_selectingAllDirectly = false;
    bool m_commandRunning = false;
    QString m_statusText;       // the status text, shown at the next painting
    QElapsedTimer m_yieldClock; // since yield last processed messages
};

// The one main window, created first at start-up.
extern TMainForm* MainForm;

// The application's title, the caption of the standard error report; the
// main window sets it to its own caption when it is created. Kept apart from
// Qt's application display name, which some window systems append to every
// window's title, so the message boxes keep their captions as given.
QString ApplicationTitle();
