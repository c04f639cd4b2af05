/*
 * Keeps pictures in the order they were added, scaled on the way in when the list has a usable
 * size; an index out of range draws nothing and reports no size.
 */
#include "keldra/grid/gridimagelist.h"

#include <QPainter>

int GridImageList::Add(const QPixmap& pixmap) {
    m_Images.push_back(m_Size.isValid() && !m_Size.isEmpty() ? pixmap.scaled(m_Size) : pixmap);
    return int(m_Images.size()) - 1;
}

bool GridImageList::GetImageSize(int index, QSize* size) const {
    if (index < 0 || index >= GetImageCount())
        return false;
    if (size)
        *size = m_Images[size_t(index)].size();
    return true;
}

void GridImageList::Draw(QPainter& painter, int index, QPoint topLeft) const {
    if (index >= 0 && index < GetImageCount())
        painter.drawPixmap(topLeft, m_Images[size_t(index)]);
}
