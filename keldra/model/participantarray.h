/*
 * Tags a row id with the table name PARTICIPANT_ARRAY and an empty item name, adding no members to
 * the base.
 */
#pragma once

#include "keldra/model/tableitem.h"

// A row id of PARTICIPANT_ARRAY.
class ParticiPant_Array : public TableItem {
public:
    explicit ParticiPant_Array(int autoId = 0)
        : TableItem(autoId, QString(), QStringLiteral("PARTICIPANT_ARRAY")) {}
    ParticiPant_Array(const ParticiPant_Array&) = default;
    ParticiPant_Array& operator=(const ParticiPant_Array&) = default;
    ~ParticiPant_Array() override = default;
};
