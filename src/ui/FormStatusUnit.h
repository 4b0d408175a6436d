#pragma once

#include "ui_FormStatusUnit.h"

#include <QPointer>
#include <QWidget>

// The small borderless window that shows one line of progress while the
// project scan or the upgrade run works. It takes no input.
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

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPointer<QWidget> m_centreOver;
    bool m_placed = false;
};

// The one status window, created hidden at start-up right after the main window.
extern TFormStatus* FormStatus;
