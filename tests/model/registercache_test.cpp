/*
 * Checks the in-memory tables of clubs, licences and transponders that are loaded from the
 * database. The tables are static, so each test loads them in SetUp and empties them in TearDown.
 * Lookups then read the maps without a connection, until the next load replaces their contents. A
 * load that fails must leave the earlier contents in place.
 */
#include "keldra/db/kalverodb.h"
#include "keldra/model/club.h"
#include "keldra/model/racinglicens.h"
#include "keldra/model/transponder.h"
#include "tests/support/dbfixture.h"

namespace {
class RegisterCacheTest : public DbTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_Conn.Open(m_Db.CreateUser("REGISTER"), "pw"));
        // Holds the special cases as well: a quote in a name, a missing country, and transponder
        // rows where either the number or the transponder is 0.
        m_Db.Exec(
            "INSERT INTO country (id,name) VALUES ('SE','Sverige');"
            "INSERT INTO club (id,name,country,edited) VALUES (3,'Kart Klubb','SE','2026-02-03 04:05:06.7'),"
            "(8,'O''Racing',NULL,DEFAULT);"
            "INSERT INTO licens (id,name,rule) VALUES (1,'Deb',4),(2,'Senior',0);"
            "INSERT INTO transponder (number,transponder) VALUES (12,4000000012),(0,7000000),(5,0),"
            "(7,1234567)");
        Club::AddAllClubs(&m_Conn);
        RacingLicens::AddAllRacingLicens(&m_Conn);
        Transponder::AddAllTransponders(&m_Conn);
    }
    // Without this, rows from one test would still be found by the next one in the same process.
    void TearDown() override {
        Club::m_clubs.clear();
        RacingLicens::m_racingLicens.clear();
        Transponder::short_long.clear();
        Transponder::long_short.clear();
    }
    static QString Text(uint32_t transponder) {
        // Starts with other text to show that SetTransponderText replaces it and does not append.
        QString text = "old";
        Transponder::SetTransponderText(text, transponder);
        return text;
    }
    CKalveroDB m_Conn;
};
} // namespace

TEST_F(RegisterCacheTest, NamesAndNumbersComeFromTheCaches) {
    EXPECT_EQ(Club::GetName(3), "Kart Klubb");
    EXPECT_EQ(Club::GetName(8), "O'Racing");
    EXPECT_EQ(Club::m_clubs.at(3).country, "SE");
    // The fraction .7 is filled up to six digits.
    EXPECT_EQ(Club::m_clubs.at(3).edited.GetAsString(), "2026-02-03 04:05:06.700000");
    EXPECT_EQ(RacingLicens::GetName(1), "Deb");
    EXPECT_EQ(RacingLicens::m_racingLicens.at(1).rule, 4);
    // Two maps serve the two directions, so both lookups must agree on the same row.
    EXPECT_EQ(Transponder::GetLongNumber(12), 4000000012u);
    EXPECT_EQ(Transponder::GetShortNumber(4000000012u), 12);
    EXPECT_EQ(Transponder::GetShortNumber(1234567), 7);
}

TEST_F(RegisterCacheTest, WhatIsNotLoadedGivesEmptyTextsAndZero) {
    EXPECT_EQ(Club::GetName(99), "");
    // GetName returns a reference, so an unknown id must give one that stays valid; it refers to
    // the shared defaultDummy.
    EXPECT_EQ(&Club::GetName(99), &Club::defaultDummy);
    EXPECT_EQ(RacingLicens::GetName(0), "");
    // Rows with a zero number or transponder are not loaded.
    EXPECT_EQ(Transponder::GetShortNumber(7000000), 0);
    EXPECT_EQ(Transponder::GetLongNumber(5), 0u);
    // Two of the four rows are left after those with a zero are skipped.
    EXPECT_EQ(Transponder::short_long.size(), 2u);
    // The short number is put in brackets in front when it is known; otherwise the transponder
    // stands alone.
    EXPECT_EQ(Text(4000000012u), "[12] 4000000012");
    EXPECT_EQ(Text(7000000), "7000000");
}

TEST_F(RegisterCacheTest, ReloadFollowsTheTables) {
    m_Db.Exec("UPDATE club SET name='Renamed' WHERE id=3; DELETE FROM club WHERE id=8;"
              "UPDATE licens SET name='Debutant' WHERE id=1;"
              "UPDATE transponder SET number=13 WHERE number=12");
    Club::AddAllClubs(&m_Conn);
    RacingLicens::AddAllRacingLicens(&m_Conn);
    Transponder::AddAllTransponders(&m_Conn);
    EXPECT_EQ(Club::GetName(3), "Renamed");
    // Loading replaces the map instead of merging into it, so a deleted club is gone.
    EXPECT_EQ(Club::GetName(8), "");
    EXPECT_EQ(RacingLicens::GetName(1), "Debutant");
    EXPECT_EQ(Text(4000000012u), "[13] 4000000012");
    // The old short number must not remain beside the new one, 13.
    EXPECT_EQ(Transponder::GetLongNumber(12), 0u);
}

TEST_F(RegisterCacheTest, FailedReloadKeepsThePreviousTables) {
    // Renaming the tables makes each load fail on an open connection.
    m_Db.Exec("ALTER TABLE club RENAME TO club_gone; ALTER TABLE licens RENAME TO licens_gone;"
              "ALTER TABLE transponder RENAME TO transponder_gone");
    EXPECT_NO_THROW(Club::AddAllClubs(&m_Conn));
    EXPECT_NO_THROW(RacingLicens::AddAllRacingLicens(&m_Conn));
    EXPECT_NO_THROW(Transponder::AddAllTransponders(&m_Conn));
    EXPECT_EQ(Club::GetName(3), "Kart Klubb");
    EXPECT_EQ(RacingLicens::GetName(2), "Senior");
    EXPECT_EQ(Transponder::GetShortNumber(1234567), 7);
    // A missing connection is treated like a failed load: the two clubs stay.
    Club::AddAllClubs(nullptr);
    EXPECT_EQ(Club::m_clubs.size(), 2u);
}
