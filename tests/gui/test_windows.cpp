// The fixed facts of the two windows that a user sees: title, sizes,
// positions, texts, columns, fonts, images and tab order.

#include "guitest.h"

#include "ui/messagebox.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

using guitest::Windows;

// Each test function runs against a fresh Windows object that init makes and cleanup destroys.
// Moving the main window, showing the status window or adding records in one test therefore never
// carries into the next.
class TestWindows : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before every test function and before every data row, so each row starts
    // from newly built windows.
    void init() { m_windows = std::make_unique<Windows>(); }
    // Resetting after each row destroys the windows before the next row builds its own.
    void cleanup() { m_windows.reset(); }

    void mainWindow();
    void controls_data();
    void controls();
    void lists();
    void images();
    void tabOrder();
    void folderBrowser_data();
    void folderBrowser();
    void messageBoxes_data();
    void messageBoxes();
    void statusWindow();
    void statusTextSizesLabel_data();
    void statusTextSizesLabel();
    void statusWindowCentresOverMainWindowOnce();
    void statusWindowCancelButton();
    void statusBarShowsWholeTextInTooltip();

private:
    // Owned by the test; besides the windows it gives the real folder browser and message-box
    // functions that folderBrowser and messageBoxes call directly.
    std::unique_ptr<Windows> m_windows;
};

// Expected in three places: the main window's title, what ApplicationTitle returns, and the
// caption of the critical box in the error-report row of messageBoxes.
static const QString kTitle = QStringLiteral("Ado升级Bexarinth辅助工具");

// Checks the main window's state straight after construction, before any test moves it or fills
// its lists.
void TestWindows::mainWindow() {
    QCOMPARE(MainForm->windowTitle(), kTitle);
    QCOMPARE(ApplicationTitle(), kTitle);
    // The controls' area and the status bar below it.
    QCOMPARE(MainForm->size(), QSize(721, 477));
    // Size, minimum and maximum are all equal, so the user cannot resize the window; with no
    // maximize hint it cannot be maximized either.
    QCOMPARE(MainForm->minimumSize(), QSize(721, 477));
    QCOMPARE(MainForm->maximumSize(), QSize(721, 477));
    const Qt::WindowFlags flags = MainForm->windowFlags();
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    // Every control except Label2 is expected to inherit this family and 12-pixel size (see
    // controls).
    QCOMPARE(MainForm->font().family(), QStringLiteral("宋体"));
    QCOMPARE(MainForm->font().pixelSize(), 12);
    // Where 宋体 is missing, a face with the Chinese glyphs stands in for it.
    for (QWidget* w : {static_cast<QWidget*>(MainForm), static_cast<QWidget*>(MainForm->Label2),
                       static_cast<QWidget*>(FormStatus->LabelStatus)})
        QVERIFY(QFontMetrics(w->font()).inFont(QChar(u'警')));
    // The centre of the screen's available area, which leaves out areas such as a task bar, is
    // what the window is centred on.
    const QPoint centre = MainForm->screen()->availableGeometry().center();
    // Centred on the desktop, give or take the window frame.
    const QSize frame = MainForm->frameGeometry().size() - MainForm->size();
    QVERIFY((MainForm->frameGeometry().center() - centre).manhattanLength() <=
            frame.width() + frame.height() + 2);
    // Only the upgrade button starts disabled; the path box starts empty and editable.
    QVERIFY(MainForm->btnSelectProject->isEnabled());
    QVERIFY(MainForm->btnSelectAll->isEnabled());
    QVERIFY(!MainForm->btnDoUpgrade->isEnabled());
    QVERIFY(MainForm->edProjectPath->text().isEmpty());
    QVERIFY(!MainForm->edProjectPath->isReadOnly());
    QCOMPARE(MainForm->LV_Forms->topLevelItemCount(), 0);
    QCOMPARE(MainForm->LV_Compments->topLevelItemCount(), 0);
    QVERIFY(MainForm->FormRecords.empty());
    QCOMPARE(MainForm->Rules.map.count(), 5);
}

