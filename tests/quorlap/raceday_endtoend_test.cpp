// A rental race day end to end: built in the wizard, its qualifying heats and its final run by
// the simulated decoder through the communication program, and the timing program's results,
// points, start positions, printouts and exports checked against what was stored.
#include "quorlap/views/windowcommands.h"
#include "tests/quorlap/print_support.h"
#include "tests/quorlap/raceday_fixture.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <iostream>

namespace {

class RaceDayEndToEnd : public RaceDayFixture {
protected:
    QStringList Ids(const QString& where) const {
        return m_Db.Column("SELECT autoid FROM activity WHERE " + where + " ORDER BY autoid");
    }
    // name=resultpos:point:startpos of the active drivers, by name.
    QString Places(int activity) const {
        return m_Db.Value(
            QStringLiteral("SELECT string_agg(person.name||'='||coalesce(resultpos::text,'-')||':'||"
                           "coalesce(point::text,'-')||':'||coalesce(startpos::text,'-'),' ' ORDER BY "
                           "person.name) FROM participant JOIN person ON person.autoid=participant.person "
                           "WHERE activity=%1 AND active=1")
                .arg(activity));
    }
    // The active drivers by result position.
    QStringList ByResult(int activity) const {
        return m_Db.Column(QStringLiteral("SELECT person.name FROM participant JOIN person ON "
                                          "person.autoid=participant.person WHERE activity=%1 AND active=1 "
                                          "AND resultpos > 0 ORDER BY resultpos")
                               .arg(activity));
    }
    QStringList ByStartPos(int activity) const {
        return m_Db.Column(QStringLiteral("SELECT person.name FROM participant JOIN person ON "
                                          "person.autoid=participant.person WHERE activity=%1 AND active=1 "
                                          "ORDER BY startpos")
                               .arg(activity));
    }
    QString Flags(int activity) const {
        return m_Db.Value(QStringLiteral("SELECT flags FROM activity WHERE autoid=%1").arg(activity));
    }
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
    void Dump(int race) const {
        for (const QString& row :
             m_Db.Column(QStringLiteral("SELECT autoid||' '||name||' '||status||' flags='||coalesce(flags,0) "
                                        "FROM activity WHERE autoid>=%1 ORDER BY autoid")
                             .arg(race)))
            std::cout << row.toStdString() << "\n   " << Places(row.section(' ', 0, 0).toInt()).toStdString()
                      << "\n";
    }
    // Runs one heat from its selection in the tree to the end of its finish handling.
    void RunHeatThroughTheWindows(int heat, int heatIndex, const QStringList& order,
                                  const std::map<QString, int>& stopAfter, int resultCommand,
                                  const QString& resultWindow) {
        Select(heat);
        m_Window->OnCommand(KalveroCmd::LapList);
        m_Window->OnCommand(resultCommand);
        ASSERT_NE(Window("LapListDlg"), nullptr);
        ASSERT_NE(Window(resultWindow), nullptr);
        m_Window->OnCommand(102); // start
        ASSERT_EQ(Status(heat), "Running") << TestPrompter().Texts().join('|').toStdString();
        const int printed = m_Printed;
        ASSERT_TRUE(RunHeat(heat, heatIndex, order, stopAfter, resultWindow)) << Log();
        // The timing program sees the end at its next poll: the windows print, the results and
        // points are written.
        ASSERT_TRUE(WaitFor([&] { return (Flags(heat).toInt() & 4) != 0; })) << Places(heat).toStdString();
        EXPECT_GT(m_Printed, printed);
        for (int page = printed + 1; page <= m_Printed; ++page)
            EXPECT_GE(PdfPages(m_Dir.File(QStringLiteral("print%1.pdf").arg(page))), 1) << page;
    }
};

} // namespace

TEST_F(RaceDayEndToEnd, ARentalRaceRunsFromTheWizardToItsExportedTotalResult) {
    StartQuorlink();
    StartQuorlap();
    const QStringList drivers{"Ada", "Bea", "Cid", "Dag", "Eva", "Fia", "Gus", "Hal",
                              "Ida", "Jon", "Kim", "Lea", "Max", "Nea", "Ola", "Pia"};
    const int race = BuildRace(drivers);
    ASSERT_GT(race, 0) << TestPrompter().Texts().join('|').toStdString();
    const QStringList groups = Ids(QStringLiteral("parent=%1").arg(race));
    ASSERT_EQ(groups.size(), 2);
    const QStringList heats = Ids("parent=" + groups[0]);
    const QStringList finals = Ids("parent=" + groups[1]);
    ASSERT_EQ(heats.size(), 2);
    ASSERT_EQ(finals.size(), 1);
    const int finalId = finals[0].toInt();
    for (const QString& heat : heats)
        EXPECT_EQ(m_Db.Value("SELECT count(*) FROM participant WHERE active=1 AND activity=" + heat), "8");

    // Each heat's drivers cross the line in an order of their own: the slowest starter first.
    std::vector<QStringList> orders;
    for (int h = 0; h < 2; ++h) {
        QStringList order = ByStartPos(heats[h].toInt());
        std::reverse(order.begin(), order.end());
        orders.push_back(order);
        RunHeatThroughTheWindows(heats[h].toInt(), h, order, {}, 3051, "QualifyDlg");
        EXPECT_EQ(ByResult(heats[h].toInt()), order) << Places(heats[h].toInt()).toStdString();
    }
    // Both heats' results seat the final: the best laps alternate between the heats.
    QStringList seeded;
    for (int place = 0; place < 8; ++place)
        for (const QStringList& order : orders)
            seeded << order[place];
    ASSERT_TRUE(WaitFor([&] { return ByStartPos(finalId).size() == kDrivers; }))
        << Places(finalId).toStdString();
    EXPECT_EQ(ByStartPos(finalId), seeded) << Places(finalId).toStdString();

    // The final: the last starter drops out after his first lap; the grace ends it.
    QStringList order = ByStartPos(finalId);
    const QString dropOut = order.takeLast();
    order << dropOut;
    RunHeatThroughTheWindows(finalId, 2, order, {{dropOut, 2}}, 3052, "RaceResultDlg");
    EXPECT_EQ(ByResult(finalId), order) << Places(finalId).toStdString();

    // The heats and the final are locked; each locked heat prints its result.
    for (const QString& id : heats + finals) {
        Select(id.toInt());
        const int printed = m_Printed;
        m_Window->OnCommand(585);
        EXPECT_EQ(Status(id.toInt()), "Locked") << id.toStdString();
        EXPECT_GT(m_Printed, printed) << id.toStdString();
    }
    Dump(race);

    // The total result of the race: printed, and exported to the three kinds of file.
    Select(race);
    m_Window->OnCommand(KalveroCmd::ResultWindow);
    ChildGridDlg* total = Window("TotalResultDlg");
    ASSERT_NE(total, nullptr);
    total->OnCommand(WindowCommand::Print);
    EXPECT_GE(PdfPages(m_Dir.File(QStringLiteral("print%1.pdf").arg(m_Printed))), 1);
    const QStringList standing = ByResult(race);
    EXPECT_EQ(standing.size(), kDrivers) << Places(race).toStdString();
    for (const char* file : {"total.html", "total.txt", "total.xls"}) {
        const QString path = m_Dir.File(QString::fromLatin1(file));
        InstallSaveFileChooser([&](const SaveFileRequest&, QWidget*) { return SaveFileAnswer(path); });
        total->OnCommand(WindowCommand::SaveToFile);
        EXPECT_EQ(ExportedNames(path), standing) << file;
    }
}
