#pragma once

#include "keldra/model/participant.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <string>
#include <vector>

class CKalveroDB;
class Prompter;

// Imported drivers by class, each class in file order.
using ImportedClasses = std::map<std::string, std::vector<ParticiPant>>;

// Person text that holds an imported driver's licence number.
constexpr int kLicenceNumberText = 1;

// UTF-8 when the bytes are valid UTF-8 (a byte-order mark dropped), else Windows-1252.
QString DecodeImportText(const QByteArray& bytes);

// What reading a driver file found.
struct ImportReading {
    bool opened = false;
    int drivers = 0;
    // The first line without twelve fields (1-based, the header being line 1) and its field
    // count; 0 when every line had twelve.
    int stopLine = 0;
    int stopFields = 0;
    // The message to show: a file that cannot be opened, or where the reading stopped.
    QString message;
};

// Reads the tab-separated driver lines of text after its header into classes (emptied first).
// Empty lines are skipped; the reading ends at the first line without twelve fields.
ImportReading ParseDriverText(const QString& text, ImportedClasses& classes);
ImportReading ReadDriverFile(const QString& path, ImportedClasses& classes);

// Asks about every finding of the imported drivers; false when there are none or a question
// was answered No.
bool CheckImportedParticipants(CKalveroDB* db, const ImportedClasses& classes, Prompter& prompter);
