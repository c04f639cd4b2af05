/*
 * Turns resource numbers into window icons drawn from SVG files in the install folder.
 * SetWindowPicture asks WindowIcon, which finds the picture name and has RenderPicture draw it in
 * six sizes. An unknown number or unusable file gives an empty result instead of an error. The
 * icon cache has no lock and belongs to the GUI thread.
 */
#include "quorlap/views/pictures.h"

#include "keldra/util/paths.h"

#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>
#include <QWidget>
#include <map>

QString PictureFile(const QString& name) {
    return InstallFolder() + QStringLiteral("/pictures/") + name + QStringLiteral(".svg");
}

QPixmap RenderPicture(const QString& name, const QSize& size) {
    const QString file = PictureFile(name);
    if (name.isEmpty() || size.isEmpty() || !QFileInfo::exists(file))
        return {};
    QSvgRenderer renderer(file);
    if (!renderer.isValid())
        return {};
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    // Centred and not stretched: a profile may ask for pictures that are not square.
    const QSizeF drawn = renderer.defaultSize().toSizeF().scaled(QSizeF(size), Qt::KeepAspectRatio);
    // Half of the spare space goes on each side: a 200 by 100 picture in a 32 by 32 pixmap is
    // drawn 32 by 16, starting at 0, 8.
    const QRectF bounds(QPointF((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2),
                        drawn);
    QPainter painter(&pixmap);
    renderer.render(&painter, bounds);
    return pixmap;
}

QString WindowIconName(int resource) {
    static const std::map<int, const char*> names{
        {101, "window/application"},    {174, "window/register-table"},     {207, "window/result-lists"},
        {216, "window/timing-display"}, {228, "window/passings"},           {368, "window/secretary"},
        {371, "window/start-list"},     {372, "window/start-grid-drawing"},
    };
    const auto it = names.find(resource);
    return it == names.end() ? QString() : QString::fromLatin1(it->second);
}

QIcon WindowIcon(int resource) {
    // Made once: every window of a kind shows the same icon.
    static std::map<int, QIcon> icons;
    QIcon& icon = icons[resource];
    // An icon that got no pixmap stays null in the map, so the next call tries again.
    if (icon.isNull()) {
        const QString name = WindowIconName(resource);
        for (int side : {16, 24, 32, 48, 64, 128})
            if (const QPixmap pixmap = RenderPicture(name, QSize(side, side)); !pixmap.isNull())
                icon.addPixmap(pixmap);
    }
    return icon;
}

void SetWindowPicture(QWidget* window, int resource) {
    window->setProperty("iconResource", resource);
    window->setWindowIcon(WindowIcon(resource));
}
