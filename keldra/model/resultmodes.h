#pragma once

#include <QString>
#include <QStringList>

class Activity;

// The result modes an operator chooses from, in the order of the list: "Position";
// with heats below the five points modes, otherwise "NumberOfLaps" when offered;
// "DiffTime"; then "BestLap" over 1 to 5 laps, each followed by "BestLapHerring" over
// as many laps when the activity allows a herring-bone result.
namespace ResultModes {
// The texts of the list, from the language file.
QStringList Texts(bool withNumberOfLaps, const Activity* activity);
// The mode and lap count of an index of the list; the lap count is 1 for the modes
// that have none.
void FromIndex(int index, QString& mode, int& laps, bool withNumberOfLaps, const Activity* activity);
// The index of a mode and lap count (a count of 0 taken as 1).
int ToIndex(const QString& mode, int laps, bool withNumberOfLaps, const Activity* activity);
} // namespace ResultModes
