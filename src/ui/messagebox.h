#pragma once

// The message boxes of the windows.

#include <QMessageBox>
#include <QString>
#include <memory>

namespace ui {

// The width a window needs for the window system's title bar to show caption
// whole: the caption in the title bar's font, and room for the window's icon,
// its close button and the margins between them.
int widthForCaption(const QString& caption);

// A message box with icon, caption, text and an OK button, as
// QMessageBox::information and QMessageBox::critical build it, but at least
// widthForCaption(caption) wide: for a short text Qt makes the box so narrow
// that the title bar shows a short caption such as "提示:" as "...".
std::unique_ptr<QMessageBox> messageBox(QMessageBox::Icon icon, const QString& caption,
                                        const QString& text, QWidget* parent);

// A message box with the question icon, caption, text and the buttons Yes
// and No (No the default), as wide as messageBox makes a box.
std::unique_ptr<QMessageBox> questionBox(const QString& caption, const QString& text,
                                         QWidget* parent);

} // namespace ui
