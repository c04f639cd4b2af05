// The end of two heats driven by the real communication program: at the first poll that sees
// a heat finished, its windows open, print to PDF and close, its result is written once, and
// the final it feeds gets its drivers; the filled final's start list prints.
#include "keldra/grid/gridprint.h"
#include "keldra/util/cmistring.h"
#include "quorlap/main/kalverodlgids.h"
#include "tests/quorlap/print_support.h"
#include "tests/quorlap/quorlink_window.h"

#include <QPrinter>

namespace {

class EndOfHeatEndToEnd : public QuorlinkWindowTest {
protected:
    void SetUp() override {
        QuorlinkWindowTest::SetUp();
        cup = Group("Cup");
        // The competition's rule gives the points of its heats.
        m_Db.Exec(
            QStringLiteral("INSERT INTO activity_rule (activity,points) VALUES (%1,'10,8,6')").arg(cup));
        heat1 = Heat("Heat 1", cup, {1, 2, 3});
        heat2 = Heat("Heat 2", cup, {4, 5, 6});
        finalId = Heat("Final", cup, {});
        for (int seat = 1; seat <= 8; ++seat)
            m_Db.Exec(QStringLiteral("INSERT INTO participant (activity,person,startpos,active) VALUES "
                                     "(%1,NULL,%2,1)")
                          .arg(finalId)
                          .arg(seat));
        // Places 1-4 of heat 1 start 1, 3, 5, 7; those of heat 2 start 2, 4, 6, 8.
        m_Db.Exec(QStringLiteral("INSERT INTO generatestartpos (activity,activitysource,startposmin,"
                                 "startposmax,startposbetween,resultmin,resultposbetween) VALUES "
                                 "(%1,%2,1,7,1,1,0),(%1,%3,2,8,1,1,0)")
                      .arg(finalId)
                      .arg(heat1)
                      .arg(heat2));
        profile.WriteProfileInt("LapListDlg", "ShowAllways", 1);
        profile.WriteProfileInt("LapListDlg", "ExternPrint", 1);
        InstallGridPrinterChooser([this](QPrinter* printer, QWidget* parent) {
            const Modeless* shown = nullptr;
            for (QObject* o = parent; o && !shown; o = o->parent())
                shown = dynamic_cast<const Modeless*>(o);
            printed << (shown ? shown->GetWindowName() : printer->docName());
            pdfs << m_Dir.File(QStringLiteral("print%1.pdf").arg(pdfs.size()));
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(pdfs.back());
            return true;
        });
        // The result window follows a heat; printed and closed at its end; start lists print.
        for (const auto& [id, value] : {std::pair{11u, 1},
                                        {12u, 1},
                                        {13u, 1},
                                        {14u, 0},
                                        {15u, 1},
                                        {23u, 0},
                                        {25u, 0},
                                        {41u, 1},
                                        {45u, 0},
                                        {47u, 1}})
            Setting(id, value);
        ASSERT_NO_FATAL_FAILURE(StartBoth());
        window->OnCommand(460);
        ASSERT_EQ(WindowNames(), QStringList{"LapListDlg"});
    }
    // The grid by start position: "1:Driver 1 2:- ..."; a seat out of the race ends in "(out)".
    QString Grid() const {
        return m_Db.Value(
            QStringLiteral(
                "SELECT string_agg(p.startpos || ':' || coalesce(s.name,'-') || CASE WHEN p.active=0 "
                "THEN '(out)' ELSE '' END, ' ' ORDER BY p.startpos) FROM participant p LEFT JOIN person s "
                "ON s.autoid=p.person WHERE p.activity=%1")
                .arg(finalId));
    }
    // The drivers of the heat by place: "Driver 2", ...
    QStringList ByPlace(int heat) const {
        return m_Db.Column(
            QStringLiteral("SELECT s.name FROM participant p JOIN person s ON s.autoid=p.person "
                           "WHERE p.activity=%1 ORDER BY p.resultpos")
                .arg(heat));
    }
    // "place:points" by place.
    QString Ranked(int heat) const {
        return m_Db.Value(
            QStringLiteral("SELECT string_agg(resultpos||':'||point,' ' ORDER BY resultpos) FROM "
                           "participant WHERE activity=%1")
                .arg(heat));
    }
    // Places written for the heat's drivers since the mark.
    int ResultWrites(int heat, int mark) const {
        int n = 0;
        for (int i = mark; i < conn->statements.size(); ++i)
            for (int id : drivers.at(heat))
                n += conn->statements[i].contains("RESULTPOS=") &&
                     conn->statements[i].contains(QStringLiteral("(%1,true,").arg(id));
        return n;
    }
    int Flags(int id) const { return rows.Field(id, "flags").toInt(); }
    // Every printout written so far has a page.
    void ExpectPages() const {
        for (const QString& pdf : pdfs)
            EXPECT_GE(PdfPages(pdf), 1) << pdf.toStdString();
    }
    int ActiveHeat() const {
        const Activity* shown = window->pGetCurrentActivity();
        return shown ? shown->AutoId : 0;
    }

