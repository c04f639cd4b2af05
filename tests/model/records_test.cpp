/*
 * Checks the small value types of the model: when they are valid, when two are equal, and what a
 * copy keeps. Rows are compared by id and table, and a marked row counts as invalid. Copy
 * construction clears the mark while assignment keeps it, a difference that the tests repeat for
 * the derived types. Point lists are also parsed from text and joined again, and the limits for
 * generated start positions are checked.
 */
#include "keldra/model/car.h"
#include "keldra/model/generatestartpos.h"
#include "keldra/model/lap.h"
#include "keldra/model/person.h"
#include "keldra/model/rule.h"
#include "keldra/model/startposresultpos.h"

#include <gtest/gtest.h>

TEST(TableItem, EqualOnlyWhenStoredWithTheSameTable) {
    // Id 0 stands for a row that is not stored, and two such rows are never equal. The name plays
    // no part: the next line has different names and is still equal.
    EXPECT_FALSE(TableItem(0, "A", "ACTIVITY") == TableItem(0, "B", "ACTIVITY"));
    EXPECT_TRUE(TableItem(7, "A", "ACTIVITY") == TableItem(7, "B", "ACTIVITY"));
    EXPECT_FALSE(TableItem(7, "A", "ACTIVITY") == TableItem(8, "A", "ACTIVITY"));
    // A car and a person of the same id are different rows.
    EXPECT_FALSE(Car(7) == Person(7));
    // An item can be called as a predicate that looks for its own row, and it accepts a null
    // pointer as no match.
    const TableItem wanted(7, "", "ACTIVITY");
    EXPECT_TRUE(wanted(TableItem(7, "x", "ACTIVITY")));
    EXPECT_FALSE(wanted(static_cast<const TableItem*>(nullptr)));
}

TEST(TableItem, MarkMakesInvalidAndIsNotCopiedByCopyConstruction) {
    TableItem item(3, "x", "ACTIVITY");
    EXPECT_TRUE(item);
    item.mark = true;
    EXPECT_FALSE(item);
    TableItem copied(item);
    EXPECT_TRUE(copied);
    TableItem assigned;
    assigned = item;
    EXPECT_TRUE(assigned.mark);
    // A negative id is as invalid as a marked row.
    EXPECT_FALSE(TableItem(-1, "x", "ACTIVITY"));
}

TEST(Car, CopyKeepsFieldsAndTransponderStaysUnsigned) {
    Car car(4, "Kart");
    car.number = 12;
    car.transponder = 4000000000u;
    car.grouping = "B";
    car.mark = true;
    const Car copy(car);
    // The number is above the signed 32-bit range and would turn negative in an int.
    EXPECT_EQ(copy.transponder, 4000000000u);
    EXPECT_EQ(copy.number, 12);
    EXPECT_EQ(copy.grouping, "B");
    EXPECT_EQ(copy.table, "DBA.CAR");
    EXPECT_FALSE(copy.mark);
    Car other(5);
    other.number = 3;
    // Cars are ordered by number, 3 before 12, although the ids 5 and 4 point the other way.
    EXPECT_TRUE(other < car);
}

TEST(Person, CopyKeepsAllElevenTexts) {
    Person person(9, "Anna");
    person.lastName = "Berg";
    // The texts are numbered from 1. Each gets a different value, so a text that is left out or
    // swapped in the copy is noticed.
    for (int n = 1; n <= Person::TextCount; ++n)
        person.SetText(n, "text" + std::to_string(n));
    person.mark = true;
    const Person copy(person);
    for (int n = 1; n <= Person::TextCount; ++n)
        EXPECT_EQ(copy.GetText(n), "text" + std::to_string(n));
    EXPECT_EQ(copy.lastName, "Berg");
    EXPECT_EQ(copy.name, "Anna");
    EXPECT_TRUE(copy.flag);
    EXPECT_FALSE(copy.mark);
    // Numbers just outside 1 to 11 give an empty text.
    EXPECT_EQ(copy.GetText(0), "");
    EXPECT_EQ(copy.GetText(12), "");
}

