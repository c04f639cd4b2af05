/*
 * Pins the exact text spoken on the lap link: the greeting, the lap packet and the reset request
 * that a client may send. The builders are called with plain values and their result is compared
 * as text, with no server or socket, so a changed tab, line end, field order or number format
 * fails here. The greeting is also passed to the check a client applies to it, which ties both
 * ends of the link together.
 */
#include "keldra/net/greetingcheck.h"
#include "quorlink/lappackets.h"

#include <gtest/gtest.h>

namespace {
// The date is fixed and only the time varies. Microseconds are written with six digits, so At(14,
// 5, 9, 45) must appear as 14:05:09.000045.
MiCDateTime At(int hour, int minute, int second, int micro) {
    MiCDateTime t;
    t.Set(2026, 12, 8, hour, minute, second, 0, micro);
    return t;
}
} // namespace

TEST(LapPackets, GreetingIsFiveLinesWithTheDatabaseName) {
    EXPECT_EQ(BuildGreetingPacket("PASSING"),
              "<?xml version=\"1.0\" ?>\n<root>\n\tZENDOR\n\t<DBN>PASSING</DBN>\n</root>\n");
    // A name with markup characters must be escaped, or the packet would no longer be well-formed
    // XML.
    EXPECT_EQ(
        BuildGreetingPacket("R&D <\"1\">"),
        "<?xml version=\"1.0\" ?>\n<root>\n\tZENDOR\n\t<DBN>R&amp;D &lt;&quot;1&quot;&gt;</DBN>\n</root>\n");
    // The check takes the plain name, so it has to match the escaped text against it.
    EXPECT_TRUE(IsGreetingOfDatabase(BuildGreetingPacket("R&D <\"1\">"), "R&D <\"1\">"));
}

// The values are chosen to expose narrowing and mix-ups. 4294967295 is the largest unsigned 32-bit
// number and 3000000000 exceeds the signed limit of 2147483647, so signed formatting would print
// both as negative; the passing time needs 64 bits. The two timestamps differ only in their
// microseconds, so swapping them shows.
TEST(LapPackets, LapPacketHoldsEveryFieldInOrder) {
    LapPacketData lap;
    lap.lapAutoId = 4711;
    lap.realTime = At(14, 5, 9, 45);
    lap.lapTime = 31250;
    lap.passingTime = 9876543210123;
    lap.activityAutoId = 12;
    lap.participantAutoId = "345";
    lap.edited = At(14, 5, 9, 123456);
    lap.status = 5;
    lap.hits = 4294967295u;
    lap.strength = 120;
    lap.transponder = 3000000000u;
    EXPECT_EQ(BuildLapPacket("PASSING", lap), "<?xml version=\"1.0\" ?>\n"
                                              "<root>\n"
                                              "\tZENDOR\n"
                                              "\t<DBN>PASSING</DBN>\n"
                                              "\t<LapAutoId>4711</LapAutoId>\n"
                                              "\t<LapRealTime>2026-12-08 14:05:09.000045</LapRealTime>\n"
                                              "\t<LapTime>31250</LapTime>\n"
                                              "\t<LapPassingTime>9876543210123</LapPassingTime>\n"
                                              "\t<ActivityAutoId>12</ActivityAutoId>\n"
                                              "\t<ParticipantAutoId>345</ParticipantAutoId>\n"
                                              "\t<edited>2026-12-08 14:05:09.123456</edited>\n"
                                              "\t<status>5</status>\n"
                                              "\t<hit>4294967295</hit>\n"
                                              "\t<strength>120</strength>\n"
                                              "\t<transponder>3000000000</transponder>\n"
                                              "</root>\n");
}

// The activity and participant keep their defaults, and the two are written differently: an empty
// element for the one, the word NULL for the other. A negative passing time keeps its sign, and
// midnight is still written with its full time part.
TEST(LapPackets, PassingWithoutHeatHasEmptyActivityAndNullParticipant) {
    LapPacketData lap;
    lap.passingTime = -1500;
    lap.realTime = At(0, 0, 0, 0);
    lap.edited = At(0, 0, 0, 0);
    const std::string packet = BuildLapPacket("PASSING", lap);
    // The line breaks and tab in the searched text make sure the element stands on a line of its
    // own.
    EXPECT_NE(packet.find("\n\t<LapPassingTime>-1500</LapPassingTime>\n"), std::string::npos);
    EXPECT_NE(packet.find("\n\t<ActivityAutoId></ActivityAutoId>\n"), std::string::npos);
    EXPECT_NE(packet.find("\n\t<ParticipantAutoId>NULL</ParticipantAutoId>\n"), std::string::npos);
    EXPECT_NE(packet.find("\n\t<LapRealTime>2026-12-08 00:00:00.000000</LapRealTime>\n"), std::string::npos);
}

// The XML declaration may be left out, but the rest must match to the letter, including the three
// S in a row. One letter fewer or more, lower case, an element before the word, a cut-off end tag
// or a missing start tag each make it no request.
TEST(LapPackets, ResetRequestMatchesExactly) {
    struct Case {
        std::string packet;
        bool reset;
    } cases[] = {
        {"<?xml version=\"1.0\" ?>\n<root>RESETPASSSINGS</root>\n", true},
        {"<root>RESETPASSSINGS</root>\n", true},
        {"<?xml version=\"1.0\" ?>\n<root>RESETPASSSING</root>\n", false},
        {"<?xml version=\"1.0\" ?>\n<root>RESETPASSSINGSX</root>\n", false},
        {"<?xml version=\"1.0\" ?>\n<root>resetpasssings</root>\n", false},
        {"<?xml version=\"1.0\" ?>\n<root><a/>RESETPASSSINGS</root>\n", false},
        {"<?xml version=\"1.0\" ?>\n<root>RESETPASSSINGS</root", false},
        {"RESETPASSSINGS</root>\n", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsResetRequest(c.packet), c.reset) << c.packet;
}
