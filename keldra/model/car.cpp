/*
 * Builds and copies car records. The copy constructor and the assignment each list the fields by
 * hand, so a new field must be added to both.
 */
#include "keldra/model/car.h"

Car::Car(int autoId, const QString& name) : TableItem(autoId, name, QStringLiteral("DBA.CAR")) {}

Car::Car(const Car& o) : TableItem(o), number(o.number), transponder(o.transponder), grouping(o.grouping) {}

Car::~Car() = default;

Car& Car::operator=(const Car& o) {
    TableItem::operator=(o);
    number = o.number;
    transponder = o.transponder;
    grouping = o.grouping;
    return *this;
}
