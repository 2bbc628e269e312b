// Where the program's dialogs open and what their frame offers. A dialog
// opens centred over the window it belongs to (the screen's centre when it
// has none), never covers a dialog that stays on top and is already open
// while the screen leaves room beside it, and stays inside the screen.
#pragma once
#include <QRect>
#include <QWidget>
#include <vector>

// The frame of a dialog with a fixed border: a title with the close button
// only, nothing that maximizes or resizes it.
Qt::WindowFlags FixedDialogFlags();

// Gives Dialog (already laid out) its fixed size: its size now, or what its
// layout needs when that is more.
void FixDialogSize(QWidget* Dialog);

// The top-left corner for a window frame of size Frame: centred over Owner
// (an empty rectangle: the centre of Screen), moved off each rectangle of
// Avoid where Screen has room for it, inside Screen.
QPoint DialogPosition(const QSize& Frame, const QRect& Owner, const QRect& Screen,
                      const std::vector<QRect>& Avoid);

// Moves Dialog to DialogPosition for its owner's window (Owner, or the
// dialog's parent; when that window is hidden, the active window) and the
// visible dialogs that stay on top. Call it when the dialog is shown.
void PlaceDialog(QWidget* Dialog, QWidget* Owner = nullptr);
