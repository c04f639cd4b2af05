/*
 * Fills the start grid with one block of rows per heat, a driver to a row. Fill takes the ids from
 * GetActivityIdList, turns them into heats, reloads each heat and the earlier heats its start
 * order came from, and writes the cells by column id. The grid for coming heats reuses all of this
 * and replaces the id list, the page length and the columns. Reloading may rebuild the model, so
 * heats are carried across a reload as ids and looked up again, never as pointers.
 */
#include "quorlap/views/startpositiongrid.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/viewqueries.h"
#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/generalsettings.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/racecells.h"

#include <QStringList>

namespace {
constexpr int kHeatName = 131, kStartPos = 136, kNumber = 130, kCarNumber = 201, kFullName = 279,
              kStartLine = 154, kEarlier = 434;

QString LapText(int ms) {
    return FormatLapTime(ms, ShowLaptimeTime, 0, 1);
}

// Pads to three characters so that positions below 100 line up: 7 becomes two spaces and 7, 12
// becomes one space and 12.
QString PaddedPosition(int position) {
    return (position < 10 ? QStringLiteral("  ") : QStringLiteral(" ")) + QString::number(position);
}

// Empty for a heat that ends by neither laps nor time. A Lap heat with the value 10 gives " Körs
// på 10 varv".
QString LengthText(const Activity& heat) {
    if (heat.GetWhoToFinish() == QLatin1String("Lap"))
        return QStringLiteral(" Körs på ") + heat.GetWhenToFinish() + QStringLiteral(" varv");
    if (heat.GetWhoToFinish() == QLatin1String("Time"))
        return QStringLiteral(" Körs på ") + heat.GetWhenToFinish() + QStringLiteral(" minuter");
    return QString();
}

// Falls back to the setting's default when reading it throws, so a failed read does not stop the
// fill.
bool Setting(unsigned id, CKalveroDB* db) {
    try {
        return GetBoolValueFromGeneralSettings(id, db);
    } catch (const std::exception&) {
        return GetDefaultValueFromGeneralSettings(id).toInt() != 0;
    }
}

// Reloads the source heat of a heat's first start-position rule; its id, or 0 when there
// is none or it is not loaded.
int ReloadSource(CGeneralKalveroDialog* main, const Activity& heat) {
    if (!heat.ShouldStartPosBeCreatedFromOtherActivity() || heat.GetStartPosRules().empty())
        return 0;
    const int id = heat.GetStartPosRules().front().activitySource;
    Activity* source = main->pFindActivity(id, false);
    if (!source)
        return 0;
    main->RefreshActivities(source, true);
    // The id is returned instead of the pointer, which the refresh may have made stale.
    return id;
}

// A loaded and valid source heat with its laps sorted; null otherwise (its results are
// then left out).
Activity* LoadedSource(CGeneralKalveroDialog* main, int id) {
    // Takes the 0 that ReloadSource gives for a heat without a source.
    if (id <= 0)
        return nullptr;
    try {
        Activity* source = main->pFindActivity(id, true);
        if (source && source->IsValid()) {
            source->AddSortedLaps();
            return source;
        }
    } catch (const std::exception& e) {
        // A source that fails to load is logged and treated as missing; the heat itself is still
        // listed.
        KELDRA_LOG(QStringLiteral("StartPositionGrid source %1: %2").arg(id).arg(QString::fromUtf8(e.what())),
                   DebugLevel::Program);
    }
    return nullptr;
}
} // namespace

QString GetResultLapTimePoints(int count, const Activity& heat, int personId) {
    const ParticiPant* p = heat.GetParticipantFromPerson(personId);
    if (!p)
        return QStringLiteral("--");
    QString text;
    // Points go before the other two ways of calculating. The total is read from the heat, not
    // summed here: a total of 18 with 10 and 8 in the child heats gives "18=10 + 8". Children the
    // person did not drive in are skipped.
    if (heat.IsCalculateResultPoint()) {
        QStringList children;
        for (const Activity* child : heat.GetChildren())
            if (const ParticiPant* c = child->GetParticipantFromPerson(personId))
                children << QString::number(c->GetTotalPoint());
        return QString::number(p->GetTotalPoint()) + "=" + children.join(QStringLiteral(" + "));
    }
    // Each time is followed by a space, so count 2 gives two times and a trailing space. DiffTime
    // does not use count. Any other way of calculating leaves the text empty, which Fill takes as
    // nothing to show.
    if (heat.GetWhoToCalculateResult() == QLatin1String("BestLap")) {
        for (int k = 1; k <= count; ++k)
            text += LapText(p->GetBestLapTime(k)) + " ";
    } else if (heat.GetWhoToCalculateResult() == QLatin1String("DiffTime")) {
        for (const Activity* child : heat.GetChildren())
            if (const ParticiPant* c = child->GetParticipantFromPerson(personId))
                text += LapText(c->GetDiffBestWorst()) + " " + LapText(c->GetBestLapTime(1)) + " ";
    }
    return text;
}

