/*
 * Prepares the fixed rows and column of the race lists and, when asked, fills a header row with
 * the heat's texts. InitGrid reserves that row, each successful refresh rewrites it and Clear
 * blanks it. The two display settings are read once, at construction, so a grid already open keeps
 * the values it started with.
 */
#include "quorlap/views/commonracegrid.h"

#include "keldra/db/errorreport.h"
#include "keldra/db/kalverodb.h"
#include "keldra/grid/gridtypes.h"
#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/prompter.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/raceheader.h"

namespace {
constexpr unsigned kHeaderFormat =
    TextFormat::DT_SINGLELINE | TextFormat::DT_NOCLIP | TextFormat::DT_NOPREFIX;

// Database settings are read only while logged on; otherwise their built-in default counts.
bool SettingFlag(unsigned id, CKalveroDB* db) {
    // A read that throws ends at the same default as a closed or null database, so constructing a
    // grid does not fail over a setting.
    if (db && db->IsOpen()) {
        try {
            return GetBoolValueFromGeneralSettings(id, db);
        } catch (const std::exception&) {
        }
    }
    return GetDefaultValueFromGeneralSettings(id).toInt() > 0;
}
} // namespace

CommonRaceGrid::CommonRaceGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* grid,
                               bool addHeader)
    : ReadOnlyGrid(mainWindow, db, grid), m_ShowDropinFinished(SettingFlag(26, db)),
      m_ShowFinished(SettingFlag(46, db)), m_addInternalHeader(addHeader) {}

void CommonRaceGrid::InitGrid(const QString& section, int unused) {
    try {
        // Row count and fixed row count are equal, so the list starts without data rows: two and
        // two with the internal header, one and one without it.
        const int fixedRows = m_addInternalHeader ? 2 : 1;
        SetRowCount(fixedRows);
        SetFixedRowCount(fixedRows);
        SetFixedColumnCount(1);
        ReadOnlyGrid::InitGrid(section, unused);
    } catch (const std::exception& e) {
        // The error is reported here and goes no further, so the caller carries on with a grid
        // that may be only partly set up.
        ReportError(std::current_exception(), MessageBox::MB_OK);
    }
}

bool CommonRaceGrid::ReFreshActivity(Activity* activity) {
    KELDRA_LOG(QStringLiteral("CommonRaceGrid::ReFreshActivity"), DebugLevel::Program);
    // A refusal by the base leaves the header row as it was; past this point the activity can be
    // dereferenced.
    if (!ReadOnlyGrid::ReFreshActivity(activity))
        return false;
    if (!m_addInternalHeader)
        return true;
    const RaceHeaderTexts texts = RaceHeaderTexts::Of(*activity);
    const auto text = [](int id) { return CMiString::GetLangString(id); };
    SetCellText(0, 0, QString::fromStdString(activity->name), kHeaderFormat);
    SetCellText(0, 1, text(186), kHeaderFormat);
    SetCellText(0, 2, activity->GetStart().GetAsTimeString(), kHeaderFormat);
    // What decides the finish gets the main place in columns 3 and 4, and column 5 adds the other
    // measure: laps with the race time beside them, or time left with the length of the heat.
    if (activity->GetWhoToFinish() == QLatin1String("Lap")) {
        SetCellText(0, 3, text(146), kHeaderFormat);
        SetCellText(0, 4, texts.laps, kHeaderFormat);
        SetCellText(0, 5, text(127) + " " + texts.raceTime, kHeaderFormat);
    } else if (activity->GetWhoToFinish() == QLatin1String("Time")) {
        SetCellText(0, 3, text(188), kHeaderFormat);
        SetCellText(0, 4, texts.timeLeft, kHeaderFormat);
        SetCellText(0, 5, text(189) + " " + texts.length, kHeaderFormat);
    }
    UpdateWindow();
    return true;
}

void CommonRaceGrid::Clear() {
    CKalveroGrid::Clear();
    // The header texts belong to the heat that was shown, so they are blanked across every column.
    // The control is checked first because its column count is needed.
    if (m_addInternalHeader && m_pGridCtrl)
        for (int col = 0; col < m_pGridCtrl->GetColumnCount(); ++col)
            SetCellText(0, col, QString(), kHeaderFormat);
}

bool CommonRaceGrid::Debug() {
    OutPutToDebugFile(
        LogSourceName(__FILE__), __LINE__,
        QStringLiteral("CKalveroGridCtrl::Debug()\n m_ShowDropinFinished (%1) m_ShowFinished (%2) "
                       "m_addHeader (%3) m_addInternalHeader (%4)")
            .arg(m_ShowDropinFinished)
            .arg(m_ShowFinished)
            .arg(m_addHeader)
            .arg(m_addInternalHeader),
        DebugLevel::Dump, 0);
    return ReadOnlyGrid::Debug();
}