// One row per child control: its object name, its geometry in the main window's coordinates, and
// its expected text. An empty QString stands for controls whose text is empty or that have no text
// property.
void TestWindows::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    QTest::newRow("Label2") << "Label2" << QRect(8, 7, 432, 16)
                            << QStringLiteral(
                                   "警告：升级操作不可逆，升级前请先备份工程目录所有文件。");
    QTest::newRow("Label1") << "Label1" << QRect(8, 36, 48, 12) << QStringLiteral("工程目录");
    QTest::newRow("edProjectPath") << "edProjectPath" << QRect(72, 32, 529, 20) << QString();
    QTest::newRow("btnSelectProject")
        << "btnSelectProject" << QRect(608, 30, 105, 25) << QStringLiteral("选择工程目录");
    QTest::newRow("LV_Forms") << "LV_Forms" << QRect(8, 72, 201, 353) << QString();
    QTest::newRow("LV_Compments") << "LV_Compments" << QRect(216, 72, 499, 353) << QString();
    QTest::newRow("btnSelectAll") << "btnSelectAll" << QRect(216, 430, 100, 25)
                                  << QStringLiteral("选择全部");
    QTest::newRow("btnDoUpgrade") << "btnDoUpgrade" << QRect(616, 430, 100, 25)
                                  << QStringLiteral("开始升级");
    QTest::newRow("StatusBar1") << "StatusBar1" << QRect(0, 457, 721, 20) << QString();
}

void TestWindows::controls() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    // The lookup is by objectName, so each row's name must equal the control's object name
    // exactly.
    auto* control = MainForm->findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    // A direct child of the main window, so geometry() is measured from the main window's client
    // area and the rows' rectangles can be compared as given.
    QCOMPARE(control->parentWidget(), MainForm);
    QCOMPARE(control->geometry(), geometry);
    // Only widgets whose meta-object has a text property are compared. The two tree widgets and
    // the status bar have none, so their empty text column is never read.
    if (control->metaObject()->indexOfProperty("text") >= 0)
        QCOMPARE(control->property("text").toString(), text);
    // Label2 is the one control with a font of its own and red text; every other row expects the
    // main window's font.
    if (name == QLatin1String("Label2")) {
        QCOMPARE(control->font().family(), QStringLiteral("MS Reference Sans Serif"));
        QCOMPARE(control->font().pixelSize(), 13);
        // Polishing first applies the style to the widget, so the palette read is the one the
        // label has when shown.
        control->ensurePolished();
        QCOMPARE(control->palette().color(QPalette::WindowText), QColor(Qt::red));
    } else {
        QCOMPARE(control->font().family(), QStringLiteral("宋体"));
        QCOMPARE(control->font().pixelSize(), 12);
    }
}

// Column layout and selection behaviour of the forms list and the components list.
void TestWindows::lists() {
    QTreeWidget* forms = MainForm->LV_Forms;
    QTreeWidget* components = MainForm->LV_Compments;
    QCOMPARE(forms->columnCount(), 1);
    QCOMPARE(forms->headerItem()->text(0), QStringLiteral("窗体"));
    // The forms list's single column fills the whole viewport, so no empty area is left to its
    // right.
    QCOMPARE(forms->columnWidth(0), forms->viewport()->width());
    QCOMPARE(components->columnCount(), 3);
    // Read through the guitest helper: the components list starts with no items in its first
    // column.
    QCOMPARE(guitest::columnTexts(components, 0).size(), 0);
    QCOMPARE(components->headerItem()->text(0), QStringLiteral("组件名称"));
    QCOMPARE(components->headerItem()->text(1), QStringLiteral("组件类型"));
    QCOMPARE(components->headerItem()->text(2), QStringLiteral("升级为"));
    QCOMPARE(components->columnWidth(0), 200);
    QCOMPARE(components->columnWidth(1), 120);
    // The third column takes what the first two leave: a 495-pixel viewport gives 495 − 200 − 120
    // = 175.
    QCOMPARE(components->columnWidth(2), components->viewport()->width() - 320);
    for (QTreeWidget* list : {forms, components}) {
        QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(!list->rootIsDecorated());
        // Inactive highlight colours equal the active ones, so a selected row looks the same after
        // the list loses focus.
        for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
            QCOMPARE(list->palette().color(QPalette::Inactive, role),
                     list->palette().color(QPalette::Active, role));
    }
    QCOMPARE(forms->iconSize(), QSize(16, 16));
}

