/*
 * Tests an INI reader and writer against real files in temporary directories: lookup rules, the
 * exact bytes a write leaves, and whether a change made behind its back is noticed. A parsed file
 * may be kept between reads, so the later tests change the file in ways that hide one clue at a
 * time, such as size, time or identity. They steer the age a file seems to have through a wall
 * clock set on the class, which has to be reset afterwards because it outlives the test.
 */
#include "keldra/util/inifile.h"
#include "keldra/util/inisections.h"
#include "tests/support/tempdir.h"

#include <QFile>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

// Spaces around the equals sign are dropped, and quotes are stripped but protect the spaces inside
// them.
TEST(IniFile, KeysAndSectionsIgnoreCaseAndValuesKeepCommas) {
    TempDir dir;
    dir.Write("a.ini", "[System]\r\nSubNetMask = 255.255.255.0\r\nSettings=9600,n,8,1\r\nQuoted=\" x \"\r\n");
    IniFile ini(dir.File("a.ini"));
    EXPECT_EQ(ini.GetProfileString("system", "Subnetmask"), "255.255.255.0");
    EXPECT_EQ(ini.GetProfileString("SYSTEM", "settings"), "9600,n,8,1");
    EXPECT_EQ(ini.GetProfileString("System", "Quoted"), " x ");
    EXPECT_EQ(ini.GetProfileString("System", "Missing", "def"), "def");
    EXPECT_EQ(ini.GetProfileString("Other", "Settings", "def"), "def");
}

// The default 99 is for a missing key only; a key stored empty or without a number reads 0.
TEST(IniFile, IntTakesLeadingNumber) {
    struct Case {
        const char* stored;
        int expected;
    } cases[] = {{"42", 42}, {"42abc", 42}, {"abc", 0}, {"", 0}, {"-7", -7}, {" 12 ", 12}};
    TempDir dir;
    IniFile ini(dir.File("b.ini"));
    for (const auto& c : cases) {
        ini.WriteProfileString("S", "K", c.stored);
        EXPECT_EQ(ini.GetProfileInt("S", "K", 99), c.expected) << c.stored;
    }
    EXPECT_EQ(ini.GetProfileInt("S", "Missing", 99), 99);
}

TEST(IniFile, MissingFileGivesDefaultsAndWritesKeepOtherKeys) {
    TempDir dir;
    IniFile ini(dir.File("sub.ini"));
    EXPECT_EQ(ini.GetProfileInt("SETTINGS", "X", 5), 5);
    ASSERT_TRUE(ini.WriteProfileString("SETTINGS", "A", "1"));
    ASSERT_TRUE(ini.WriteProfileString("Other", "A", "2"));
    ASSERT_TRUE(ini.WriteProfileString("settings", "b", "3"));
    ASSERT_TRUE(ini.WriteProfileString("SETTINGS", "a", "4"));
    EXPECT_EQ(ini.GetProfileString("SETTINGS", "A"), "4");
    EXPECT_EQ(ini.GetProfileString("OTHER", "A"), "2");
    EXPECT_EQ(ini.GetProfileString("SETTINGS", "B"), "3");
    // Writing "a" replaces the line of "A" and takes over the new spelling, while the section
    // keeps its first one. The later "b" joins the existing section above the blank line.
    EXPECT_EQ(dir.Read("sub.ini"), QByteArray("[SETTINGS]\na=4\nb=3\n\n[Other]\nA=2\n"));
}

