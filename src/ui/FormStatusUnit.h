#pragma once

#include "ui_FormStatusUnit.h"

#include <QPointer>
#include <QWidget>

// The small borderless window that shows one line of progress while the
// project scan, the upgrade run or the reference search works. It takes no
// input, but for its cancel button while a step that may stop runs.
class TFormStatus : public QWidget, public Ui::TFormStatus {
    Q_OBJECT
public:
    // The window is created hidden; it centres itself over centreOver the
    // first time it is shown.
    explicit TFormStatus(QWidget* centreOver = nullptr);

    // The text of LabelStatus; the label takes the size of its text, and a
    // text wider than the window is cut at the window's edge.
    void setStatusText(const QString& text);
    QString statusText() const { return LabelStatus->text(); }

    // Shows the cancel button below the text, the window growing to take
    // it, and forgets an earlier click; false hides it again and gives the
    // window back its size.
    void setCancellable(bool cancellable);
    bool isCancellable() const { return m_cancellable; }
    // Whether the cancel button was clicked since it was last shown.
    bool cancelRequested() const { return m_cancelRequested; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPointer<QWidget> m_centreOver;
    QSize m_plainSize;
    bool m_placed = false;
    bool m_cancellable = false;
    bool m_cancelRequested = false;
};

// The one status window, created hidden at start-up right after the main window.
extern TFormStatus* FormStatus;
