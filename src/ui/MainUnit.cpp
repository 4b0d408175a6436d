#include "ui/MainUnit.h"

#include "ui/FormStatusUnit.h"
#include "ui/ProjectCommands.h"
#include "ui/fonts.h"
#include "ui/messagebox.h"
#include "ui/rowtips.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QScreen>

TMainForm* MainForm = nullptr;

static QString g_applicationTitle;

QString ApplicationTitle() {
    return g_applicationTitle;
}

// The pictures are built into the library; a static library has to ask for
// its resources to be registered.
static void initImages() {
    Q_INIT_RESOURCE(images);
}

namespace {

constexpr int kRecordRole = Qt::UserRole;

void setRecord(QTreeWidgetItem* item, const void* record) {
    item->setData(0, kRecordRole, QVariant::fromValue(reinterpret_cast<quintptr>(record)));
}

const void* recordOf(const QTreeWidgetItem* item) {
    if (item == nullptr)
        return nullptr;
    return reinterpret_cast<const void*>(item->data(0, kRecordRole).value<quintptr>());
}

// A list keeps showing its selection when another control has the focus.
void keepSelectionShown(QWidget* list) {
    QPalette palette = list->palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setBrush(QPalette::Inactive, role, palette.brush(QPalette::Active, role));
    list->setPalette(palette);
}

} // namespace

TMainForm::TMainForm(QWidget* parent) : QWidget(parent) {
    setupUi(this);
    FormCreate();
}

TMainForm::~TMainForm() {
    FormDestroy();
}

void TMainForm::FormCreate() {
    initImages();
    g_applicationTitle = windowTitle();

    // A fixed single border with the system menu and the minimise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(size());
    if (const QScreen* desktop = screen())
        move(desktop->availableGeometry().center() - rect().center());

    ui::useFont(this, font().family(), 12);
    ui::useFont(Label2, Label2->font().family(), 13);

    for (const char* name : {"allforms", "form", "folder", "selectall", "upgrade"})
        ImageList1.append(QIcon(QStringLiteral(":/ui/images/%1.png").arg(QLatin1String(name))));
    btnSelectProject->setIcon(ImageList1.at(2));
    btnSelectAll->setIcon(ImageList1.at(3));
    btnDoUpgrade->setIcon(ImageList1.at(4));

    LV_Compments->setColumnWidth(0, 200);
    LV_Compments->setColumnWidth(1, 120);
    keepSelectionShown(LV_Forms);
    keepSelectionShown(LV_Compments);

    FolderBrowser = [this](const QString& start) { return defaultFolderBrowser(start); };
    InformationBox = [this](const QString& text, const QString& caption) {
        ui::messageBox(QMessageBox::Information, caption, text, this)->exec();
    };
    QuestionBox = [this](const QString& text, const QString& caption) {
        return ui::questionBox(caption, text, this)->exec() == QMessageBox::Yes;
    };
    CriticalBox = [this](const QString& text, const QString& caption) {
        ui::messageBox(QMessageBox::Critical, caption, text, this)->exec();
    };

    connect(btnSelectProject, &QPushButton::clicked, this, &TMainForm::btnSelectProjectClick);
    connect(btnSelectAll, &QPushButton::clicked, this, &TMainForm::btnSelectAllClick);
    connect(btnDoUpgrade, &QPushButton::clicked, this, &TMainForm::btnDoUpgradeClick);
    connect(LV_Forms->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TMainForm::formsSelectionChanged);
}

void TMainForm::FormDestroy() {
    // The rows point at the records, so the lists are emptied first.
    ClearProject();
}

engine::TFormObj* TMainForm::formOfRow(const QTreeWidgetItem* item) {
    return static_cast<engine::TFormObj*>(const_cast<void*>(recordOf(item)));
}

engine::TCompObj* TMainForm::componentOfRow(const QTreeWidgetItem* item) {
    return static_cast<engine::TCompObj*>(const_cast<void*>(recordOf(item)));
}

