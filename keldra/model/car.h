#pragma once

#include "keldra/model/tableitem.h"

#include <cstdint>

// A row of DBA.CAR.
class Car : public TableItem {
public:
    explicit Car(int autoId = 0, const QString& name = QString());
    // Copies every field; the copy starts unmarked.
    Car(const Car& o);
    ~Car() override;
    // Copies every field, the mark included.
    Car& operator=(const Car& o);

    // Start-number order.
    bool operator<(const Car& o) const { return number < o.number; }
    using TableItem::operator<;

    int number = 0;
    uint32_t transponder = 0;
    QString grouping;
};
