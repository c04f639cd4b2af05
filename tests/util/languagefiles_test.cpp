/*
 * Checks the delivered English and Swedish text files themselves, not the code that shows them.
 * One helper collects the raw numbers with their repeats, and the other runs the real parser and
 * maps each number to its text. The first test uses the numbers to find duplicates and texts
 * missing from one language. The second uses the maps to hold chosen numbers to the wording their
 * place in the program needs.
 */
#include "keldra/util/languagefile.h"

#include <QFile>
#include <QMap>
#include <QSet>
#include <QString>
#include <gtest/gtest.h>

namespace {
// The numbers of a delivered language file, each as often as it stands there.
QList<int> NumbersOf(const QString& name) {
    // The directory macro must be a string literal, as it is joined with the slash at compile
    // time.
    QFile file(QStringLiteral(KELDRA_SOURCE_DATA_DIR "/") + name);
    // A failure here does not stop the helper; the unopened file then gives no numbers.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    QList<int> numbers;
    for (const QByteArray& line : file.readAll().split('\n')) {
        bool ok = false;
        // Only the part before the first comma has to be a number, so commas in the text do no
        // harm. Lines that do not begin this way are skipped.
        const int number = line.left(line.indexOf(',')).toInt(&ok);
        if (ok)
            numbers.append(number);
    }
    return numbers;
}

QMap<int, QString> TextsOf(const QString& name) {
    QFile file(QStringLiteral(KELDRA_SOURCE_DATA_DIR "/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    QMap<int, QString> texts;
    // A repeated number overwrites the earlier text in the map, so duplicates cannot be seen here
    // and NumbersOf has to find them.
    for (const Translated& record : ParseLanguageFile(file.readAll()))
        texts.insert(record.id, record.text);
    return texts;
}
} // namespace

// Branches add texts side by side; a number given twice shows whichever line is read last.
TEST(LanguageFiles, EveryNumberStandsOnceAndInBothLanguages) {
    const QList<int> english = NumbersOf(QStringLiteral("en.lang"));
    const QList<int> swedish = NumbersOf(QStringLiteral("sv.lang"));
    // With two empty lists the loops below would check nothing and the test would pass.
    ASSERT_FALSE(english.isEmpty());
    for (const auto* numbers : {&english, &swedish}) {
        // A new set for each file, since a number is meant to stand in both.
        QSet<int> seen;
        for (int n : *numbers) {
            EXPECT_FALSE(seen.contains(n)) << "twice: " << n;
            seen.insert(n);
        }
    }
    const QSet<int> en(english.begin(), english.end());
    const QSet<int> sv(swedish.begin(), swedish.end());
    // The difference is taken in both directions, and each number missing from a language is
    // reported as its own failure.
    for (int n : en - sv)
        ADD_FAILURE() << "only in en.lang: " << n;
    for (int n : sv - en)
        ADD_FAILURE() << "only in sv.lang: " << n;
}

// Numbers whose place gives them one meaning: the button, column, caption or menu item they
// stand on must read as that in both languages. Several once carried a text merged in from
// another branch (208 read "Edit", so register edits were left unsaved).
TEST(LanguageFiles, TextsSayWhatTheirPlacesMean) {
    // A null Swedish text means that the number must exist in sv.lang, with any wording. The place
    // is used only in failure messages.
    struct Meaning {
        int number;
        const char* english;
        const char* swedish; // UTF-8
        const char* place;
    };
    // The same word may stand under several numbers: 131, 205 and 305 all read "Name" but belong
    // to different places, so each has its own row. The comparison is exact, down to the dots in
    // "GP templates..." and both placeholders of 663. Changing one of these texts in a language
    // file therefore means changing its row here too.
    const Meaning meanings[] = {
        {208, "Save", "Spara", "save button of the grids, registers and panels"},
        {112, "Delete", "Ta bort", "delete button"},
        {113, "New", "Ny", "new button of the registers, the wizard and the participant grid"},
        {114, "Change", "\u00c4ndra", "change button"},
        {228, "Cancel", "Avbryt", "cancel button of the dialogs"},
        {24700, "Reset", "\u00c5terst\u00e4ll", "reset button of the race and participant panels"},
        {305, "Name", "Namn", "car register: NAME"},
        {24701, "Chassis", "Chassi", "car register: CHASSIE"},
        {205, "Name", "Namn", "a car's name in the car lists"},
        {131, "Name", "Namn", "name column and label"},
        {139, "Transponder", "Transponder", "transponder column and register"},
        {603, "Country", "Land", "country column and register"},
        {604, "Club", "Klubb", "club column and register"},
        {24703, "Users", "Anv\u00e4ndare", "users register title"},
        {24704, "Tracks", "Banor", "tracks register title"},
        {24705, "Points rules", "Po\u00e4ngregler", "menu item of the points rules register"},
        {829, "Points rules", "Po\u00e4ngregler", "points rules register title"},
        {602, "Move participants", "Flytta deltagare", "menu item and title of the move window"},
        {24710, "GP templates...", "Mall(GP)...", "menu item of the grand-prix template editor"},
        {153, "Start grid", "Startgrid", "start positions window title"},
        {24702, "All fastest laps", "Alla snabbaste varv", "title of the fastest laps between two times"},
        {515, "Fastest laps this month", "Snabbaste varv denna m\u00e5nad", "menu item 3043"},
        {516, "Fastest laps this year", "Snabbaste varv i \u00e5r", "menu item 3044"},
        {517, "All fastest laps", "Alla snabbaste varv", "menu item 3045"},
        {24706, "General", "Allm\u00e4nt", "race properties: first tab"},
        {24707, "Start positions", "Startpositioner", "race properties: start-position rules tab"},
        {24708, "Participants", "Deltagare", "race properties: size and grouping tab"},
        {24709, "Points rule", "Po\u00e4ngregel", "race properties: points rule tab"},
        {142, "Delete", "Ta bort", "toolbar: delete"},
        {104, "New race", "Nytt race", "toolbar: new race"},
        {102, "Start", "Starta", "toolbar: start"},
        {177, "Pause", "Paus", "toolbar: pause"},
        {103, "End", "Avsluta", "toolbar: end"},
        {141, "Restart", "Omstart", "toolbar: restart"},
        {810, "Red flag", "R\u00f6d flagga", "toolbar: red flag"},
        {812, "Yellow flag", "Gul flagga", "toolbar: yellow flag"},
        {585, "Lock", "L\u00e5s", "toolbar: lock"},
        {587, "Unlock", "L\u00e5s upp", "toolbar: unlock"},
        {165, "Lost connection to database.", nullptr, "default text of the lost connection"},
        {663, "Db upgrade from %ld to %ld.", nullptr, "default text of the upgrade"},
        {434, "Position", "Position", "result mode"},
        {360, "NumberOfLaps", "NumberOfLaps", "result mode"},
        {383, "DiffTime", "DiffTime", "result mode"},
        {135, "BestLap", "BestLap", "result mode"},
    };
    const QMap<int, QString> english = TextsOf(QStringLiteral("en.lang"));
    const QMap<int, QString> swedish = TextsOf(QStringLiteral("sv.lang"));
    for (const Meaning& m : meanings) {
        // Adds the place to each failure in this round, so the message says which button or column
        // is wrong and not just its number.
        SCOPED_TRACE(m.place);
        // A number missing from the file gives an empty text and so fails as a mismatch. Latin-1
        // is enough here because the English texts in the table are plain ASCII.
        EXPECT_EQ(english.value(m.number), QString::fromLatin1(m.english)) << m.number;
        if (m.swedish)
            EXPECT_EQ(swedish.value(m.number), QString::fromUtf8(m.swedish)) << m.number;
        else
            EXPECT_TRUE(swedish.contains(m.number)) << m.number;
    }
}
