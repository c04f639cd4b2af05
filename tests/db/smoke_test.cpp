/*
 * Opens a connection as ZENDOR, adds an activity through it and reads the row back through a
 * record set.
 */
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "tests/support/dbfixture.h"

TEST_F(DbTest, SmokeOpenAsZendorAndRead) {
    CKalveroDB db;
    ASSERT_TRUE(db.OpenZendor());
    EXPECT_EQ(db.GetUser(), "ZENDOR");
    db.ExecuteSQL("INSERT INTO ACTIVITY (NAME) VALUES ('A')");
    CKalveroRecord rs(&db);
    ASSERT_TRUE(rs.Open("SELECT NAME, EDITED FROM ACTIVITY"));
    ASSERT_FALSE(rs.IsEOF());
    QString name, edited;
    rs.GetFieldValue(0, name);
    rs.GetFieldValue(1, edited);
    EXPECT_EQ(name, "A");
    // The INSERT gave no EDITED, yet it reads as 26 characters: date, time and six decimals.
    EXPECT_EQ(edited.size(), 26) << edited.toStdString();
}
