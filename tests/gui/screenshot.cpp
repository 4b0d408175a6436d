// Draws the real main window after a scan of the fixture project into a PNG
// file, with the tooltip of a component row showing where it comes from:
// ado2b_screenshot OUTPUT.png. Runs without a display.

#include "ui/FormStatusUnit.h"
#include "ui/MainUnit.h"
#include "ui/translations.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QToolTip>
#include <cstdio>

namespace {

// Shows the tooltip of the row of LV_Compments for the component of that
// name, as a resting pointer would, and draws it into shot where it stands
// over the window. A tooltip is a window of its own, which grabbing the main
// window leaves out.
void drawRowTip(QPixmap& shot, const QByteArray& component) {
    QTreeWidget* list = MainForm->LV_Compments;
    QTreeWidgetItem* row = nullptr;
    for (int r = 0; r < list->topLevelItemCount() && row == nullptr; ++r) {
        if (TMainForm::componentOfRow(list->topLevelItem(r))->ComponentName == component)
            row = list->topLevelItem(r);
    }
    if (row == nullptr)
        return;
    const QRect rect = list->visualItemRect(row);
    const QPoint at = list->viewport()->mapToGlobal(QPoint(rect.left() + 120, rect.center().y()));
    QToolTip::showText(at, row->toolTip(0), list->viewport(), rect);
    QApplication::processEvents();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->inherits("QTipLabel") && window->isVisible()) {
            QPainter painter(&shot);
            painter.drawPixmap(MainForm->mapFromGlobal(window->pos()), window->grab());
        }
    }
    QToolTip::hideText();
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: ado2b_screenshot OUTPUT.png\n", stderr);
        return 2;
    }
#ifndef Q_OS_WIN
    // Without a display; on Windows (under Wine) with Windows's own look.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QApplication app(argc, argv);
    ui::loadQtTranslations();
    MainForm = new TMainForm;
    FormStatus = new TFormStatus(MainForm);
    const QString project = QDir::cleanPath(QStringLiteral(ADO2B_FIXTURES_DIR "/basic"));
    MainForm->FolderBrowser = [&project](const QString&) { return std::optional(project); };
    MainForm->CriticalBox = [](const QString& text, const QString&) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    };
    MainForm->show();
    MainForm->btnSelectProject->click();
    // Ticks the first two rows, as a user about to start the upgrade would.
    for (int r = 0; r < 2 && r < MainForm->LV_Compments->topLevelItemCount(); ++r)
        MainForm->LV_Compments->topLevelItem(r)->setCheckState(0, Qt::Checked);
    QApplication::processEvents();
    QPixmap shot = MainForm->grab();
    drawRowTip(shot, "qryOrders");
    const bool saved = shot.save(QString::fromLocal8Bit(argv[1]), "PNG");
    delete MainForm;
    delete FormStatus;
    if (!saved) {
        std::fprintf(stderr, "ado2b_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
