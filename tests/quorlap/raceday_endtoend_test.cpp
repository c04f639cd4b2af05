// A rental race day end to end: built in the wizard, its qualifying heats and its final run by
// the simulated decoder through the communication program, and the timing program's results,
// points, start positions, printouts and exports checked against what was stored.
#include "quorlap/views/windowcommands.h"
#include "tests/quorlap/raceday_fixture.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cstdlib>

namespace {

class RaceDayEndToEnd : public RaceDayFixture {
protected:
    // The names of an exported grid's rows below its heading, in file order.
    static QStringList ExportedNames(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {QStringLiteral("<missing>")};
        const QString text = QString::fromUtf8(f.readAll());
        std::vector<QStringList> rows;
        if (path.endsWith(QLatin1String(".html"))) {
            static const QRegularExpression row(QStringLiteral("<tr>(.*?)</tr>"),
                                                QRegularExpression::DotMatchesEverythingOption);
            static const QRegularExpression cell(QStringLiteral("<td>\\r\\n(.*?)</td>"),
                                                 QRegularExpression::DotMatchesEverythingOption);
            for (auto r = row.globalMatch(text); r.hasNext();) {
                QStringList cells;
                const QString inner = r.next().captured(1);
                for (auto c = cell.globalMatch(inner); c.hasNext();)
                    cells << c.next().captured(1);
                rows.push_back(cells);
            }
        } else {
            for (const QString& line : text.split(QStringLiteral("\r\n")))
                if (line.contains('\t'))
                    rows.push_back(line.split('\t'));
        }
        QStringList names;
        int column = -1;
        for (const QStringList& cells : rows) {
            if (column < 0) {
                column = int(cells.indexOf(CMiString::GetLangString(Caption::Name)));
                continue;
            }
            if (column < cells.size() && !cells[column].isEmpty())
                names << cells[column];
        }
        return names;
    }
};

} // namespace