// ImageList1 must hold five distinct 16×16 icons, and three of them must sit on the buttons.
void TestWindows::images() {
    const QList<QIcon>& images = MainForm->ImageList1;
    QCOMPARE(images.size(), 5);
    QList<QImage> pictures;
    for (const QIcon& icon : images) {
        QVERIFY(!icon.isNull());
        // Exactly one available size, 16×16, with no other resolutions.
        QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(16, 16)});
        const QImage picture = icon.pixmap(16, 16).toImage();
        // QImage equality compares pixels, so two icons drawn alike fail here even though they are
        // separate QIcon objects.
        QVERIFY2(!pictures.contains(picture), "five different pictures");
        pictures.append(picture);
    }
    // Each button is paired with its index into ImageList1; images 0 and 1 are not checked against
    // any button.
    const std::pair<QPushButton*, int> buttons[] = {
        {MainForm->btnSelectProject, 2}, {MainForm->btnSelectAll, 3}, {MainForm->btnDoUpgrade, 4}};
    for (const auto& [button, image] : buttons) {
        QCOMPARE(button->icon().pixmap(16, 16).toImage(), pictures.at(image));
        QCOMPARE(button->iconSize(), QSize(16, 16));
    }
}

// Walks the focus chain once round from LV_Forms, keeping only the listed controls that accept Tab
// focus. Other widgets in the chain are skipped, so only the relative order of these six is
// compared.
void TestWindows::tabOrder() {
    const QStringList controls = {"LV_Forms",     "edProjectPath", "btnSelectProject",
                                  "LV_Compments", "btnSelectAll",  "btnDoUpgrade"};
    QStringList order;
    QWidget* w = MainForm->LV_Forms;
    do {
        if (controls.contains(w->objectName()) && (w->focusPolicy() & Qt::TabFocus))
            order.append(w->objectName());
        w = w->nextInFocusChain();
    } while (w != MainForm->LV_Forms);
    QCOMPARE(order, controls);
    QVERIFY(!(MainForm->Label1->focusPolicy() & Qt::TabFocus));
    QVERIFY(!(MainForm->Label2->focusPolicy() & Qt::TabFocus));
}

// Three rows: chosen and cancelled with an existing start folder, and cancelled with a missing
// one. No row accepts with a missing start.
void TestWindows::folderBrowser_data() {
    QTest::addColumn<bool>("startExists");
    QTest::addColumn<bool>("accept");
    QTest::newRow("opens on the path box folder, chosen") << true << true;
    QTest::newRow("opens on the path box folder, cancelled") << true << false;
    QTest::newRow("path box names no folder, cancelled") << false << false;
}

void TestWindows::folderBrowser() {
    QFETCH(bool, startExists);
    QFETCH(bool, accept);
#ifdef Q_OS_WIN
    // Windows shows its own folder dialog, which no test can answer; Qt's,
    // which stands in for it here, does not take a folder under Wine (its
    // file model cannot read Wine's drives), so only cancelling is tried.
    if (accept)
        QSKIP("Qt's folder dialog takes no folder under Wine");
#endif
    // The temporary folder and anything in it are removed when tmp is destroyed at the end of the
    // row.
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // For a missing start, a name inside the temporary folder that is never created.
    const QString start = startExists ? tmp.path() : tmp.filePath(QStringLiteral("missing"));

    // The dialog is modal; the test answers it from the event loop it runs.
    bool seen = false;
    // realFolderBrowser blocks in the dialog's own event loop, so a zero-delay timer set
    // beforehand fires while the dialog is open. A QVERIFY failing inside the lambda returns only
    // from the lambda, which is why seen is checked again after the call.
    QTimer::singleShot(0, this, [&] {
        auto* dialog = MainForm->findChild<QFileDialog*>();
        QVERIFY(dialog != nullptr);
        seen = true;
        // Answered however the checks end, so a failing check cannot leave
        // the test waiting on the dialog.
        const auto answer = qScopeGuard([&] {
            // accept is invoked by name through the meta-object.
            if (accept)
                QMetaObject::invokeMethod(dialog, "accept");
            // Never left waiting, also when the dialog did not take the answer.
            if (dialog->isVisible())
                dialog->reject();
        });
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->isModal());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("请选择文件目录"));
        QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
        QVERIFY(dialog->testOption(QFileDialog::ShowDirsOnly));
        // Qt's own texts in Chinese.
        QCOMPARE(dialog->labelText(QFileDialog::FileName), QStringLiteral("目录："));
        QCOMPARE(dialog->labelText(QFileDialog::Accept), QStringLiteral("选择(&C)"));
        QCOMPARE(dialog->labelText(QFileDialog::Reject), QStringLiteral("取消"));
        // Only an existing start folder is checked as the opening directory; for a missing one the
        // dialog opens elsewhere.
        if (startExists)
            QCOMPARE(QFileInfo(dialog->directory().path()), QFileInfo(start));
    });
    // An empty optional means the dialog was cancelled.
    const std::optional<QString> chosen = m_windows->realFolderBrowser(start);
    QVERIFY(seen);
    QCOMPARE(chosen.has_value(), accept);
    if (accept)
        QCOMPARE(QFileInfo(*chosen), QFileInfo(start));
    // After the call no QFileDialog is still a child of the main window.
    QVERIFY(MainForm->findChild<QFileDialog*>() == nullptr);
}

