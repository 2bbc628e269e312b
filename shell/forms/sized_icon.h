// An icon drawn at several sizes, of which only the sizes a panel or the
// window manager asks for are decoded (each once). A QIcon built from files
// decodes every size at once, on every construction; the tray shows a new
// frame every 400 ms, and the larger frames would only cost memory.
#pragma once
#include <QIcon>
#include <QString>
#include <functional>
#include <vector>

// PathOf gives the file of the drawing at a size (16 for 16x16); a size
// between the drawn ones is drawn from the next larger one, scaled down.
using TIconPath = std::function<QString(int Size)>;
QIcon SizedIcon(TIconPath PathOf, const std::vector<int>& Sizes);

// The sizes the program's icons are drawn at.
const std::vector<int>& IconSizes();

// The program's icon for its windows, at the sizes it is drawn at up to 128.
// Decoded per icon: keep the icon rather than asking again.
QIcon ProgramIcon();
