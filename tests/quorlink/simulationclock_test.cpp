#include "keldra/util/inifile.h"
#include "quorlink/decoderprotocol.h"
#include "quorlink/simulationdlg.h"
#include "tests/support/tempdir.h"

#include <QAbstractButton>
#include <gtest/gtest.h>
#include <optional>

namespace {
class OnePassing : public SimulationHost {
public:
    bool DatabaseOpen() const override { return true; }
    void SimulatedPassing(const Passing& passing, bool status) override {
        if (!status)
            made = passing;
    }
    std::optional<Passing> made;
};

// One run of the program at the time given: a simulation dialog of its own makes a lap of car 1,
// and when a decoder type is given, the lap goes out as that decoder's record and a reader of its
// own reads it back, as the decoder link does.
int64_t PassingTimeOfARun(const QDateTime& now, const QString& decoder) {
    TempDir dir;
    IniFile ini(dir.File("QUORLAP.INI"));
    IniFile profile(dir.File("Quorlink.INI"));
    OnePassing host;
    SimulationDlg dlg(host, ini, nullptr, [now] { return now; });
    dlg.Button(SimulationDlg::IDC_PASSING + 1)->click();
    if (!host.made)
        return -1;
    if (decoder.isEmpty())
        return host.made->passingTime;
    const QByteArray record = MakeDecoderProtocol(decoder, profile)->FormatPassing(*host.made, false);
    PassingQueue read;
    MakeDecoderProtocol(decoder, profile)->AddTextFromTcp(record, read);
    return read.size() == 1 ? read.front().passingTime : -1;
}
} // namespace

// A heat that runs on over midnight, or past a restart of the program, gets every lap with its
// time: no passing of the simulation lies before the ones made earlier.
TEST(SimulationClock, RunsOnAcrossDaysMonthsYearsAndRestarts) {
    const struct {
        const char* what;
        QDateTime before, after;
    } cases[] = {
        {"into the 24th", {QDate(2026, 12, 23), QTime(23, 59)}, {QDate(2026, 12, 24), QTime(0, 1)}},
        {"into the 1st", {QDate(2026, 4, 30), QTime(23, 59)}, {QDate(2026, 5, 1), QTime(0, 1)}},
        {"month of 31 days", {QDate(2026, 1, 31), QTime(23, 59)}, {QDate(2026, 2, 1), QTime(0, 1)}},
        {"leap day", {QDate(2028, 2, 29), QTime(23, 59)}, {QDate(2028, 3, 1), QTime(0, 1)}},
        {"year end", {QDate(2026, 12, 31), QTime(23, 59)}, {QDate(2027, 1, 1), QTime(0, 1)}},
        {"restart the next day", {QDate(2026, 12, 8), QTime(22, 0)}, {QDate(2026, 12, 9), QTime(9, 0)}},
    };
    // The time of day alone is all a "szAMB20" record holds, as on that decoder.
    for (const QString decoder : {"", "AMB130_2", "szAMB130"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " " + decoder.toStdString());
            const int64_t before = PassingTimeOfARun(c.before, decoder);
            const int64_t after = PassingTimeOfARun(c.after, decoder);
            ASSERT_GE(before, 0);
            ASSERT_GE(after, 0);
            // Each passing carries up to 99 ms of its own.
            EXPECT_NEAR(double(after - before), double(c.before.msecsTo(c.after)), 99.0);
        }
    }
}
