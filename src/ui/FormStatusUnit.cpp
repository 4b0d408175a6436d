/*
 * Builds the borderless progress window and keeps its size and place. The constructor sets the
 * fonts and records the plain size. setCancellable grows or shrinks the fixed size around the
 * cancel button and resets the click flag. showEvent ties the window to centreOver and centres it
 * only on the first showing.
 */
#include "ui/FormStatusUnit.h"

#include "ui/fonts.h"

#include <QWindow>

TFormStatus* FormStatus = nullptr;

TFormStatus::TFormStatus(QWidget* centreOver)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      m_centreOver(centreOver) {
    setupUi(this);
    // Showing it leaves the keyboard focus where it was.
    setAttribute(Qt::WA_ShowWithoutActivating);
    ui::useFont(this, font().family(), 11);
    ui::useFont(LabelStatus, LabelStatus->font().family(), 12);
    ui::useFont(btnCancel, btnCancel->font().family(), 12);
    // Taken after the fonts are set; setCancellable(false) returns the window to this size.
    m_plainSize = size();
    setFixedSize(m_plainSize);
    LabelStatus->adjustSize();
    btnCancel->hide();
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        m_cancelRequested = true;
        btnCancel->setEnabled(false);
    });
}

void TFormStatus::setCancellable(bool cancellable) {
    m_cancelRequested = false;
    btnCancel->setEnabled(true);
    // The flag and button are reset before this check, so repeating the same value still forgets
    // an earlier click.
    if (cancellable == m_cancellable)
        return;
    m_cancellable = cancellable;
    btnCancel->setVisible(cancellable);
    // The button's row below the text, with the margin the text has above it.
    setFixedSize(cancellable ? QSize(m_plainSize.width(), btnCancel->geometry().bottom() + 12)
                             : m_plainSize);
}

void TFormStatus::setStatusText(const QString& text) {
    LabelStatus->setText(text);
    LabelStatus->adjustSize();
}

void TFormStatus::showEvent(QShowEvent* event) {
    if (m_centreOver) {
        // Keeps the window above the main window while it is shown.
        if (windowHandle() != nullptr && m_centreOver->windowHandle() != nullptr)
            windowHandle()->setTransientParent(m_centreOver->windowHandle());
        if (!m_placed) {
            const QRect over = m_centreOver->frameGeometry();
            // For a 600x400 frame at (100,100), the centre is (399,299); a 300x80 window then
            // moves to (249,259).
            move(over.center() - QPoint(width() / 2, height() / 2));
        }
    }
    // Set even without centreOver, so later showings keep the window wherever it already is.
    m_placed = true;
    QWidget::showEvent(event);
}
