/*
 * Turns a tab-separated driver file into participants grouped by class, and asks the user about
 * doubtful entries. ReadDriverFile loads the bytes, DecodeImportText settles the encoding, and
 * ParseDriverText splits lines and fields, with DriverOf building one driver per line. These steps
 * ask nothing: a problem comes back in the ImportReading. CheckImportedParticipants is a separate
 * step for classes already filled; it leaves them unchanged and uses the database to look up
 * clubs, countries and licence classes.
 */
#include "quorlap/wizard/participantimport.h"

#include "keldra/db/importsql.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/format.h"
#include "keldra/util/languagefile.h"
#include "keldra/util/prompter.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <climits>
#include <set>

namespace {
// DriverOf indexes fields up to 10 without checking, so ParseDriverText must turn away lines with
// another count first.
constexpr int kFields = 12;
constexpr int kCannotOpenText = 10330;
constexpr int kStoppedText = 10331;
constexpr int kClubText = 614;
constexpr int kLicenceClassText = 615;
constexpr int kCountryText = 616;

// The leading decimal number of a text, as atoi reads it.
long long LeadingNumber(const QString& text) {
    // Stops at the first character that is no digit: "12a" gives 12, "a12" gives 0. At most 18
    // characters are converted, which fits a long long; a longer number is cut off there.
    const QString t = text.trimmed();
    int i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        ++i;
    while (i < t.size() && t[i].isDigit())
        ++i;
    bool ok = false;
    const long long n = t.left(std::min(i, 18)).toLongLong(&ok);
    return ok ? n : 0;
}

// Removes blanks inside the text too. A transponder written "12 345" becomes "12345";
// LeadingNumber alone would stop at the blank and give 12.
QString WithoutBlanks(const QString& text) {
    QString out;
    for (QChar c : text)
        if (!c.isSpace())
            out += c;
    return out;
}

// Expects a line of kFields fields. The class in field 4 is left to the caller, which uses it as
// the map key.
ParticiPant DriverOf(const QStringList& f, int position) {
    Car car;
    const long long number = LeadingNumber(f[1]);
    // A number outside int becomes 0, the value that the later check asks about as a wrong start
    // number.
    car.number = number >= INT_MIN && number <= INT_MAX ? static_cast<int>(number) : 0;
    const long long transponder = LeadingNumber(WithoutBlanks(f[5]));
    // Zero stands for no usable transponder, and the uniqueness check skips it.
    car.transponder = transponder > 0 && transponder <= 0xFFFFFFFFLL ? static_cast<uint32_t>(transponder) : 0;
    ParticiPant p(nullptr, f[2], car, 0);
    Person& person = p.GetPerson();
    person.lastName = f[3].toStdString();
    // Blanks are removed before the test, so a field of spaces also gets the default country.
    QString country = WithoutBlanks(f[6]);
    if (country.isEmpty())
        country = QStringLiteral("SWE");
    person.SetText(kLicenceNumberText, f[0].toStdString());
    person.SetText(Person::Country, country.toStdString());
    person.SetText(Person::LicensClass, f[7].toStdString());
    person.SetText(Person::Team, f[8].toStdString());
    person.SetText(Person::Club, f[10].toStdString());
    p.SetStartPosition(position);
    return p;
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}
} // namespace

QString DecodeImportText(const QByteArray& bytes) {
    QByteArray body = bytes;
    // Removed before either decoding, so the mark does not turn into stray characters in the
    // Windows-1252 fallback.
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(body);
    // The decoder remembers errors from the call above; one invalid sequence sends the whole body
    // to the fallback.
    if (!utf8.hasError())
        return text;
    return DecodeWindows1252(body);
}

ImportReading ParseDriverText(const QString& text, ImportedClasses& classes) {
    ImportReading r;
    r.opened = true;
    classes.clear();
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Starts at 1 to pass over the header. Index i is line i + 1 of the file, the number reported
    // when reading stops.
    for (int i = 1; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Also covers the empty piece that split leaves after a final line break.
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() != kFields) {
            // Drivers from earlier lines stay in classes and in the count, so a reading can carry
            // both drivers and a stop line.
            r.stopLine = i + 1;
            r.stopFields = static_cast<int>(fields.size());
            r.message = CheckedFormat(CMiString::GetLangString(kStoppedText),
                                      {QString::number(r.stopLine), QString::number(r.stopFields)});
            break;
        }
        // The first driver of a class creates its entry. Positions come from the size before the
        // insert, so each class counts 1, 2, 3 in file order.
        std::vector<ParticiPant>& drivers = classes[fields[4].toStdString()];
        drivers.push_back(DriverOf(fields, static_cast<int>(drivers.size()) + 1));
        ++r.drivers;
    }
    return r;
}

