/*
 * Fills two statistics tables from the database: laps per day and hour, and laps per month and
 * car. Each ReFresh reads its complete result first, sizes the grid to it and hands FillRows a
 * function that writes one row. FillRows shows the progress window and processes events between
 * rows, so the user can cancel or even close the grid's window midway. Its result tells ReFresh
 * whether it may still touch the grid. InitGrid has to run before ReFresh, as it sets the headings
 * and, for cars, the list that decides the columns.
 */
#include "quorlap/views/lapstatisticgrids.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/lapstatistics.h"
#include "keldra/widgets/waitabortdlg.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/racecells.h"

#include <QCoreApplication>
#include <QDateTime>

namespace {
constexpr int kDateCaption = 187;
constexpr int kUsersCaption = 168;
constexpr int kTotalCaption = 146;
constexpr int kFirstHourColumn = 3;

QDate DateOf(const MiCDateTime* t) {
    // A null time gives a null QDate; otherwise the date is the one in local time.
    return t ? QDateTime::fromSecsSinceEpoch(t->GetSeconds()).date() : QDate();
}
} // namespace

// Both times are kept as pointers and read at each refresh, so they must outlive the grid, and a
// changed time takes effect at the next ReFresh.
LapStatisticGrid::LapStatisticGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* grid,
                                   const MiCDateTime* from, const MiCDateTime* to)
    : CKalveroGrid(mainWindow, db, grid), m_pFrom(from), m_pTo(to) {}

// Defined here, where WaitAbortDlg is a complete type, as the unique_ptr holding the progress
// window needs it for deletion.
LapStatisticGrid::~LapStatisticGrid() = default;

QDate LapStatisticGrid::From() const {
    return DateOf(m_pFrom);
}

QDate LapStatisticGrid::To() const {
    return DateOf(m_pTo);
}

// Meant to arrive through the events FillRows processes; the fill stops after the current row.
// FillRows clears the flag when it starts, so an earlier request has no effect.
void LapStatisticGrid::RequestCancel() {
    m_CancelRequested = true;
    if (m_pProgress)
        m_pProgress->OnTimetocancel();
}

LapStatisticGrid::FillEnd LapStatisticGrid::FillRows(int count, const std::function<QString(int)>& dayOf,
                                                     const std::function<void(int)>& fill, int& filled) {
    m_CancelRequested = false;
    // A refresh started from the processed events finds this window still there, uses it and
    // deletes it at its end. The outer fill then sees its progress pointer null and ends as Gone.
    if (!m_pProgress)
        m_pProgress = std::make_unique<WaitAbortDlg>(nullptr);
    m_pProgress->SetRange32(0, count);
    m_pProgress->show();
    m_pProgress->activateWindow();
    m_pProgress->raise();
    // The window may be closed and deleted from the pumped events: these outlive it.
    QPointer<WaitAbortDlg> progress = m_pProgress.get();
    QPointer<CKalveroGridCtrl> grid = m_pGridCtrl;
    FillEnd end = FillEnd::Done;
    for (int i = 0; i < count; ++i) {
        fill(i);
        // Counted before events run, so a cancel during i = 4 reports 5 rows, the one just written
        // included.
        filled = i + 1;
        progress->SetCurrentDate(dayOf(i));
        progress->SetPos(i + 1);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // This test comes before any member is used again, because this object may have gone along
        // with the window. For the same reason Gone leaves m_pProgress alone.
        if (!grid || !progress)
            return FillEnd::Gone;
        if (progress->TimeToCancel() || m_CancelRequested) {
            end = FillEnd::Cancelled;
            break;
        }
    }
    m_pProgress.reset();
    return end;
}

// ---- users

void UserStatisticGrid::InitGrid(const QString& section, int unused) {
    SetRowCount(1);
    SetFixedRowCount(1);
    SetFixedColumnCount(0);
    for (const int id : {kDateCaption, kUsersCaption, kTotalCaption})
        AddColumn(section, id, 60, true);
    CKalveroGrid::InitGrid(section, unused);
    // Three recorded columns and 24 hours make 27. The hour columns have no column record, so the
    // count is set after the base class has done its layout.
    SetColumnCount(kFirstHourColumn + 24);
    // The heading is the hour's index plus one: "-1" in column 3 stands over hours[0], "-24" in
    // column 26 over hours[23].
    for (int hour = 1; hour <= 24; ++hour)
        SetCellText(0, kFirstHourColumn + hour - 1, QStringLiteral("-%1").arg(hour), kCellFormat);
}

