// The main window's skin bitmap: every picture of the window is cut from it.
// Decoding it takes several milliseconds on the way to the first paint, so
// the program may start the decoding early, on a thread of its own, while
// the start-up checks run.
#pragma once
#include <QImage>

// Starts decoding the skin on a thread of its own (once; later calls do
// nothing).
void PreloadSkinPicture();

// The skin as 32-bit RGB: the early decoding's result (waiting for it when
// it hasn't finished), or decoded now when none was started.
QImage SkinPicture();