void TMainForm::btnSelectProjectClick() {
    const QScopedValueRollback running(m_commandRunning, true);
    ui::RunCommand(*this, [this] { ui::ScanProject(*this, Rules, FormRecords); });
}

void TMainForm::btnDoUpgradeClick() {
    const QScopedValueRollback running(m_commandRunning, true);
    ui::RunCommand(*this, [this] { ui::RunUpgrade(*this, Rules, FormRecords); });
}

void TMainForm::closeEvent(QCloseEvent* event) {
    if (m_commandRunning) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TMainForm::btnSelectAllClick() {
    for (int r = 0; r < LV_Compments->topLevelItemCount(); ++r)
        LV_Compments->topLevelItem(r)->setCheckState(0, Qt::Checked);
}

// The list reports a change of selection once: with the row that became
// selected, or, when a row only lost its selection, with that row.
void TMainForm::formsSelectionChanged(const QItemSelection& selected,
                                      const QItemSelection& deselected) {
    if (m_selectingAllDirectly)
        return;
    const QModelIndexList now = selected.indexes();
    const QModelIndexList before = deselected.indexes();
    if (!now.isEmpty())
        LV_FormsSelectItem(LV_Forms->topLevelItem(now.first().row()), true);
    else if (!before.isEmpty())
        LV_FormsSelectItem(LV_Forms->topLevelItem(before.first().row()), false);
}

void TMainForm::LV_FormsSelectItem(QTreeWidgetItem* item, bool selected) {
    // Whether the row passed was selected or deselected does not matter: the
    // list's selection decides.
    Q_UNUSED(selected);
    const QList<QTreeWidgetItem*> selection = LV_Forms->selectedItems();
    if (selection.isEmpty())
        return;
    LV_Compments->clear();
    if (LV_Forms->indexOfTopLevelItem(selection.first()) <= 0) {
        for (const auto& record : FormRecords)
            ShowComponents(record.get(), LV_Compments);
    } else {
        ShowComponents(formOfRow(item != nullptr ? item : selection.first()), LV_Compments);
    }
    btnDoUpgrade->setEnabled(LV_Compments->topLevelItemCount() > 0);
}

void TMainForm::ClearProject() {
    LV_Compments->clear();
    LV_Forms->clear();
    FormRecords.clear();
}

void TMainForm::ShowComponents(const engine::TFormObj* form, QTreeWidget* list) {
    if (form == nullptr)
        return;
    for (engine::TCompObj* c : project::componentsToShow(FormRecords, form)) {
        auto* row = new QTreeWidgetItem(list, {ui::componentCaption(*c),
                                               project::displayText(c->ComponentClass),
                                               project::displayText(c->TargetClass)});
        row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Unchecked);
        ui::setRowTip(row, ui::componentRowTip(*c, ProjectFolder));
        setRecord(row, c);
    }
}

std::optional<QString> TMainForm::defaultFolderBrowser(const QString& start) {
    const QString title = QStringLiteral("请选择文件目录");
    QFileDialog dialog(this, title);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Where the dialog has a line above its folder view, it carries the text too.
    dialog.setLabelText(QFileDialog::LookIn, title);
    if (!start.isEmpty() && QFileInfo(start).isDir())
        dialog.setDirectory(start);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(chosen.first());
}

QString TMainForm::projectPath() const {
    return edProjectPath->text();
}

void TMainForm::setProjectPath(const QString& path) {
    edProjectPath->setText(path);
}

std::optional<QString> TMainForm::browseForFolder(const QString& start) {
    return FolderBrowser(start);
}

void TMainForm::setMainEnabled(bool enabled) {
    setEnabled(enabled);
}

void TMainForm::setStatusText(const QString& text) {
    // The label takes the text when the windows are next painted: a run sets
    // one for every component, far more often than anyone can read them.
    m_statusText = text;
}

