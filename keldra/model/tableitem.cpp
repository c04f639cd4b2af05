/*
 * Settles when two records are the same row and when one is valid: the name plays no part in the
 * match, and an item with id 0 equals nothing, not even itself.
 */
#include "keldra/model/tableitem.h"

TableItem::TableItem() = default;

TableItem::TableItem(int autoId, const QString& name_, const QString& table_)
    : AutoId(autoId), table(table_), name(name_.toStdString()) {}

TableItem::TableItem(const TableItem& o) : AutoId(o.AutoId), table(o.table), name(o.name) {}

TableItem::~TableItem() = default;

TableItem& TableItem::operator=(const TableItem& o) {
    AutoId = o.AutoId;
    name = o.name;
    table = o.table;
    mark = o.mark;
    return *this;
}

bool TableItem::operator==(const TableItem& o) const {
    return AutoId != 0 && o.AutoId != 0 && AutoId == o.AutoId && table == o.table;
}

TableItem::operator int() const {
    return !mark && AutoId > 0;
}