ImportReading ReadDriverFile(const QString& path, ImportedClasses& classes) {
    classes.clear();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        ImportReading r;
        r.message = CheckedFormat(CMiString::GetLangString(kCannotOpenText), {path});
        return r;
    }
    return ParseDriverText(DecodeImportText(file.readAll()), classes);
}

bool CheckImportedParticipants(CKalveroDB* db, const ImportedClasses& classes, Prompter& prompter) {
    size_t total = 0;
    for (const auto& [name, drivers] : classes)
        total += drivers.size();
    if (total == 0)
        return false;
    // Only Yes lets the check go on; another answer makes the caller return false at once, with no
    // further questions.
    const auto ask = [&](const QString& pattern, const QStringList& args) {
        return prompter.Ask(CheckedFormat(pattern, args), QString(),
                            MessageBox::MB_YESNO | MessageBox::MB_ICONQUESTION) == MessageBox::IDYES;
    };
    std::set<QString> clubs;
    std::set<QString> countries;
    std::set<QString> licenceClasses;
    for (const auto& [name, drivers] : classes) {
        // Created anew for each class, so a transponder, licence or start number shared by drivers
        // of different classes raises no question.
        std::set<uint32_t> transponders;
        std::set<QString> licences;
        std::set<int> numbers;
        for (const ParticiPant& p : drivers) {
            const Person& person = p.GetPerson();
            const QString first = Q(person.name);
            const QString last = Q(person.lastName);
            const uint32_t transponder = p.GetCar().transponder;
            // insert reports false in second when the value was already there, and only then is
            // the question asked. A third driver with the same transponder asks again.
            if (transponder > 0 && !transponders.insert(transponder).second &&
                !ask(QStringLiteral("Transponder (%d) är inte unik för %s %s! Vill du fortsätta?"),
                     {QString::number(transponder), first, last}))
                return false;
            const QString licence = Q(person.GetText(kLicenceNumberText));
            // An empty licence is asked about but not stored, so two drivers without one are not
            // reported as duplicates as well.
            if (licence.isEmpty()) {
                if (!ask(QStringLiteral("Licensnummer (%s) felaktik för %s %s! Vill du fortsätta?"),
                         {licence, first, last}))
                    return false;
            } else if (!licences.insert(licence).second &&
                       !ask(QStringLiteral("Licensnummer (%s) är inte unik för %s %s! Vill du fortsätta?"),
                            {licence, first, last})) {
                return false;
            }
            const int number = p.GetCar().number;
            if (number == 0) {
                if (!ask(QStringLiteral("Startnummer (%d) felaktik för %s %s! Vill du fortsätta?"),
                         {QString::number(number), first, last}))
                    return false;
            } else if (!numbers.insert(number).second &&
                       !ask(QStringLiteral("StartNummer (%d) är inte unik för %s %s! Vill du fortsätta?"),
                            {QString::number(number), first, last})) {
                return false;
            }
            // Collected over all classes and looked up after the loop, so an unknown club shared
            // by ten drivers leads to one question.
            clubs.insert(Q(person.GetText(Person::Club)));
            countries.insert(Q(person.GetText(Person::Country)));
            licenceClasses.insert(Q(person.GetText(Person::LicensClass)));
        }
    }
    struct Look {
        const std::set<QString>& values;
        ImportSql::Register table;
        int text;
    };
    for (const Look& look : {Look{clubs, ImportSql::Register::Club, kClubText},
                             Look{countries, ImportSql::Register::Country, kCountryText},
                             Look{licenceClasses, ImportSql::Register::LicenceClass, kLicenceClassText}})
        for (const QString& value : look.values) {
            // A driver without club or licence class names none that could be missing.
            if (value.isEmpty() || ImportSql::Known(db, look.table, value))
                continue;
            if (!ask(CMiString::GetLangString(look.text), {value}))
                return false;
        }
    return true;
}
