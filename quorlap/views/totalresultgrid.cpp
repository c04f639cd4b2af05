/*
 * Turns a competition's participants into its standing, on screen and on paper. ReFresh and
 * TotalResultRows both have the activity put its participants in position order, pass them through
 * Listed and take the texts from CellText. They differ in column order, and ReFresh also leaves
 * out participants without a position.
 */
#include "quorlap/views/totalresultgrid.h"

#include "keldra/model/activity.h"
#include "keldra/util/debuglog.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/racecells.h"

namespace {
constexpr int kCarNumber = 201;
constexpr int kColumns[] = {Caption::Place,   kCarNumber,           Caption::Name, Caption::Club,
                            Caption::Country, Caption::LicensClass, Caption::Team};
// The order of the printed page.
constexpr int kPageColumns[] = {Caption::Place,   kCarNumber,    Caption::Name, Caption::LicensClass,
                                Caption::Country, Caption::Club, Caption::Team};

bool Listed(const ParticiPant& p) {
    return p.GetActive() && !p.GetPrecluded();
}

// A position below 1 means not placed and prints as an empty cell instead of a number.
QString PositionText(const ParticiPant& p) {
    return p.GetResultPosition() >= 1 ? QString::number(p.GetResultPosition()) : QString();
}
} // namespace

TotalResultGrid::TotalResultGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* grid)
    : CommonRaceGrid(mainWindow, db, grid, false) {}

void TotalResultGrid::InitGrid(const QString& section, int unused) {
    // The ids added here come back as column ids in ReFresh and pick the text in CellText. An id
    // without a case there gives an empty column.
    for (int id : kColumns)
        AddColumn(section, id, 50, true);
    EnableHiddenColUnhide(false);
    CommonRaceGrid::InitGrid(section, unused);
}

QString TotalResultGrid::CellText(const ParticiPant& p, int captionId) {
    switch (captionId) {
    case Caption::Place:
        return PositionText(p);
    case kCarNumber:
    case Caption::Number:
        return QString::number(p.GetCar().number);
    case Caption::Transponder:
        return QString::number(p.GetCar().transponder);
    case Caption::Name:
        return QString::fromStdString(p.GetFullName());
    case Caption::Country:
    case Caption::LicensClass:
    case Caption::Team:
    case Caption::Club:
        return PersonCell(p, captionId);
    default:
        return QString();
    }
}

bool TotalResultGrid::ReFresh() {
    KELDRA_LOG(QStringLiteral("TotalResultGrid::ReFresh"), DebugLevel::Program);
    Activity* activity = GetCurrentActivity();
    // Answering false here leaves the rows already in the grid untouched.
    if (!activity || !activity->IsValid() || !m_pDB || !m_pGridCtrl)
        return false;
    // Row 0 holds the headings, hence the extra one. The count is only a first estimate, corrected
    // during and after the loop.
    SetRowCount(int(activity->GetNumberOfParticipantInRace()) + 1);
    activity->ParticiPantOrderPosition();
    const auto& columns = GetColumns();
    int row = 1;
    for (const auto& p : activity->GetParticipants()) {
        if (p->GetResultPosition() < 1 || !Listed(*p))
            continue;
        // Grows the grid when more participants are listed than estimated: an estimate of 3 makes
        // 4 rows, and a fourth participant at row 4 needs 5.
        if (GetRowCount() < row + 1)
            SetRowCount(row + 1);
        for (size_t c = 0; c < columns.size(); ++c)
            SetCellText(row, int(c), CellText(*p, columns[c].id),
                        TextFormat::DT_LEFT | TextFormat::DT_SINGLELINE | TextFormat::DT_NOPREFIX);
        ++row;
    }
    // row is now one past the last filled row, which equals the row count with headings: 5
    // participants leave it at 6. Surplus rows go, and with nobody listed only the headings
    // remain.
    SetRowCount(row);
    SizeColumns(
        *this, [](int, bool shown) { return shown; }, 0);
    Refresh();
    return true;
}

std::vector<QStringList> TotalResultRows(Activity& activity) {
    activity.ParticiPantOrderPosition();
    std::vector<QStringList> rows;
    for (const auto& p : activity.GetParticipants()) {
        // The position is not checked here, so a participant without one is printed with an empty
        // first cell.
        if (!Listed(*p))
            continue;
        QStringList row;
        for (int id : kPageColumns)
            row << TotalResultGrid::CellText(*p, id);
        rows.push_back(row);
    }
    return rows;
}
