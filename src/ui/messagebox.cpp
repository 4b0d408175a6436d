#include "ui/messagebox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>

namespace ui {

namespace {

// What a title bar holds besides its caption. On Windows 10 at 100 % the
// close button alone is 46 px wide and the window's icon takes about 30 px;
// Qt allows only 50 px in all, which is what cuts the caption short.
constexpr int kTitleBarRoom = 150;

} // namespace

int widthForCaption(const QString& caption) {
    // The font Qt itself takes for a title bar (the system's caption font
    // where the platform names one).
    const QFontMetrics metrics(QApplication::font("QMdiSubWindowTitleBar"));
    return metrics.horizontalAdvance(caption) + kTitleBarRoom;
}

namespace {

std::unique_ptr<QMessageBox> boxWithButtons(QMessageBox::Icon icon, const QString& caption,
                                            const QString& text,
                                            QMessageBox::StandardButtons buttons, QWidget* parent) {
    auto box = std::make_unique<QMessageBox>(icon, caption, text, buttons, parent);
    // The box sizes itself to its layout's minimum width when shown, so a
    // row of that width below everything else keeps it wide enough.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        grid->addItem(
            new QSpacerItem(widthForCaption(caption), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
    } else {
        box->setMinimumWidth(widthForCaption(caption));
    }
    return box;
}

} // namespace

std::unique_ptr<QMessageBox> messageBox(QMessageBox::Icon icon, const QString& caption,
                                        const QString& text, QWidget* parent) {
    return boxWithButtons(icon, caption, text, QMessageBox::Ok, parent);
}

std::unique_ptr<QMessageBox> questionBox(const QString& caption, const QString& text,
                                         QWidget* parent) {
    auto box = boxWithButtons(QMessageBox::Question, caption, text,
                              QMessageBox::Yes | QMessageBox::No, parent);
    box->setDefaultButton(QMessageBox::No);
    return box;
}

} // namespace ui
