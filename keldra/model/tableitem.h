#pragma once

#include <QString>
#include <string>

// Common base of the records that carry a database id. The table text names the
// kind of record ("ACTIVITY", "PARTICIPANT", "DBA.CAR" ...), also in the activity tree.
class TableItem {
public:
    TableItem();
    TableItem(int autoId, const QString& name, const QString& table);
    // Copies id, table and name; a copy starts unmarked.
    TableItem(const TableItem& o);
    virtual ~TableItem();

    // Copies id, name, table and mark.
    TableItem& operator=(const TableItem& o);

    // Same stored row: both ids set and equal, and the same table.
    virtual bool operator==(const TableItem& o) const;
    // Search predicate: equal by operator==.
    bool operator()(const TableItem& o) const { return *this == o; }
    bool operator()(const TableItem* o) const { return o && *this == *o; }
    // Validity: not marked and stored.
    virtual operator int() const;
    virtual bool operator<(const TableItem& o) const { return AutoId < o.AutoId; }

    int AutoId = 0;
    QString table;
    std::string name;
    // A marked item counts as not valid.
    bool mark = false;
};
