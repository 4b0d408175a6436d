// Draws the real main window after a scan of the fixture project into a PNG
// file: ado2b_screenshot OUTPUT.png. Runs without a display.

#include "ui/FormStatusUnit.h"
#include "ui/MainUnit.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: ado2b_screenshot OUTPUT.png\n", stderr);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
    const bool saved = MainForm->grab().save(QString::fromLocal8Bit(argv[1]), "PNG");
    delete MainForm;
    delete FormStatus;
    if (!saved) {
        std::fprintf(stderr, "ado2b_screenshot: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
