/*
 * Checks that a greeting packet is accepted only when it is a ZENDOR document closed by its root
 * tag, with a DBN text equal to the expected database name.
 */
#include "keldra/net/greetingcheck.h"

#include <gtest/gtest.h>

TEST(GreetingCheck, AcceptsOnlyZendorGreetingOfTheSameDatabase) {
    // Every row but the last two starts with this prefix, so those rows differ only from the
    // ZENDOR word on.
    const std::string head = "<?xml version=\"1.0\" ?>\n<root>\n\t";
    struct Case {
        // Names compare case-sensitively after entities are decoded: A&amp;B matches A&B.
        std::string packet;
        const char* database;
        bool accepted;
    } cases[] = {
        {head + "ZENDOR\n\t<DBN>PASSING</DBN>\n</root>\n", "PASSING", true},
        {head + "ZENDOR\n\t<DBN>PASSING</DBN>\n</root>\n", "passing", false},
        {head + "ZENDOR\n\t<DBN>OTHER</DBN>\n</root>\n", "PASSING", false},
        {head + "ZENDOR\n\t<DBN>A&amp;B</DBN>\n</root>\n", "A&B", true},
        {head + "ZENDOR\n\t<DBN></DBN>\n</root>\n", "", true},
        {head + "ZENDORX\n\t<DBN>PASSING</DBN>\n</root>\n", "PASSING", false},
        {head + "<DBN>PASSING</DBN>\n</root>\n", "PASSING", false},
        {head + "ZENDOR\n</root>\n", "PASSING", false},
        {head + "ZENDOR\n\t<DBN>PASSING</DBN>\n", "PASSING", false},
        {"#ssss\n", "PASSING", false},
        {"", "PASSING", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsGreetingOfDatabase(c.packet, QString::fromUtf8(c.database)), c.accepted) << c.packet;
}
