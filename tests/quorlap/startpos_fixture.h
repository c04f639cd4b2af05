#pragma once

#include "keldra/util/textexception.h"
#include "quorlap/main/startpositions.h"
#include "tests/quorlap/racecmd_fixture.h"

#include <QRegularExpression>

// The window side of printing start lists, recorded step by step.
class RecordingStartListPrinting : public StartListPrinting {
public:
    QStringList steps;
    void CloseDisplayWindows() override { steps << "close"; }
    void SelectActivity(int id) override { steps << "select:" + QString::number(id); }
    QString OpenStartList(bool withLaps) override {
        steps << (withLaps ? "open:grid" : "open:list");
        return withLaps ? "StartGridDlg11" : "StartGridDlg1";
    }
    void PrintWindow(const QString& name) override { steps << "print:" + name; }
    void ToggleSchemaGroup() override { steps << "toggle"; }
};

// A cup with two heats and a final fed from them, on a real database: rule A takes heat
// A's places 1-4 into seats 1,3,5,7, rule B heat B's into 2,4,6,8.
class StartPosTest : public RaceTest {
protected:
    int Heat(const QString& name, int parent, const QString& status = "Prepared",
             const QString& mode = "NumberOfLaps", const QString& finish = "Time") {
        const int id = Act(name, status, parent);
        m_Db.Exec(QStringLiteral("UPDATE activity SET who_to_calculate_result='%1',who_to_finish='%2',"
                                 "when_to_finish='10' WHERE autoid=%3")
                      .arg(mode, finish)
                      .arg(id));
        return id;
    }
    // Drivers of a source heat, placed in the order given; their result counts as computed.
    std::vector<int> Drivers(int heat, const QStringList& names) {
        std::vector<int> ids;
        for (int i = 0; i < names.size(); ++i) {
            const int person = Person(names[i], "L");
            persons[names[i]] = person;
            ids.push_back(Part(heat, person, 0, i + 1));
            m_Db.Exec(QStringLiteral("UPDATE participant SET resultpos=%1 WHERE autoid=%2")
                          .arg(i + 1)
                          .arg(ids.back()));
        }
        m_Db.Exec(QStringLiteral("UPDATE activity SET flags=flags|4 WHERE autoid=%1").arg(heat));
        return ids;
    }
    // What the call throws as text; empty when it throws nothing.
    template <class Call> static QString Thrown(Call&& call) {
        try {
            call();
        } catch (const TextException& e) {
            return e.text();
        }
        return QString();
    }
    void Finish(int heat) {
        m_Db.Exec(QStringLiteral("UPDATE activity SET status='Finished' WHERE autoid=%1").arg(heat));
    }
    // Empty seats of start positions from..to.
    void Seats(int heat, int from, int to) {
        for (int pos = from; pos <= to; ++pos)
            m_Db.Exec(QStringLiteral(
                          "INSERT INTO participant (activity,person,startpos,active) VALUES (%1,NULL,%2,1)")
                          .arg(heat)
                          .arg(pos));
    }
    void Rule(int heat, int source, int startMin, int startMax, int startBetween, int resultMin = 1,
              bool debutantsLast = false, bool locked = false) {
        m_Db.Exec(
            QStringLiteral("INSERT INTO generatestartpos (activity,activitysource,startposmin,startposmax,"
                           "startposbetween,resultmin,resultposbetween,locked,debutantlast) VALUES "
                           "(%1,%2,%3,%4,%5,%6,0,%7,%8)")
                .arg(heat)
                .arg(source)
                .arg(startMin)
                .arg(startMax)
                .arg(startBetween)
                .arg(resultMin)
                .arg(locked ? 1 : 0)
                .arg(debutantsLast ? 1 : 0));
    }
    // The standard cup: A finished with A1-A4, B prepared with B1-B3, the final's eight
    // seats empty.
    void Cup() {
        cup = Act("Cup", "Prepared");
        heatA = Heat("Heat A", cup, "Finished");
        heatB = Heat("Heat B", cup);
        finalId = Heat("Final", cup);
        Drivers(heatA, {"A1", "A2", "A3", "A4"});
        Drivers(heatB, {"B1", "B2", "B3"});
        Seats(finalId, 1, 8);
        Rule(finalId, heatA, 1, 7, 1);
        Rule(finalId, heatB, 2, 8, 1);
    }
    // The grid by start position: "1:A1 2:- ..."; a seat out of the race ends in "(out)".
    QString Grid(int heat) const {
        return m_Db.Value(
            QStringLiteral(
                "SELECT string_agg(p.startpos || ':' || coalesce(s.name,'-') || CASE WHEN p.active=0 "
                "THEN '(out)' ELSE '' END, ' ' ORDER BY p.startpos,p.autoid) FROM participant p "
                "LEFT JOIN person s ON s.autoid=p.person WHERE p.activity=%1")
                .arg(heat));
    }
    // The locks of the heat's rules by source name: "Heat A:1 Heat B:0".
    QString Locks(int heat) const {
        return m_Db.Value(
            QStringLiteral("SELECT string_agg(a.name || ':' || g.locked, ' ' ORDER BY a.name) FROM "
                           "generatestartpos g JOIN activity a ON a.autoid=g.activitysource WHERE "
                           "g.activity=%1")
                .arg(heat));
    }
    int Flags(int id) const { return Row("activity", id, "flags").toInt(); }
    // The change types stamped since the mark, in order.
    QStringList Stamps(int mark) const {
        QStringList types;
        static const QRegularExpression type("UPDATE DBA.REFRESH SET REFRESHED.*TYPE='([A-Z_]+)'");
        for (int i = mark; i < conn.statements.size(); ++i)
            if (const auto m = type.match(conn.statements[i]); m.hasMatch())
                types << m.captured(1);
        return types;
    }
    // Index of the last statement since the mark that starts with text; -1 when none.
    int Last(int mark, const QString& text) const {
        for (int i = int(conn.statements.size()) - 1; i >= mark; --i)
            if (conn.statements[i].startsWith(text))
                return i;
        return -1;
    }
    int First(int mark, const QString& text) const {
        for (int i = mark; i < conn.statements.size(); ++i)
            if (conn.statements[i].contains(text))
                return i;
        return -1;
    }
    // Rows written here as another program would: touched and stamped, then loaded.
    void Load() {
        for (const char* table : {"activity", "participant", "generatestartpos"})
            m_Db.Exec(QStringLiteral("UPDATE %1 SET edited=clock_timestamp()::timestamp").arg(table));
        for (const char* type : {"U_ACTIVITY", "U_PARTICIPANT", "U_GENERATESTARTPOS"})
            External(type);
        ManagerTest::Load();
    }
    void Select(int id) {
        Load();
        race.selected = id;
    }
    bool Generate(int heat, bool force = false, bool* refilled = nullptr) {
        Load();
        Activity* a = Find(heat);
        manager.RefreshActivities(a, false);
        return positions.Generation().OnGenerateStartPos(a, force, refilled);
    }

    std::map<QString, int> persons;
    int cup = 0, heatA = 0, heatB = 0, finalId = 0;
    RecordingStartListPrinting printing;
    StartPositions positions{race, commands.Results(), printing};
};