TEST(Lap, OnlyStatusZeroAndFiveCount) {
    const std::pair<int, bool> cases[] = {{0, true},  {1, false}, {2, false}, {3, false},
                                          {4, false}, {5, true},  {6, false}, {-1, false}};
    for (auto [status, counts] : cases)
        EXPECT_EQ(lap::Countlap(status), counts) << status;
}

TEST(Lap, CopyIsValidOnlyForAStoredLapAndStartsUnmarked) {
    Lap stored(42);
    stored.mark = true;
    stored.lapTime = 40123;
    stored.transponder = 4294967295u;
    // The lap has an id, so it is the mark alone that makes it invalid; the copy below is valid
    // because it drops the mark.
    EXPECT_FALSE(stored);
    const Lap copy(stored);
    EXPECT_TRUE(copy);
    EXPECT_EQ(copy.lapTime, 40123);
    EXPECT_EQ(copy.transponder, 4294967295u);
    EXPECT_EQ(copy.table, "LAP");
    EXPECT_FALSE(Lap(Lap()));
    EXPECT_EQ(Lap().realTime.GetSeconds(), 0);
    Lap assigned;
    assigned = stored;
    EXPECT_TRUE(assigned.mark);
    // The mark is not part of the comparison.
    EXPECT_TRUE(assigned == stored);
}

TEST(Rule, PointListsParseAndJoin) {
    // A part that does not start with a number becomes 0, and so does the empty part after a last
    // comma. Leading blanks and trailing letters are ignored, and a number that is too large stops
    // at 2147483647.
    const std::pair<std::string, std::vector<int>> cases[] = {
        {"10,8,6", {10, 8, 6}}, {"10,8,", {10, 8, 0}},         {"", {0}}, {"x,3", {0, 3}}, {" 7,-2", {7, -2}},
        {"5abc", {5}},          {"99999999999", {2147483647}},
    };
    for (const auto& [text, values] : cases)
        EXPECT_EQ(rule::GetPoint(text), values) << text;
    EXPECT_EQ(rule::GetSeparated({10, 8, 6}), "10,8,6");
    // The way back is not symmetrical: an empty list gives an empty text, but an empty text is
    // parsed as one 0.
    EXPECT_EQ(rule::GetSeparated({}), "");
    Rule r;
    r.SetPoint("25,18,15");
    r.SetPriorityPoint("3,1");
    EXPECT_EQ(r.GetPointSeparated(), "25,18,15");
    EXPECT_EQ(r.GetPriorityPointsSeparated(), "3,1");
}

TEST(StartPosResultPos, ValidWhenBothSet) {
    // Both positions must be set, and 0 means not set.
    EXPECT_TRUE(StartPosResultPos(1, 2));
    EXPECT_FALSE(StartPosResultPos(0, 2));
    EXPECT_FALSE(StartPosResultPos());
    EXPECT_TRUE(StartPosResultPos(3, 2) == StartPosResultPos(3, 2));
}

TEST(GenerateStartPos, ValidityNeedsSourceAndOrderedLimits) {
    struct Case {
        int source, min, max;
        // A source is required, and the minimum may not exceed the maximum. Equal limits are
        // allowed, and a maximum of 0 means no upper limit, so 5 to 0 is valid while 5 to 3 is
        // not.
        bool valid;
    } cases[] = {{0, 1, 8, false}, {5, 5, 3, false}, {5, 5, 0, true}, {5, 1, 8, true}, {5, 3, 3, true}};
    for (const Case& c : cases) {
        GenerateStartPos rule(10);
        rule.activitySource = c.source;
        rule.startPosMin = c.min;
        rule.startPosMax = c.max;
        EXPECT_EQ(static_cast<bool>(rule), c.valid) << c.source << " " << c.min << " " << c.max;
    }
    GenerateStartPos rule(10);
    rule.activitySource = 4;
    rule.locked = true;
    rule.debutantLast = true;
    const GenerateStartPos copy(rule);
    EXPECT_EQ(copy.AutoId, 10);
    EXPECT_TRUE(copy.locked);
    EXPECT_TRUE(copy.debutantLast);
    // Not set in this test: the copy has the default value of 1.
    EXPECT_EQ(copy.resultMin, 1);
}
