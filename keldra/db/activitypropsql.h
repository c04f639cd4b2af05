#pragma once

#include "keldra/util/micdatetime.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <utility>

class CKalveroDB;

// The writes of the race properties panel. Texts are bound, never pasted.
namespace ActivityPropSql {

// The fields of one activity row that the panel writes. A finish rule is written only for an
// activity without children; date (when set) and size only for a prepared one.
struct ActivityFields {
    QString name;
    QString company;
    std::optional<std::pair<QString, QString>> finish; // WHEN_TO_FINISH, WHO_TO_FINISH
    std::optional<MiCDateTime> date;
    struct Size {
        int groupSet = 0;
        int grouping = 0;
        int maxParticipant = 0;
    };
    std::optional<Size> size;
    int bestLapCount = 1;
    QString resultMode;
};
void UpdateActivity(CKalveroDB* db, int activityId, const ActivityFields& fields);

// Whether the activity has a points rule row.
bool HasRuleRow(CKalveroDB* db, int activityId);
// Writes the points rule as typed: an UPDATE that clears both random values when the row
// exists, otherwise an INSERT with two drawn random values; then touches the activity.
void WritePointsRule(CKalveroDB* db, int activityId, int sorting, const QString& points,
                     const QString& priorityPoints);
// Two random values, each a product of two 15-bit draws.
std::pair<int64_t, int64_t> DrawRandomValues();

} // namespace ActivityPropSql
