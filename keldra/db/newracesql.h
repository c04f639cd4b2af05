#pragma once

#include "keldra/util/micdatetime.h"

#include <QString>
#include <array>
#include <utility>
#include <vector>

class CKalveroDB;

// The statements that write a new race tree and keep the values of race templates.
// Texts reach SQL as escaped literals; every new row's id comes back with its INSERT.
namespace NewRaceSql {

// The latest DATE of a non-deleted activity on the day of day; false when there is none.
bool LatestActivityDate(CKalveroDB* db, const MiCDateTime& day, MiCDateTime& latest);

// (ID, VALUE) of the template's rows, by ID.
std::vector<std::pair<int, QString>> TemplateValues(CKalveroDB* db, const QString& templateName);
// Creates the template when it is missing (TYPEOF_TEMPLATE 0) and stores every value,
// replacing a stored one, in one transaction.
void SaveTemplateValues(CKalveroDB* db, const QString& templateName,
                        const std::vector<std::pair<int, QString>>& values);

// Whether a new race's stages may be built under the activity. A race or a group may hold
// them whatever its heats hold; a heat never, since under stages its seats and laps would no
// longer count. A heat is a drop-in, or an activity without children that runs or holds a
// lap, or that has a finish rule of its own and sits below another activity or holds seats.
// So an activity without children, laps or seated finish rule at the top is a race whose
// stages are still to come (an empty race, an imported class). False when it is missing.
bool CanHoldStages(CKalveroDB* db, int activity);

// One row of DBA.ACTIVITY. Empty texts and a parent below 1 are written as NULL.
struct ActivityRow {
    QString name;
    int parent = 0;
    MiCDateTime date;
    QString company;
    QString whenToFinish;
    QString whoToFinish;
    int maxParticipant = 0;
    QString resultMode;
    bool limitedRights = false;
    int staticFlags = 0;
    int flags = 0;
    int bestLapCount = 1;
    bool dropIn = false;
    int groupSet = 1;
    int grouping = 1;
};
// Stamps GRANTEDUSER with the logged-on user and EDITED with the server's clock; tabs
// are removed from the name. Throws "Couldn't find Activity" when no id comes back.
int InsertActivity(CKalveroDB* db, const ActivityRow& row);

// A seat: values of 0 (person, car, number, transponder) are written as NULL.
void InsertParticipant(CKalveroDB* db, int activity, int person, int car, int startPos, int number,
                       long long transponder);

void InsertStartPosRule(CKalveroDB* db, int activity, int source, int startMin, int startMax, int startStep,
                        int resultMin, int resultStep, bool debutantsLast);

// A person of NAME and COMPANY (NULL when empty); throws "Couldn't create person" when no
// id comes back.
int InsertPerson(CKalveroDB* db, const QString& name, const QString& company);

// Grand-prix templates of DBA.TEMPLATE.
struct TemplateRow {
    std::array<int, 15> columns{};
    int heat = 0;
    int driver = 0;
};
// The largest CAR of the templates for participants with at most maxCars cars; false
// when there is none.
bool TemplateMaxCar(CKalveroDB* db, int participants, int maxCars, int& cars);
// The rows of one template, last rows first.
std::vector<TemplateRow> TemplateRows(CKalveroDB* db, int participants, int cars);
// The rows of one heat of a template.
std::vector<TemplateRow> TemplateHeatRows(CKalveroDB* db, int participants, int cars, int heat, int driver);

} // namespace NewRaceSql