// A window writes its whole layout as it closes: only a change may rewrite the file (each
// rewrite waits for the disk). A rewrite would also turn these CRLF lines into LF ones.
TEST(IniFile, OnlyAChangeRewritesTheFile) {
    const QByteArray stored = "[Win]\r\nX=12\r\nname = spaced\r\n";
    // The result tells whether the request holds, not whether the file changed: storing an equal
    // value gives true, deleting an absent key false. Lines are compared as text, so "name =
    // spaced" is rewritten as "name=spaced" although the value is the same. Untouched lines keep
    // their spacing and lose only the CR.
    struct Case {
        const char* what;
        std::function<bool(IniFile&)> write;
        bool result;
        QByteArray after;
    } cases[] = {
        {"same value", [](IniFile& f) { return f.WriteProfileInt("Win", "X", 12); }, true, stored},
        {"same value, other case of the section",
         [](IniFile& f) { return f.WriteProfileString("WIN", "X", "12"); }, true, stored},
        {"missing key deleted", [](IniFile& f) { return f.DeleteKey("Win", "Y"); }, false, stored},
        {"key of a missing section deleted", [](IniFile& f) { return f.DeleteKey("Other", "X"); }, false,
         stored},
        {"new value", [](IniFile& f) { return f.WriteProfileInt("Win", "X", 13); }, true,
         "[Win]\nX=13\nname = spaced\n"},
        {"same value written otherwise",
         [](IniFile& f) { return f.WriteProfileString("Win", "name", "spaced"); }, true,
         "[Win]\nX=12\nname=spaced\n"},
        {"key deleted", [](IniFile& f) { return f.DeleteKey("Win", "X"); }, true, "[Win]\nname = spaced\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.Write("w.ini", stored);
        IniFile ini(dir.File("w.ini"));
        EXPECT_EQ(c.write(ini), c.result) << c.what;
        EXPECT_EQ(dir.Read("w.ini"), c.after) << c.what;
    }
    TempDir dir;
    // Deleting from a file that does not exist must not create it.
    EXPECT_FALSE(IniFile(dir.File("none.ini")).DeleteKey("Win", "X"));
    EXPECT_FALSE(QFile::exists(dir.File("none.ini")));
}

TEST(IniFile, TextsAreCappedAndNewlinesCannotInjectKeys) {
    TempDir dir;
    IniFile ini(dir.File("c.ini"));
    ini.WriteProfileString("S", "Long", QString(300, 'x'));
    // 300 characters go in and 255 come back.
    EXPECT_EQ(ini.GetProfileString("S", "Long").size(), 255);
    ini.WriteProfileString("S", "Name", "a\nEvil=1");
    // The line break must not reach the file as one, or the rest of the value would read back as a
    // key of its own.
    EXPECT_EQ(ini.GetProfileString("S", "Evil", "none"), "none");
}

TEST(IniFile, SectionsComeInFileOrderOnceEach) {
    TempDir dir;
    dir.Write("s.ini", "[Result_DlgDiffTime]\r\nShowAllways=0\r\n[Other]\r\n[Result_DlgBestLap]\r\n"
                       "[result_dlgdifftime]\r\nX=1\r\n");
    // The repeated section differs only in case, so it is listed once, in its first place and
    // spelling.
    EXPECT_EQ(IniSections(IniFile(dir.File("s.ini"))),
              (QStringList{"Result_DlgDiffTime", "Other", "Result_DlgBestLap"}));
    EXPECT_TRUE(IniSections(IniFile(dir.File("missing.ini"))).isEmpty());
}

TEST(IniFile, TheFirstKeyInFileOrderWinsAcrossRepeatedSections) {
    TempDir dir;
    // X=0 stands before any section and ;X=9 is a comment, so neither counts for A. Its next X is
    // the 3 under [a], ahead of x=4. Y is found although it comes in the third part of the
    // section.
    dir.Write("r.ini", "X=0\r\n[A]\r\n;X=9\r\n[B]\r\nX=2\r\n[a]\r\nX=3\r\nx=4\r\n[A]\r\nY=5\r\n");
    IniFile ini(dir.File("r.ini"));
    EXPECT_EQ(ini.GetProfileString("A", "X"), "3");
    EXPECT_EQ(ini.GetProfileString("a", "Y"), "5");
    EXPECT_EQ(ini.GetProfileString("B", "X"), "2");
}

namespace {
// The structure starts zeroed, so a failed stat gives time zero rather than garbage.
timespec ModifiedTime(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mtim;
}

// Sets the access and the modification time to the same moment.
void SetModifiedTime(const QString& path, timespec when) {
    const timespec times[2] = {when, when};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// Rewrites the file in place, keeping its inode.
void Overwrite(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A failed assertion leaves only this helper, so the calling test runs on and then fails on
    // the old value.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}
} // namespace

// A file read once must show every later change at the next read, by whatever means it came.
TEST(IniFile, EveryChangeOfTheFileIsSeenAtTheNextRead) {
    const QByteArray before = "[S]\nK=1\n";
    struct Case {
        const char* what;
        // True: as though the file had been written long ago, so its parse is kept.
        bool settled;
        std::function<void(const QString&)> change;
        QString expected;
    } cases[] = {
        {"rewritten in place with another size", true, [](const QString& p) { Overwrite(p, "[S]\nK=22\n"); },
         "22"},
        {"rewritten in place, same size, other times", true,
         [](const QString& p) {
             timespec t = ModifiedTime(p);
             Overwrite(p, "[S]\nK=3\n");
             // The size and inode stay as they were; moving the time back shows that any
             // difference counts, not only a newer time.
             t.tv_sec -= 5;
             SetModifiedTime(p, t);
         },
         "3"},
        {"replaced by another file of the same size and times", true,
         [](const QString& p) {
             const timespec t = ModifiedTime(p);
             const QString other = p + ".new";
             QFile file(other);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("[S]\nK=4\n");
             // Closing comes first because it flushes the text, and a later write would move the
             // time set on the next line.
             file.close();
             SetModifiedTime(other, t);
             // The rename puts a different inode under the old name, which is all that a check of
             // size and modification time would miss.
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(p).constData()), 0);
         },
         "4"},
        {"deleted", true, [](const QString& p) { QFile::remove(p); }, "none"},
        {"written through another object", true,
         [](const QString& p) { IniFile(p).WriteProfileString("S", "K", "5"); }, "5"},
        // Within the file system's time step the stamp may not move at all: only the time since
        // the last change tells.
        {"rewritten in place at once, same size and times", false,
         [](const QString& p) {
             const timespec t = ModifiedTime(p);
             Overwrite(p, "[S]\nK=6\n");
             SetModifiedTime(p, t);
         },
         "6"},
    };
    for (const Case& c : cases) {
        // The clock runs an hour ahead, so a file written a moment ago looks settled. It must be
        // set before the first read, which decides whether the parse is kept.
        if (c.settled)
            IniFile::SetWallClock([] { return int64_t(std::time(nullptr)) + 3600; });
        TempDir dir;
        dir.Write("c.ini", before);
        IniFile ini(dir.File("c.ini"));
        // This first read is needed to fill whatever is kept; without it the second would simply
        // read the new file.
        EXPECT_EQ(ini.GetProfileString("S", "K", "none"), "1") << c.what;
        c.change(dir.File("c.ini"));
        EXPECT_EQ(ini.GetProfileString("S", "K", "none"), c.expected) << c.what;
        EXPECT_EQ(ini.GetProfileInt("S", "K", -1), c.expected == "none" ? -1 : c.expected.toInt()) << c.what;
        // The clock is shared by all IniFile objects, so the next case must not inherit the
        // shifted hour.
        IniFile::SetWallClock({});
    }
}

// A write starts from the file as it is now, not as it was last read.
TEST(IniFile, AWriteKeepsWhatAnotherProgramWroteSinceTheLastRead) {
    IniFile::SetWallClock([] { return int64_t(std::time(nullptr)) + 3600; });
    TempDir dir;
    dir.Write("w.ini", "[S]\nK=1\n");
    IniFile ini(dir.File("w.ini"));
    EXPECT_EQ(ini.GetProfileString("S", "K"), "1");
    Overwrite(dir.File("w.ini"), "[S]\nK=1\nJ=7\n");
    EXPECT_TRUE(ini.WriteProfileString("S", "L", "2"));
    // A write based on the earlier parse would have lost J=7.
    EXPECT_EQ(dir.Read("w.ini"), QByteArray("[S]\nK=1\nJ=7\nL=2\n"));
    IniFile::SetWallClock({});
}
