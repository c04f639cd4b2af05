#pragma once

#include "keldra/model/car.h"

#include <QString>
#include <vector>

class CKalveroDB;
class Prompter;

// The window-free part of the change-car dialog: the two lists of cars, their choices and
// the exchange.
class ChangeCar {
public:
    // relDays: the shown day's relative days (comma-separated).
    ChangeCar(CKalveroDB* db, const QString& relDays);

    // Reads the open activities and both lists and chooses the first line of each.
    void Load();
    const std::vector<Car>& ToReplace() const { return m_ToReplace; }
    const std::vector<Car>& ChangeTo() const { return m_ChangeTo; }
    const std::vector<int>& OpenActivities() const { return m_Ids; }
    // Throws "Wrong curselect in box" for a line outside the list.
    void SelectToReplace(int index);
    void SelectChangeTo(int index);
    int ToReplaceIndex() const { return m_Replace; }
    int ChangeToIndex() const { return m_To; }
    // The name of the car to be replaced and the number of the car to change to.
    QString ReplaceName() const;
    QString ChangeToNumber() const;
    bool CanOk() const;
    // Asks and exchanges; true when the exchange was written. A database error is shown and
    // nothing stays written.
    bool Ok(Prompter& prompter);

private:
    CKalveroDB* m_pDB;
    QString m_RelDays;
    bool m_SwapNumbers = false;
    std::vector<int> m_Ids;
    std::vector<Car> m_ToReplace;
    std::vector<Car> m_ChangeTo;
    int m_Replace = -1;
    int m_To = -1;
};