// The critical flag chooses both which real box function is called and which icon is expected.
void TestWindows::messageBoxes_data() {
    QTest::addColumn<bool>("critical");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::newRow("upgrade finished")
        << false << QStringLiteral("提示:") << QStringLiteral("升级完成");
    QTest::newRow("nothing ticked")
        << false << QStringLiteral("提示:") << QStringLiteral("请选择要升级的组件。");
    QTest::newRow("error report")
        << true << kTitle
        << QStringLiteral("Cannot open file \"/p/F.dfm\". No such file or directory.");
}

void TestWindows::messageBoxes() {
    QFETCH(bool, critical);
    QFETCH(QString, caption);
    QFETCH(QString, text);

    // The box is modal; the test answers it from the event loop it runs.
    bool seen = false;
    // Same pattern as folderBrowser: the timer answers the modal box from inside its own event
    // loop.
    QTimer::singleShot(0, this, [&] {
        auto* box = MainForm->findChild<QMessageBox*>();
        QVERIFY(box != nullptr);
        seen = true;
        // The guard clicks Ok on every exit from the lambda, including a failed check, so the
        // blocking call below always returns.
        const auto answer = qScopeGuard([&] { box->button(QMessageBox::Ok)->click(); });
        QVERIFY(box->isVisible());
        QVERIFY(box->isModal());
        QCOMPARE(box->windowTitle(), caption);
        QCOMPARE(box->text(), text);
        QCOMPARE(box->icon(), critical ? QMessageBox::Critical : QMessageBox::Information);
        // Ok is the box's only standard button.
        QCOMPARE(box->standardButtons(), QMessageBox::Ok);
        QCOMPARE(box->button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
        // Wide enough for a title bar to show the caption whole, not "...".
        QVERIFY2(box->width() >= ui::widthForCaption(caption),
                 qPrintable(QString::number(box->width())));
    });
    (critical ? m_windows->realCriticalBox : m_windows->realInformationBox)(text, caption);
    // Fails when the timer never found the box, for example because the call returned without
    // showing one.
    QVERIFY(seen);
    QVERIFY(MainForm->findChild<QMessageBox*>() == nullptr);
}

// The status window starts hidden, frameless and fixed at 321×64. Its own font is 11 pixels, while
// the label keeps the main window's family at 12 pixels. Before any text is set, statusText() is
// expected to read back the string LabelStatus.
void TestWindows::statusWindow() {
    QVERIFY(FormStatus->isHidden());
    QVERIFY(FormStatus->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(FormStatus->size(), QSize(321, 64));
    QCOMPARE(FormStatus->minimumSize(), QSize(321, 64));
    QCOMPARE(FormStatus->maximumSize(), QSize(321, 64));
    QCOMPARE(FormStatus->font().pixelSize(), 11);
    QCOMPARE(FormStatus->LabelStatus->pos(), QPoint(28, 25));
    QCOMPARE(FormStatus->LabelStatus->font().family(), QStringLiteral("宋体"));
    QCOMPARE(FormStatus->LabelStatus->font().pixelSize(), 12);
    QCOMPARE(FormStatus->statusText(), QStringLiteral("LabelStatus"));
}

// In each row, wider says whether the label's right edge reaches the window's width.
void TestWindows::statusTextSizesLabel_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wider");
    QTest::newRow("scan") << QStringLiteral("正在扫描窗体文件,请稍后...") << false;
    QTest::newRow("component") << QStringLiteral("正在升级 TMainForm - qryOrders") << false;
    QTest::newRow("wider than the window")
        << QStringLiteral(
               "正在升级 TCustomerOrderMaintenanceForm - qryCustomerOrdersWithOpenInvoices")
        << true;
}

void TestWindows::statusTextSizesLabel() {
    QFETCH(QString, text);
    QFETCH(bool, wider);
    // Shown first, so sizes are checked on a visible window.
    FormStatus->show();
    FormStatus->setStatusText(text);
    QLabel* label = FormStatus->LabelStatus;
    QCOMPARE(label->text(), text);
    QCOMPARE(label->pos(), QPoint(28, 25));
    // Setting the text resizes the label to its size hint instead of clipping it to the window.
    QCOMPARE(label->size(), label->sizeHint());
    // geometry().right() is x + width − 1, so a label at x 28 that is 294 pixels wide has right
    // 321 and counts as wider than the 321-pixel window.
    QCOMPARE(label->geometry().right() >= FormStatus->width(), wider);
    // A long text runs past the window's edge; the window keeps its size.
    QCOMPARE(FormStatus->size(), QSize(321, 64));
    // Dividing the grabbed image's size by its device pixel ratio gives logical pixels, so the
    // check also holds on high-DPI screens.
    const QImage shown = FormStatus->grab().toImage();
    QCOMPARE(shown.size() / shown.devicePixelRatio(), QSize(321, 64));
}

// The first show centres the status window over the main window; later shows keep that position
// even after the main window moves.
void TestWindows::statusWindowCentresOverMainWindowOnce() {
    MainForm->move(100, 80);
    // Waiting for exposure makes the main window's frame geometry reflect the move before the
    // status window is placed.
    QVERIFY(QTest::qWaitForWindowExposed(MainForm));
    FormStatus->show();
    // The frameless status window's own geometry is compared with the main window's frame centre,
    // within 2 pixels in Manhattan length.
    const QPoint offset = FormStatus->geometry().center() - MainForm->frameGeometry().center();
    QVERIFY2(offset.manhattanLength() <= 2, "centred over the main window");
    FormStatus->hide();
    // The position after the first show, which the second show must reuse.
    const QPoint first = FormStatus->pos();
    MainForm->move(200, 150);
    FormStatus->show();
    QCOMPARE(FormStatus->pos(), first);
}

// While a step that may stop runs, the status window shows a cancel button
// below its text, growing to take it; a click is kept until the button is
// offered again, and taking it away gives the window back its size.
void TestWindows::statusWindowCancelButton() {
    QPushButton* cancel = FormStatus->btnCancel;
    QVERIFY(cancel->isHidden());
    QCOMPARE(cancel->text(), QStringLiteral("取消"));
    QCOMPARE(cancel->font().family(), QStringLiteral("宋体"));
    FormStatus->show();
    FormStatus->setCancellable(true);
    QVERIFY(cancel->isVisible());
    // The button spans y 60 to 85, and the window grows by 32 pixels, from 64 to 96 high, to hold
    // it; the label does not move.
    QCOMPARE(cancel->geometry(), QRect(123, 60, 75, 25));
    QCOMPARE(FormStatus->size(), QSize(321, 96));
    QCOMPARE(FormStatus->LabelStatus->pos(), QPoint(28, 25));
    // Showing it leaves the keyboard focus where it was.
    QCOMPARE(cancel->focusPolicy(), Qt::NoFocus);
    QVERIFY(!FormStatus->cancelRequested());
    // One click both records the request and disables the button.
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(FormStatus->cancelRequested());
    QVERIFY(!cancel->isEnabled());
    // Offering the button again clears the recorded request and enables the button.
    FormStatus->setCancellable(true);
    QVERIFY(!FormStatus->cancelRequested());
    QVERIFY(cancel->isEnabled());
    // Taking the button away hides it and returns the window to its 64-pixel height.
    FormStatus->setCancellable(false);
    QVERIFY(cancel->isHidden());
    QCOMPARE(FormStatus->size(), QSize(321, 64));
    // Hiding the status window takes the button away too.
    MainForm->offerCancel(true);
    QVERIFY(cancel->isVisible());
    // hideStatus on the main window is expected to hide the cancel button and restore the size as
    // well.
    MainForm->hideStatus();
    QVERIFY(cancel->isHidden());
    QCOMPARE(FormStatus->size(), QSize(321, 64));
}

// The status bar starts empty and without a size grip.
void TestWindows::statusBarShowsWholeTextInTooltip() {
    QVERIFY(MainForm->StatusBar1->currentMessage().isEmpty());
    QVERIFY(!MainForm->StatusBar1->isSizeGripEnabled());
    const QString text =
        QStringLiteral("已使用规则文件“/home/dev/src/erp/ado2bexarinth.toml”：映射中共 "
                       "6 个类，4 条属性规则，1 个要删除的单元。");
    // One call sets both the shown message and the tooltip to the same full text, so a message cut
    // off by the bar's width can still be read whole.
    MainForm->setStatusBarText(text);
    QCOMPARE(MainForm->StatusBar1->currentMessage(), text);
    QCOMPARE(MainForm->StatusBar1->toolTip(), text);
}

ADO2B_GUI_TEST_MAIN(TestWindows)
#include "test_windows.moc"