void TMainForm::showStatus() {
    if (FormStatus != nullptr) {
        FormStatus->setStatusText(m_statusText);
        FormStatus->show();
        FormStatus->raise();
    }
}

void TMainForm::hideStatus() {
    if (FormStatus != nullptr) {
        FormStatus->hide();
        FormStatus->setCancellable(false);
    }
}

void TMainForm::offerCancel(bool offered) {
    if (FormStatus != nullptr)
        FormStatus->setCancellable(offered);
}

bool TMainForm::cancelRequested() const {
    return FormStatus != nullptr && FormStatus->cancelRequested();
}

void TMainForm::setStatusBarText(const QString& text) {
    StatusBar1->showMessage(text);
    // A path longer than the bar is cut; the tooltip shows it whole.
    StatusBar1->setToolTip(text);
}

void TMainForm::yield() {
    // The commands yield for every folder entry and every component, far
    // more often than the windows need repainting: pending messages are
    // processed at most every 100 ms (ten times a second), which keeps the
    // status window current without making a scan several times slower.
    const bool paint = !m_yieldClock.isValid() || m_yieldClock.elapsed() >= 100;
    if ((paint || AfterYield) && FormStatus != nullptr && FormStatus->statusText() != m_statusText)
        FormStatus->setStatusText(m_statusText);
    if (paint) {
        QCoreApplication::processEvents();
        m_yieldClock.start();
    }
    if (AfterYield)
        AfterYield();
}

void TMainForm::showInformation(const QString& text, const QString& caption) {
    InformationBox(text, caption);
}

bool TMainForm::askQuestion(const QString& text, const QString& caption) {
    return QuestionBox(text, caption);
}

void TMainForm::showError(const QString& text) {
    CriticalBox(text, ApplicationTitle());
}

void TMainForm::clearProject() {
    ClearProject();
    ProjectFolder = projectPath(); // a scan clears the lists once it has its folder
}

void TMainForm::addFormRow(const QString& caption, int image, engine::TFormObj* form) {
    auto* row = new QTreeWidgetItem(LV_Forms, {caption});
    row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    row->setIcon(0, ImageList1.value(image));
    if (form != nullptr)
        row->setToolTip(0, ui::formRowTip(*form, ProjectFolder));
    setRecord(row, form);
}

void TMainForm::selectAllFormsRow() {
    QTreeWidgetItem* all = LV_Forms->topLevelItem(0);
    if (all == nullptr)
        return;
    // The handler runs once, directly, with no row.
    m_selectingAllDirectly = true;
    LV_Forms->setCurrentItem(all);
    m_selectingAllDirectly = false;
    LV_FormsSelectItem(nullptr, true);
}

int TMainForm::componentRowCount() const {
    return LV_Compments->topLevelItemCount();
}

bool TMainForm::isComponentRowTicked(int row) const {
    return LV_Compments->topLevelItem(row)->checkState(0) == Qt::Checked;
}

engine::TCompObj* TMainForm::componentRowData(int row) const {
    return componentOfRow(LV_Compments->topLevelItem(row));
}

void TMainForm::deleteComponentRows(const std::vector<int>& rows) {
    if (rows.empty())
        return;
    // Taking rows out one by one moves every row after each; the rows that
    // stay are put back in one step instead.
    std::vector<bool> gone(size_t(LV_Compments->topLevelItemCount()), false);
    for (const int r : rows)
        gone.at(size_t(r)) = true;
    const QList<QTreeWidgetItem*> all = LV_Compments->invisibleRootItem()->takeChildren();
    QList<QTreeWidgetItem*> kept;
    kept.reserve(all.size());
    for (qsizetype r = 0; r < all.size(); ++r) {
        if (gone[size_t(r)])
            delete all[r];
        else
            kept.append(all[r]);
    }
    LV_Compments->addTopLevelItems(kept);
}