// With 40 rows a page, row 35 has 5 rows after it: a heat of 8 moves to 35 + 5 + 1 = 41, a heat of
// 5 stays. On row 37 even a heat of 2 moves to 41, as 3 rows are fewer than 4. A huge page length,
// as the grid for coming heats uses, leaves so many rows free that no heat moves.
int HeatStartRow(int row, int rowsPerPage, int inRace) {
    // Also keeps the modulo below from dividing by zero when GetRowsPerPage gives 0.
    if (rowsPerPage <= 15)
        return row;
    int r = row % rowsPerPage;
    // Data rows count from 1, so row 40 is the last row of the first page, not the start of the
    // second.
    if (r == 0)
        r = rowsPerPage;
    const int free = rowsPerPage - r;
    if (free < inRace || free < 4)
        return row + free + 1;
    return row;
}

StartPositionGrid::StartPositionGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db,
                                     CKalveroGridCtrl* grid)
    : CKalveroGrid(mainWindow, db, grid) {
    SetColumnAutoSize(false);
}

std::vector<std::pair<int, int>> StartPositionGrid::ColumnSet() const {
    return {{131, 250}, {136, 80}, {130, 50}, {279, 200}, {604, 50},
            {262, 50},  {247, 50}, {139, 50}, {603, 50},  {434, 350}};
}

// Has 154, which joins position, car number and name in one cell, and 201 in place of 130; Fill
// writes the same number for both.
std::vector<std::pair<int, int>> NextRunStartPositionGrid::ColumnSet() const {
    return {{131, 250}, {154, 100}, {136, 50}, {201, 50}, {279, 200}, {604, 50},
            {262, 50},  {247, 50},  {139, 50}, {603, 50}, {434, 100}};
}

// Columns and the fixed header row are set up before the base class runs its part. When memory
// runs out the base part is skipped.
void StartPositionGrid::InitGrid(const QString& section, int unused) {
    try {
        for (const auto& [id, width] : ColumnSet())
            AddColumn(section, id, width, true);
        SetRowCount(1);
        SetFixedRowCount(1);
        SetFixedColumnCount(1);
    } catch (const std::bad_alloc&) {
        KELDRA_LOG(QStringLiteral("StartPositionGrid::InitGrid out of memory"), DebugLevel::Always);
        return;
    }
    CKalveroGrid::InitGrid(section, unused);
}

// Splits the comma-separated child ids of the current activity: "12, 15" gives 12 and 15. Without
// an activity the list is empty and the fill leaves just the header.
std::vector<int> StartPositionGrid::GetActivityIdList() {
    std::vector<int> ids;
    if (Activity* activity = GetCurrentActivity())
        for (const QString& id : activity->sChildAutoId(false).split(',', Qt::SkipEmptyParts))
            ids.push_back(id.trimmed().toInt());
    return ids;
}

std::vector<int> NextRunStartPositionGrid::GetActivityIdList() {
    return ReadComingHeatIds(m_pDB);
}

int StartPositionGrid::GetRowsPerPage() {
    try {
        return GetIntValueFromGeneralSettings(6, m_pDB);
    } catch (const std::exception&) {
        // 0 means no pages to HeatStartRow, so heats then follow each other without page gaps.
        return 0;
    }
}

bool StartPositionGrid::ReFresh() {
    if (!m_pGridCtrl || !m_pMainWindow)
        return false;
    // The order matters: the activity is refreshed only once the database is known to be open.
    if (!m_pDB || !m_pDB->IsOpen() || !CKalveroGrid::ReFreshActivity(GetCurrentActivity())) {
        // No data rows; the header stays.
        SetRowCount(1);
        return false;
    }
    return ReportingFill("StartPositionGrid::ReFresh", m_pGridCtrl, [&] { return Fill(); });
}

