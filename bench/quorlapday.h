#pragma once

// The timing program's main window as a track runs it, for the benchmarks of a whole program:
// a race administrator of its own, today's running heat with its drivers and karts, and the
// log-on answered without a person.
#include "bench/benchdb.h"
#include "quorlap/dialog/logindlg.h"

#include <QString>
#include <memory>
#include <stdexcept>
#include <unistd.h>

// Answers every log-on question with one account.
class BenchLoginAsker : public LoginAsker {
public:
    BenchLoginAsker(QString user, QString password)
        : m_User(std::move(user)), m_Password(std::move(password)) {}
    bool Ask(QWidget*, int, QString& first, QString& second, QString&) override {
        first = m_User;
        second = m_Password;
        return true;
    }

private:
    QString m_User, m_Password;
};

// A race administrator (base + the process id, password "pw") who also owns the change stamps,
// installed as the answer of the log-on dialog. Returns the name.
inline QString InstallRaceAdmin(BenchDatabase& database, const QString& base) {
    const QString user = QStringLiteral("%1_%2").arg(base).arg(getpid());
    CreateLoginRole(database.admin, user);
    Exec(database.admin,
         QStringLiteral("INSERT INTO granteduser (granteduser,raceadmin) VALUES ('%1',1),('KALVEROROOT',0)")
             .arg(user)
             .toUtf8()
             .constData());
    InstallLoginAsker(std::make_shared<BenchLoginAsker>(user, QStringLiteral("pw")));
    return user;
}

// Today's heat, running since a minute ago with no finish in sight, and one driver per kart;
// kart n carries transponder n. Laps shorter than 0.1 s count. Returns the heat's id.
inline int RunningHeat(BenchDatabase& database, int karts) {
    Exec(database.admin,
         QStringLiteral(
             "UPDATE tracklicens SET minlaptime = 0.1;"
             "INSERT INTO activity (autoid,name,status,date,relday,start,flags,who_to_calculate_result,"
             "who_to_finish,when_to_finish) VALUES (1,'Heat 1','Running',now()::timestamp,current_date - "
             "DATE '2000-01-01',now()::timestamp - interval '1 minute',0,'NumberOfLaps','Lap','1000000');"
             "INSERT INTO car (autoid,name,number,transponder,used) SELECT n,'Kart '||n,n,n,1 FROM "
             "generate_series(1,%1) n;"
             "INSERT INTO person (autoid,name,lastname) SELECT n,'Driver',n::text FROM generate_series(1,%1) "
             "n;"
             "INSERT INTO participant (autoid,activity,person,car,startpos,active) SELECT n,1,n,n,n,1 FROM "
             "generate_series(1,%1) n;"
             "SELECT setval(pg_get_serial_sequence('dba.activity','autoid'),100);"
             "SELECT setval(pg_get_serial_sequence('dba.car','autoid'),100);"
             "SELECT setval(pg_get_serial_sequence('dba.person','autoid'),100);"
             "SELECT setval(pg_get_serial_sequence('dba.participant','autoid'),100)")
             .arg(karts)
             .toUtf8()
             .constData());
    return 1;
}

// The port both programs meet on (general setting 30).
inline void SetLinkPort(BenchDatabase& database, int port) {
    Exec(database.admin, QStringLiteral("UPDATE generalsetting SET value='%1' WHERE autoid=30")
                             .arg(port)
                             .toUtf8()
                             .constData());
}
