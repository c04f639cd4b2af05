#pragma once

#include <QPixmap>
#include <QSize>

// The program's own picture set for the tree (indexes 0-35) and the toolbar (0-30):
// drawn, not loaded, so every platform shows the same pictures.
enum class PictureState { Normal, Disabled, Hot };
QPixmap DrawnPicture(int index, const QSize& size, PictureState state = PictureState::Normal);