// row is the next row to write and has been blanked before it is written. Three drivers from row 1
// fill rows 1 to 3 and leave row at 4; the next heat steps to 5, which keeps 4 as an empty line
// between them. Without heats row stays 1 and only the header remains.
bool StartPositionGrid::Fill() {
    int row = 1;
    if (GetRowCount() < 2)
        SetRowCount(2);
    const auto& columns = GetColumns();
    // Grows the grid when needed and clears the row, since rows left from an earlier fill still
    // hold their old text.
    const auto blank = [&](int r) {
        if (GetRowCount() < r + 1)
            SetRowCount(r + 1);
        for (int c = 0; c < GetColumnCount(); ++c)
            SetCellText(r, c, QString(), kCellFormat);
    };
    const bool showNameless = Setting(48, m_pDB);
    const QString earlierLabel = CMiString::GetLangString(kEarlier);
    const QString numberLabel = CMiString::GetLangString(kNumber);
    bool shownHeat = false;
    for (int heatId : ReadLeafHeatsByDate(m_pDB, GetActivityIdList())) {
        Activity* heat = m_pMainWindow->pFindActivity(heatId, false);
        if (!heat)
            continue;
        m_pMainWindow->RefreshActivities(heat, false);
        const int previousId = ReloadSource(m_pMainWindow, *heat);
        // Looks two steps back: previous is the heat's own source, and before is the source of the
        // first child of previous.
        int beforeId = 0;
        if (const Activity* previous = LoadedSource(m_pMainWindow, previousId);
            previous && previous->HasChild())
            beforeId = ReloadSource(m_pMainWindow, *previous->GetChildren().front());
        // Reloads may rebuild the model: everything is looked up again.
        heat = m_pMainWindow->pFindActivity(heatId, false);
        if (!heat || !heat->IsValid())
            continue;
        const Activity* previous = LoadedSource(m_pMainWindow, previousId);
        const Activity* before = LoadedSource(m_pMainWindow, beforeId);
        // Unless setting 48 is on, a heat in which no participant has a name is left out, and
        // takes no separator line either.
        if (!showNameless && heat->GetNumberOfParticipantHaveName() == 0)
            continue;
        if (shownHeat) {
            ++row;
            blank(row);
        }
        shownHeat = true;
        const bool dropIn = heat->GetIsDropin();
        const int start = HeatStartRow(row, GetRowsPerPage(), int(heat->GetNumberOfParticipantInRace()));
        for (int r = row; r < start; ++r)
            blank(r);
        row = start;
        blank(row);
        // Must come before the loop, which writes the drivers in the order the list then has.
        heat->ParticiPantOrderStartPos();
        const bool prepared = heat->GetStatus() == QLatin1String("Prepared");
        int i = -1;
        for (const auto& p : heat->GetParticipants()) {
            ++i;
            // Abandoning removes a driver only while the heat is Prepared; in any other status the
            // row stays. Inactive and disqualified drivers are left out in every status.
            if (!p->GetActive() || (prepared && p->GetAbandon()) || p->GetDisq())
                continue;
            const int person = p->GetPerson().AutoId;
            const QString fullName = QString::fromStdString(p->GetFullName());
            for (size_t c = 0; c < columns.size(); ++c) {
                QString cell;
                switch (columns[c].id) {
                case kHeatName:
                    cell = i == 0   ? QString::fromStdString(heat->name)
                           : i == 1 ? LengthText(*heat)
                                    : QString();
                    break;
                case kStartPos:
                    cell = dropIn ? QString() : PaddedPosition(p->GetStartPosition());
                    break;
                case kNumber:
                case kCarNumber:
                    cell = QString::number(p->GetCar().number);
                    break;
                case 604:
                case 262:
                case 247:
                case 603:
                    cell = PersonCell(*p, columns[c].id);
                    break;
                case 139:
                    cell = TransponderCell(*p);
                    break;
                case kFullName:
                    cell = fullName;
                    break;
                case kStartLine:
                    if (!dropIn)
                        cell = PaddedPosition(p->GetStartPosition());
                    // Without a car number the label goes too. Position 3, car 12 gives two
                    // spaces, 3, the label, 12 and the name; a drop-in heat leaves out the
                    // position.
                    if (p->GetCar().number > 0)
                        cell += " " + numberLabel + " " + QString::number(p->GetCar().number);
                    cell += " " + fullName;
                    break;
                case kEarlier:
                    if (p->GetPerson().name.empty()) {
                        cell = QStringLiteral(" ?????");
                    } else if (previous) {
                        const QString s = GetResultLapTimePoints(2, *previous, person);
                        // The results of before are added only behind a text from previous. The
                        // "--" of a driver who was not there counts as a text, so it is shown with
                        // the label.
                        if (!s.isEmpty()) {
                            cell = earlierLabel + " " + s;
                            if (before)
                                cell += "  " + GetResultLapTimePoints(2, *before, person);
                        }
                    }
                    break;
                default:
                    break;
                }
                SetCellText(row, int(c), cell, kCellFormat);
            }
            ++row;
            blank(row);
        }
    }
    // Cuts off the blank row prepared after the last driver.
    SetRowCount(row);
    AutoSizeColumns(0);
    Refresh();
    return true;
}
