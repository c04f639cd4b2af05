#pragma once

#include <QString>

class Activity;
class QWidget;

// The result-mode combo box of a dialog, found by its control id (objectName). Nothing
// happens when the dialog has no such box.

// Empties the box and fills it with the result modes the activity offers.
void AddTextComboWhoToCalculateResult(const QWidget* dialog, int id, bool withNumberOfLaps,
                                      const Activity* activity);
// Selects the entry of the mode and lap count.
void SetComboWhoToCalculateResult(const QWidget* dialog, int id, const QString& mode, int laps,
                                  bool withNumberOfLaps, const Activity* activity);
// The mode and lap count of the selected entry.
void GetComboWhoToCalculateResult(QWidget* dialog, int id, QString& mode, int& laps, bool withNumberOfLaps,
                                  const Activity* activity);
