/*
 * Turns the drivers of a heat and their laps into a table of texts and writes it into a read-only
 * grid. LapListRows works out the complete layout without touching a grid, marking each cell with
 * a font kind. Fill then sizes the grid to that table, maps the kinds to real fonts and writes the
 * cells. ReFresh drives this after the base class has refreshed, and sizes the columns and
 * repaints at the end.
 */
#include "quorlap/views/laplistgrid.h"

#include "keldra/db/kalverodb.h"
#include "keldra/grid/gridtypes.h"
#include "keldra/model/activity.h"
#include "keldra/model/lapcounting.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/profilehelpers.h"
#include "keldra/widgets/fontconv.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/views/kalverogridctrl.h"

#include <algorithm>

// With perBand 2 and three drivers of 3, 1 and 2 counting laps, the first band takes rows 0 to 3.
// The third driver opens a new band with the name in row 4, column 1, and laps in rows 5 and 6, so
// 7 rows result.
std::vector<std::vector<LapListCell>> LapListRows(Activity& activity, int perBand, const LapTimeText& text) {
    // perBand is a divisor below, so it must not be 0.
    perBand = std::max(1, perBand);
    const size_t width = size_t(perBand) + 1;
    std::vector<std::vector<LapListCell>> rows;
    // Adds rows on demand. Growth can move the rows, so a returned reference holds only until the
    // next call; each write therefore asks again.
    const auto row = [&](int r) -> std::vector<LapListCell>& {
        while (int(rows.size()) <= r)
            rows.emplace_back(width);
        return rows[size_t(r)];
    };
    const int firstNumber = LapCounting::CountFirstLap() ? 1 : 0;
    activity.ParticiPantOrderPosition();
    int shown = 0, bandRow = 0, deepest = 0, numbered = 0;
    for (const auto& p : activity.GetParticipants()) {
        if (!p->GetActive())
            continue;
        const int col = shown % perBand + 1;
        if (shown > 0 && shown % perBand == 0) {
            bandRow = deepest + 1;
            // The name row counts as used, so a band whose drivers have no laps still pushes the
            // next band down.
            deepest = bandRow;
        }
        ++shown;
        row(bandRow)[size_t(col)] = {QString::fromStdString(p->GetFullName()), LapListFont::Bold};
        // Without a lap time best is 0, and no lap gets marked.
        const int best = p->GetNrLapTime() > 0 ? p->GetBestLapTime(1) : 0;
        int r = bandRow, number = firstNumber;
        // Rows grow with the walk: a disqualified driver's laps count in no lap total
        // but are all listed.
        for (auto it = p->GetLaps_begin(); it != p->GetLaps_end(); ++it) {
            const Lap* lap = *it;
            // A lap that does not count takes neither a row nor a number.
            if (!lap::Countlap(lap->status))
                continue;
            ++r;
            deepest = std::max(deepest, r);
            // Compares times, not laps, so two laps that tie for the best are both marked.
            const bool isBest = best > 0 && lap->lapTime > 0 && lap->lapTime == best;
            row(r)[size_t(col)] = {text(lap->lapTime), isBest ? LapListFont::BestLap : LapListFont::Plain};
            // The first driver to reach a row writes its number. Later drivers of the band would
            // write the same one, as each starts from firstNumber at the band's top.
            if (r > numbered) {
                numbered = r;
                row(r)[0] = {QString::number(number), LapListFont::Bold};
            }
            ++number;
        }
    }
    // With no active driver deepest is still 0, so the result has at least the caption row.
    row(deepest);
    row(0)[0] = {CMiString::GetLangString(Caption::Laps), LapListFont::Plain};
    return rows;
}

LapListGrid::LapListGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* grid,
                         int perBand)
    : ReadOnlyGrid(mainWindow, db, grid), m_PerBand(std::max(1, perBand)) {
    bColumnAutoSize = false;
}

void LapListGrid::InitGrid(const QString& section, int unused) {
    try {
        AddColumn(section, Caption::Laps, 50, true);
        for (int i = 0; i < m_PerBand; ++i)
            AddColumn(section, Caption::Name, 100, true);
        SetFixedRowCount(0);
        SetFixedColumnCount(1);
        m_FixedBk = Get_FixedBKColor(m_pProfile);
        m_FixedText = Get_FixedTextColor(m_pProfile);
        m_Text = Get_TextColor(m_pProfile);
        m_Bk = Get_BKColor(m_pProfile);
        m_Mode = LapTimeMode(m_pDB);
        ReadOnlyGrid::InitGrid(section, unused);
    } catch (const std::exception& e) {
        KELDRA_LOG(QStringLiteral("LapListGrid::InitGrid ") + QString::fromUtf8(e.what()),
                   DebugLevel::Always);
    }
}

bool LapListGrid::ReFresh() {
    if (!ReadOnlyGrid::ReFresh())
        return false;
    Activity* activity = GetCurrentActivity();
    if (!activity || !m_pGridCtrl)
        return false;
    const bool filled = ReportingFill("LapListGrid::ReFresh", m_pGridCtrl, [&] { return Fill(*activity); });
    AutoSizeColumns(2);
    // Sizing and repainting follow whatever the fill returned.
    Refresh();
    return filled;
}

bool LapListGrid::Fill(Activity& activity) {
    LapTimeText text = LapTimeText::Read(m_pDB, activity.GetBestLapNrLap());
    text.mode = m_Mode == ShowLaptimeNone ? ShowLaptimeTime : m_Mode;
    if (activity.AutoId != m_LastActivityId)
        m_LastActivityId = activity.AutoId;
    else
        Refresh();
    const auto rows = LapListRows(activity, m_PerBand, text);
    LOGFONT plain;
    SetDefaultFont(&plain);
    if (m_pMainWindow && m_pMainWindow->GetCommonFont())
        plain = LogFontFromFont(*m_pMainWindow->GetCommonFont());
    LOGFONT bold = plain;
    // A weight of 400 becomes 800.
    bold.lfWeight = std::max(1, plain.lfWeight) * 2;
    LOGFONT best = bold;
    best.lfItalic = 1;
    best.lfUnderline = 1;
    // Each row has m_PerBand + 1 cells, so the indices below stay inside the grid.
    SetColumnCount(m_PerBand + 1);
    SetRowCount(int(rows.size()));
    GV_ITEM item;
    item.mask = GVIF_TEXT | GVIF_FORMAT | GVIF_FONT;
    item.nFormat = kCellFormat;
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c) {
            // Empty cells are written too, which overwrites what an earlier fill left there.
            const LapListCell& cell = rows[r][c];
            item.row = int(r);
            item.col = int(c);
            item.strText = cell.text;
            item.lfFont = cell.font == LapListFont::Plain  ? plain
                          : cell.font == LapListFont::Bold ? bold
                                                           : best;
            SetItem(&item);
        }
    m_pGridCtrl->OnVScroll(Scroll::SB_PAGEDOWN);
    return true;
}
