#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

class Activity;
class CKalveroDB;

// The person register's search values, in the order their clauses are joined.
struct PersonFilterValues {
    // General settings holding the values, in clause order.
    static constexpr std::array<unsigned, 6> kSettings{55, 56, 57, 60, 58, 59};
    std::array<QString, 6> values;
};

// The WHERE text of the search: one clause per filled value, joined by " AND "; empty when
// nothing is filled. Values become escaped literals; a typed % or _ keeps its LIKE meaning.
QString PersonFilterWhere(const PersonFilterValues& filter);

// "AUTOID IN(0,...)" over the persons of the activity's active participants.
QString PersonSelectionWhere(const Activity& activity);

// One marked row of the register.
struct PersonToAdd {
    int personId = 0;
    QString transponder; // the cell as shown
    QString firstName;
    QString lastName;
    QString latestNumber; // the cell as shown
};

// Asks for a person's start number; nullopt when the user cancels.
class PersonNumberAsker {
public:
    virtual ~PersonNumberAsker() = default;
    virtual std::optional<QString> AskNumber(const QString& prompt, const QString& title,
                                             const QString& preset) = 0;
};

// What adding persons to a race did.
struct PersonsToRaceResult {
    int inserted = 0;
    bool failed = false; // a statement failed: nothing was kept
};

// Enters the persons as participants of the activity, after every question has been asked:
// a person already in the race (652) or a number taken in the race or earlier in this command
// (653) is reported and skipped. Rows go in one transaction and "U_PARTICIPANT" is stamped
// after the commit; a failure is shown and nothing is kept.
PersonsToRaceResult AddPersonsToRace(CKalveroDB* db, const Activity& activity,
                                     const std::vector<PersonToAdd>& persons, PersonNumberAsker& asker);

// The leading decimal number of a text ("12abc" is 12); nullopt without one.
std::optional<long long> LeadingNumber(const QString& text);