TEST_F(RaceDayEndToEnd, ARentalRaceRunsFromTheWizardToItsExportedTotalResult) {
    ASSERT_NO_FATAL_FAILURE(StartQuorlink());
    ASSERT_NO_FATAL_FAILURE(StartQuorlap());
    const QStringList drivers = DriverNames();
    const int race = BuildRace(drivers);
    ASSERT_GT(race, 0) << Boxes();
    const RaceTree tree = ReadTree(race);
    ASSERT_EQ(tree.heats.size(), 2);
    ASSERT_NE(tree.final, 0);
    const int finalId = tree.final;
    EXPECT_EQ(ByStartPos(race), drivers);
    for (int h = 0; h < 2; ++h)
        EXPECT_EQ(ByStartPos(tree.heats[h]), drivers.mid(8 * h, 8));
    EXPECT_EQ(
        m_Db.Value(QStringLiteral("SELECT count(*) FROM participant WHERE person IS NULL AND activity=%1")
                       .arg(finalId)),
        QString::number(kDrivers));
    const QList<int> points{10, 8, 6, 5, 4, 3, 2, 1};
    ASSERT_NO_FATAL_FAILURE(GivePoints(race, "10,8,6,5,4,3,2,1"));
    ASSERT_EQ(m_Db.Value(QStringLiteral("SELECT points FROM activity_rule WHERE activity=%1").arg(race)),
              "10,8,6,5,4,3,2,1");
    const bool morePointsBetter =
        m_Db.Value(QStringLiteral("SELECT sortingorderpoints FROM activity_rule WHERE activity=%1").arg(race))
            .toInt() != 0;
    // name=place:points of the drivers of order, placed in that order.
    const auto placed = [&](const QStringList& order) {
        QStringList expected;
        for (int place = 1; place <= order.size(); ++place) {
            const int p = place <= points.size() ? points[place - 1] : morePointsBetter ? 0 : place;
            expected << QStringLiteral("%1=%2:%3").arg(order[place - 1]).arg(place).arg(p);
        }
        expected.sort();
        return expected.join(' ');
    };

    // The second heat runs for minutes instead of laps, as the track sets it in the heat's
    // properties; its minutes are up when its leader comes by the third time.
    const int timed = tree.heats[1];
    constexpr int kMinutes = 4;
    ASSERT_NO_FATAL_FAILURE(FinishByTime(timed, kMinutes));
    ASSERT_EQ(m_Db.Value(QStringLiteral("SELECT who_to_finish||' '||when_to_finish FROM activity WHERE "
                                        "autoid=%1")
                             .arg(timed)),
              QStringLiteral("Time %1").arg(kMinutes));
    EXPECT_EQ(
        m_Db.Value(QStringLiteral("SELECT who_to_finish FROM activity WHERE autoid=%1").arg(tree.heats[0])),
        "Lap");

    // Each heat's drivers cross the line in an order of their own: the last starter first. In the
    // heat over time the last of them stops after his second passing, and the grace ends it.
    std::vector<QStringList> orders;
    for (int h = 0; h < 2; ++h) {
        QStringList order = ByStartPos(tree.heats[h]);
        std::reverse(order.begin(), order.end());
        orders.push_back(order);
        std::map<QString, int> stopAfter;
        if (tree.heats[h] == timed)
            stopAfter[order.last()] = 2;
        ASSERT_NO_FATAL_FAILURE(RunHeatThroughTheWindows(tree.heats[h], h, order, stopAfter, "QualifyDlg"));
        EXPECT_EQ(Standing(tree.heats[h]), placed(order));
    }
    // The minutes ended the timed heat: each driver still out finished at his first passing after
    // them, and both programs read the same race time from its row.
    for (const QString& driver : orders[1])
        EXPECT_EQ(Finished(timed, driver), driver != orders[1].last()) << driver.toStdString();
    EXPECT_EQ(m_Passings[timed][orders[1].first()], 3);
    const int64_t raceTime = ServerRaceSeconds(timed);
    EXPECT_GE(raceTime, kMinutes * 60);
    EXPECT_LE(std::abs(RaceSeconds(timed) - raceTime), 1) << RaceSeconds(timed) << " " << raceTime;
    // Both heats' results seat the final: the best laps alternate between the heats.
    QStringList seeded;
    for (int place = 0; place < 8; ++place)
        for (const QStringList& order : orders)
            seeded << order[place];
    ASSERT_TRUE(WaitFor([&] { return ByStartPos(finalId).size() == kDrivers; }))
        << Places(finalId).toStdString();
    EXPECT_EQ(ByResult(tree.qualifying), seeded);
    EXPECT_EQ(ByStartPos(finalId), seeded);

    // The final runs in start order; the last starter drops out after his first lap, and the
    // grace ends the final.
    const QStringList order = ByStartPos(finalId);
    ASSERT_NO_FATAL_FAILURE(
        RunHeatThroughTheWindows(finalId, 2, order, {{order.last(), 2}}, "RaceResultDlg", false));
    EXPECT_EQ(Standing(finalId), placed(order));
    EXPECT_FALSE(Finished(finalId, order.last()));
    EXPECT_TRUE(Finished(finalId, order.first()));

    // The heats and the final are locked, each printing its result, then the race.
    const QList<int> leaves = tree.heats + QList<int>{finalId};
    for (int id : leaves) {
        ASSERT_NO_FATAL_FAILURE(Select(id));
        const int printed = m_Printed;
        m_Window->OnCommand(585);
        EXPECT_EQ(Status(id), "Locked") << id;
        EXPECT_GT(m_Printed, printed) << id;
    }
    ASSERT_NO_FATAL_FAILURE(Select(race));
    m_Window->OnCommand(585);

    // The total result of the race: printed, and exported to the three kinds of file.
    ASSERT_NO_FATAL_FAILURE(Select(race));
    m_Window->OnCommand(KalveroCmd::ResultWindow);
    ChildGridDlg* total = Window("TotalResultDlg");
    ASSERT_NE(total, nullptr);
    const int printed = m_Printed;
    total->OnCommand(WindowCommand::Print);
    ASSERT_EQ(m_Printed, printed + 1);
    EXPECT_GE(PdfPages(m_Dir.File(QStringLiteral("print%1.pdf").arg(m_Printed))), 1);
    EXPECT_EQ(ByResult(race), order);
    for (const char* file : {"total.html", "total.txt", "total.xls"}) {
        const QString path = m_Dir.File(QString::fromLatin1(file));
        InstallSaveFileChooser([&](const SaveFileRequest&, QWidget*) { return SaveFileAnswer(path); });
        total->OnCommand(WindowCommand::SaveToFile);
        EXPECT_EQ(ExportedNames(path), order) << file;
    }

    // What the day left in the database.
    const QString all = QStringLiteral("autoid=%1 OR parent=%1 OR parent IN (SELECT autoid FROM activity "
                                       "WHERE parent=%1)")
                            .arg(race);
    EXPECT_EQ(m_Db.Value("SELECT string_agg(DISTINCT status,',') FROM activity WHERE " + all), "Locked");
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM activity WHERE flags & 4 = 0 AND (" + all + ")"), "0");
    EXPECT_EQ(m_Db.Value(QStringLiteral("SELECT flags & 8 FROM activity WHERE autoid=%1").arg(finalId)), "8");
    // Every passing sent is one lap of its driver, none voided.
    for (int heat : leaves)
        for (const auto& [driver, sent] : m_Passings[heat])
            EXPECT_EQ(Stored(heat, driver), QStringLiteral("%1 %1").arg(sent))
                << heat << " " << driver.toStdString();
    EXPECT_EQ(m_Db.Value("SELECT count(*) FROM lap WHERE participant IS NULL"), "0");
}
