/*
 * Shows one day's heats as a table with one row for each race format. InitGrid must have made the
 * columns before ReFresh can fill them. ReFresh checks the database and the grid window, then Fill
 * gets the day from DayExpression, runs one grouped query and writes its rows by column position,
 * turning rule codes into language texts on the way.
 */
#include "quorlap/views/daylystatisticsgrid.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/viewqueries.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/generalsettings.h"
#include "quorlap/service/datetoshow.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/racecells.h"

namespace {
QString FinishRuleText(const QString& rule) {
    if (rule == QLatin1String("Lap"))
        return CMiString::GetLangString(146);
    if (rule == QLatin1String("Time"))
        return CMiString::GetLangString(111);
    // A rule code that is not known shows up in the cell as this word instead of failing the fill.
    return QStringLiteral("Error");
}

QString ResultRuleText(const QString& rule) {
    if (rule == QLatin1String("BestLap"))
        return CMiString::GetLangString(135);
    if (rule == QLatin1String("NumberOfLaps"))
        return CMiString::GetLangString(434);
    return QStringLiteral("Error");
}
} // namespace

void DaylyStatisticsGrid::InitGrid(const QString& section, int unused) {
    try {
        SetRowCount(1);
        SetFixedRowCount(1);
        SetFixedColumnCount(0);
        // Fill writes by position, so this order must match its cells array, from the heat count
        // to the heat names.
        for (int id : {358, 269, 275, 352, 154, 353, 354})
            AddColumn(section, id, 50, true);
    } catch (const std::bad_alloc&) {
        KELDRA_LOG(QStringLiteral("DaylyStatisticsGrid::InitGrid out of memory"), DebugLevel::Always);
        return;
    }
    CKalveroGrid::InitGrid(section, unused);
}

QString DaylyStatisticsGrid::DayExpression() const {
    bool shownDate = false;
    // A setting that cannot be read counts as off, and the query then uses the database's own
    // current date.
    try {
        shownDate = m_pDB && m_pDB->IsOpen() && GetIntValueFromGeneralSettings(18, m_pDB) != 0;
    } catch (const std::exception&) {
    }
    if (!shownDate)
        return QStringLiteral("current_date");
    return "DATE '" + DateToShow::Instance().GetDate().GetAsDateString() + "'";
}

bool DaylyStatisticsGrid::ReFresh() {
    CKalveroGrid::ReFresh();
    if (!m_pDB || !m_pDB->IsOpen() || !m_pGridCtrl)
        return false;
    const bool filled = ReportingFill("DaylyStatisticsGrid::ReFresh", m_pGridCtrl, [&] { return Fill(); });
    // Sizing and repainting also follow a fill that returned false.
    AutoSizeColumns(0);
    Refresh();
    return filled;
}

bool DaylyStatisticsGrid::Fill() {
    // One grouped query sizes and fills the grid.
    const std::vector<DayFormatRow> rows = ReadDayFormats(m_pDB, DayExpression());
    // The extra row is the heading: three formats give four rows, and a day without heats leaves
    // the heading alone.
    SetRowCount(int(rows.size()) + 1);
    int r = 1;
    for (const DayFormatRow& row : rows) {
        const QString cells[] = {QString::number(row.heats),
                                 row.whenToFinish,
                                 FinishRuleText(row.whoToFinish),
                                 ResultRuleText(row.whoToCalculateResult),
                                 QString::number(row.participants),
                                 QString::number(row.finishers),
                                 row.heatNames};
        for (int c = 0; c < 7 && c < GetColumnCount(); ++c)
            SetCellText(r, c, cells[c], kCellFormat);
        ++r;
    }
    return true;
}
