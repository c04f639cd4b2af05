#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

class QWidget;

// The program's pictures are SVG files under pictures/ in the installation folder, one file a
// picture, so a picture is changed by editing its own file. A name is the path below pictures/
// without ".svg", e.g. "toolbar/start-heat".
QString PictureFile(const QString& name);

// The picture drawn to fill the size on a transparent background; a null pixmap when its file is
// missing or is no picture.
QPixmap RenderPicture(const QString& name, const QSize& size);

// The picture name of a window icon resource (101 the program's own); empty for one we do not know.
QString WindowIconName(int resource);
// The icon in the sizes title bars and task bars ask for.
QIcon WindowIcon(int resource);
// Gives a window the icon of a resource; the number stays readable as property "iconResource".
void SetWindowPicture(QWidget* window, int resource);