bool UserStatisticGrid::ReFresh() {
    if (!m_pDB || !m_pDB->IsOpen() || !m_pGridCtrl)
        return false;
    const std::vector<UserStatisticDay> days = ReadUserStatistics(m_pDB, From(), To());
    // Sized from the rows read, so a lap committed meanwhile cannot land outside them.
    SetRowCount(int(days.size()) + 1);
    int filled = 0;
    const FillEnd end = FillRows(
        int(days.size()), [&](int i) { return days[size_t(i)].day; },
        [&](int i) {
            const UserStatisticDay& day = days[size_t(i)];
            const int row = i + 1;
            SetCellText(row, 0, day.day, kCellFormat);
            SetCellText(row, 1, day.UsersText(), kCellFormat);
            SetCellText(row, 2, QString::number(day.total), kCellFormat);
            for (int hour = 0; hour < 24; ++hour)
                SetCellText(row, kFirstHourColumn + hour, QString::number(day.hours[size_t(hour)]),
                            kCellFormat);
        },
        filled);
    if (end == FillEnd::Gone)
        return true;
    // Cancelling after 5 of 30 days leaves 6 rows, heading included. Comparing counts also covers
    // a cancel on the last row, where nothing needs trimming.
    if (filled < int(days.size()))
        SetRowCount(filled + 1);
    AutoSizeColumns(0);
    Refresh();
    return true;
}

// ---- cars

void CarStatisticGrid::InitGrid(const QString& section, int unused) {
    // ReFresh works from this list, so a car added later gets no column until InitGrid runs again.
    m_Cars.clear();
    if (m_pDB && m_pDB->IsOpen()) {
        CKalveroRecord record(m_pDB);
        record.GetAvailableCarArray(&m_Cars, QString(), QString());
    }
    CKalveroGrid::InitGrid(section, unused);
    SetColumnCount(int(m_Cars.size()) + 2);
    // Row 0 holds the headings and row 1 the sums, so months start at row 2.
    SetRowCount(2);
    SetFixedRowCount(2);
    SetFixedColumnCount(2);
    SetCellText(0, 0, QStringLiteral("Månad"), kCellFormat);
    SetCellText(0, 1, QStringLiteral("Total"), kCellFormat);
    for (size_t k = 0; k < m_Cars.size(); ++k)
        SetCellText(0, int(k) + 2,
                    QString::number(m_Cars[k].number) + "(" + QString::fromStdString(m_Cars[k].name) + ")",
                    kCellFormat);
    ShowTotals(std::vector<int>(m_Cars.size() + 1, 0));
}

// totals[0] is the overall sum and totals[k + 1] that of m_Cars[k]; each lands one column further
// right, beside the label.
void CarStatisticGrid::ShowTotals(const std::vector<int>& totals) {
    SetCellText(1, 0, QStringLiteral("Summa"), kCellFormat);
    for (size_t c = 0; c < totals.size(); ++c)
        SetCellText(1, int(c) + 1, QString::number(totals[c]), kCellFormat);
}

bool CarStatisticGrid::ReFresh() {
    if (!m_pDB || !m_pDB->IsOpen() || !m_pGridCtrl)
        return false;
    const std::vector<CarStatisticMonth> months = ReadCarStatistics(m_pDB, From(), To());
    SetRowCount(int(months.size()) + 2);
    std::vector<int> totals(m_Cars.size() + 1, 0);
    int filled = 0;
    const FillEnd end = FillRows(
        int(months.size()), [&](int i) { return months[size_t(i)].month; },
        [&](int i) {
            const CarStatisticMonth& month = months[size_t(i)];
            const int row = i + 2;
            SetCellText(row, 0, month.month, kCellFormat);
            SetCellText(row, 1, QString::number(month.total), kCellFormat);
            totals[0] += month.total;
            for (size_t k = 0; k < m_Cars.size(); ++k) {
                // A car without an entry for the month shows 0.
                const auto found = month.carLaps.find(m_Cars[k].AutoId);
                const int laps = found == month.carLaps.end() ? 0 : found->second;
                SetCellText(row, int(k) + 2, QString::number(laps), kCellFormat);
                totals[k + 1] += laps;
            }
        },
        filled);
    if (end == FillEnd::Gone)
        return true;
    if (filled < int(months.size()))
        SetRowCount(filled + 2);
    // The sums grow with the rows written, so after a cancel they match the months still shown.
    ShowTotals(totals);
    AutoSizeColumns(0);
    Refresh();
    return true;
}