    int cup = 0, heat1 = 0, heat2 = 0, finalId = 0;
    QStringList printed, pdfs;
};

} // namespace

TEST_F(EndOfHeatEndToEnd, EachHeatsEndPrintsClosesScoresAndFillsTheFinal) {
    ASSERT_NO_FATAL_FAILURE(Race(heat1, {1, 2, 3}));
    // The start showed the result window; whoever watches closes it.
    ASSERT_TRUE(WindowNames().contains("Result_DlgNumberOfLaps"));
    window->Windows().Find("Result_DlgNumberOfLaps")->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(WindowNames(), QStringList{"LapListDlg"});
    printed.clear();

    int mark = int(conn->statements.size());
    Poll();
    EXPECT_EQ(printed, (QStringList{"LapListDlg", "Result_DlgNumberOfLaps"}));
    ExpectPages();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(WindowNames(), QStringList{"LapListDlg"});
    EXPECT_EQ(Ranked(heat1), "1:10 2:8 3:6");
    EXPECT_EQ(ResultWrites(heat1, mark), 3);
    const QStringList first = ByPlace(heat1);
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(Grid(), QStringLiteral("1:%1 2:- 3:%2 4:- 5:%3 6:- 7:- 8:-").arg(first[0], first[1], first[2]));
    EXPECT_EQ(Flags(finalId) & (1 | 2 | 8), 2) << "due, but not all seats named yet";
    EXPECT_TRUE(window->AwaitedHeats().empty());
    EXPECT_TRUE(WaitFor([&] { return ActiveHeat() == heat2; })) << "the next heat to run is selected";

    mark = int(conn->statements.size());
    printed.clear();
    Poll();
    EXPECT_EQ(Writes(mark), 0);
    EXPECT_TRUE(printed.isEmpty());

    ASSERT_NO_FATAL_FAILURE(Race(heat2, {4, 5, 6}));
    printed.clear();
    Poll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QStringList second = ByPlace(heat2);
    ASSERT_EQ(second.size(), 3);
    EXPECT_EQ(Grid(), QStringLiteral("1:%1 2:%4 3:%2 4:%5 5:%3 6:%6 7:-(out) 8:-(out)")
                          .arg(first[0], first[1], first[2], second[0], second[1], second[2]));
    EXPECT_EQ(Flags(finalId) & (1 | 2 | 8), 1 | 8) << "every rule applied and the start list printed";
    EXPECT_EQ(printed.count("StartGridDlg1"), 1);
    EXPECT_EQ(printed.count("Result_DlgNumberOfLaps"), 1);
    ExpectPages();
    EXPECT_EQ(Ranked(heat2), "1:10 2:8 3:6");
    EXPECT_EQ(ResultWrites(heat1, 0), 3) << "heat 1's places were written once in all";
    EXPECT_EQ(WindowNames(), QStringList{"LapListDlg"});
    EXPECT_TRUE(boxes->boxes.empty());
}

TEST_F(EndOfHeatEndToEnd, APrinterThatFailsIsToldOnceAndTheHeatEndGoesOn) {
    ASSERT_NO_FATAL_FAILURE(Race(heat1, {1, 2, 3}));
    window->Windows().Find("Result_DlgNumberOfLaps")->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The printer takes every job and cannot start one: its file cannot be made.
    InstallGridPrinterChooser([this](QPrinter* printer, QWidget*) {
        printed << printer->docName();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(m_Dir.File("no such folder/print.pdf"));
        return true;
    });
    boxes->boxes.clear();
    Poll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(printed.size(), 2) << "both windows tried";
    ASSERT_EQ(boxes->boxes.size(), 1u);
    EXPECT_EQ(boxes->boxes[0].text, CMiString::GetLangString(CGeneralKalveroDialog::kPrintFailedText));
    EXPECT_EQ(Ranked(heat1), "1:10 2:8 3:6") << "the heat end went on";
    EXPECT_EQ(WindowNames(), QStringList{"LapListDlg"});

    // A print from a window's menu that fails is told at once.
    boxes->boxes.clear();
    window->Windows().Find("LapListDlg")->OnPrint();
    EXPECT_EQ(boxes->boxes.size(), 1u);
}
