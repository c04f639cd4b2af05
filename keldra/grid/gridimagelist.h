#pragma once

#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <vector>

class QPainter;

// The pictures a grid's cells refer to by index. The grid only borrows it.
class GridImageList {
public:
    GridImageList() = default;
    explicit GridImageList(QSize size) : m_Size(size) {}

    // Adds a picture and returns its index.
    int Add(const QPixmap& pixmap);
    int GetImageCount() const { return int(m_Images.size()); }
    // The size of picture index; false when there is no such picture.
    bool GetImageSize(int index, QSize* size) const;
    void Draw(QPainter& painter, int index, QPoint topLeft) const;

private:
    QSize m_Size;
    std::vector<QPixmap> m_Images;
};
