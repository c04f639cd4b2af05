#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

// The pictures of the toolbar and of the tree, by the picture indexes their tables use. Each
// index has a file of its own under pictures/toolbar or pictures/tree (see pictures.h).
enum class PictureState { Normal, Disabled, Hot };

// The picture name of a toolbar or tree picture index; empty for an index no table uses.
QString ToolbarPictureName(int index);
QString TreePictureName(int index);

// The toolbar's buttons show one picture in three states: the disabled one greyed, the hot one
// (under the mouse) lit. A null pixmap for an index without a picture.
QPixmap ToolbarPicture(int index, const QSize& size, PictureState state = PictureState::Normal);
QPixmap TreePicture(int index, const QSize& size);
