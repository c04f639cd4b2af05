/*
 * Fills a table with one row for each active participant of a heat. InitGrid creates the columns
 * from a list of ids, and Fill later picks the text of each cell by the same ids. ReFresh runs the
 * base refresh first and then passes the current heat's id to Fill. Points, disqualifications,
 * non-starts and penalties are asked of the heat itself, while best laps come from the heat its
 * start order was taken from.
 */
#include "quorlap/views/secretarygrid.h"

#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/debuglog.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/racecells.h"

#include <sstream>

namespace {
// The order here is the column order on screen. An id added here also needs a case in Fill, or its
// cells stay empty; the first column is the exception, as it holds the row number.
constexpr int kColumns[] = {561, 201, 131, 191, 562, 565, 172, 625, 637, 581};

QString Text(const std::stringstream& out) {
    return QString::fromStdString(out.str());
}
} // namespace

void SecretaryGrid::InitGrid(const QString& section, int unused) {
    // When memory runs out the base InitGrid is not reached.
    try {
        SetRowCount(1);
        SetFixedRowCount(1);
        SetFixedColumnCount(1);
        for (int id : kColumns)
            AddColumn(section, id, 50, true);
    } catch (const std::bad_alloc&) {
        KELDRA_LOG(QStringLiteral("SecretaryGrid::InitGrid out of memory"), DebugLevel::Always);
        return;
    }
    CKalveroGrid::InitGrid(section, unused);
}

bool SecretaryGrid::ReFresh() {
    if (!CKalveroGrid::ReFresh() || !m_pGridCtrl || !m_pMainWindow)
        return false;
    const int id = GetCurrentActivityId();
    return ReportingFill("SecretaryGrid::ReFresh", m_pGridCtrl, [&] { return Fill(id); });
}

bool SecretaryGrid::Fill(int activityId) {
    Activity* heat = m_pMainWindow->pFindActivity(activityId, false);
    if (!heat)
        return false;
    // The source heat is reloaded; the heat is looked up again afterwards, since a reload
    // may rebuild what the model holds.
    int sourceId = activityId;
    // Only the first start position rule decides the source. A heat without rules is its own
    // source.
    if (!heat->GetStartPosRules().empty())
        sourceId = heat->GetStartPosRules().front().activitySource;
    Activity* source = sourceId > 0 ? m_pMainWindow->pFindActivity(sourceId, false) : nullptr;
    if (source) {
        m_pMainWindow->RefreshActivities(source, true);
        source = m_pMainWindow->pFindActivity(sourceId, false);
    }
    heat = m_pMainWindow->pFindActivity(activityId, false);
    // The heat may be gone after the reload, so the second lookup needs its own check.
    if (!heat)
        return false;
    if (source)
        source->ParticiPantOrderPosition();
    // Has to come before the rows are written, because they follow the order of the participant
    // list.
    heat->ParticiPantOrderPosition();

    const ShowLaptime mode = LapTimeMode(m_pDB);
    const LapTimeText sourceText = LapTimeText::Read(m_pDB, (source ? source : heat)->GetBestLapNrLap());
    LapTimeText text = sourceText;
    // The best lap columns need a display mode, so None is replaced by Time here.
    text.mode = mode == ShowLaptimeNone ? ShowLaptimeTime : mode;
    const std::string disqualified = CMiString::GetLangString(CellLabel::Disqualified).toStdString();
    const std::string notStarted = CMiString::GetLangString(CellLabel::NotStarted).toStdString();
    // Room for every participant plus the heading row; the surplus is cut off after the loop. With
    // 10 participants of whom 2 are inactive, 11 rows are set first and 9 remain.
    SetRowCount(int(heat->GetParticipants().size()) + 1);
    int r = 1;
    for (const auto& p : heat->GetParticipants()) {
        if (!p->GetActive())
            continue;
        const int person = p->GetPerson().AutoId;
        // The best laps come from the source heat; a person not there has none.
        const ParticiPant* timed = source ? source->GetParticipantFromPerson(person) : p.get();
        // r advances only for active participants, so the places run without gaps.
        SetCellText(r, 0, QString::number(r), kCellFormat);
        for (int c = 1; c < GetColumnRecordCount(); ++c) {
            QString cell;
            // A new stream for each cell keeps the text of one column out of the next.
            std::stringstream out;
            switch (GetColumns()[size_t(c)].id) {
            case 131:
                cell = QString::fromStdString(p->GetFullName());
                break;
            case 201:
                cell = QString::number(p->GetCar().number);
                break;
            case 191:
                heat->GetAllPoint(person, out);
                cell = Text(out);
                break;
            case 562:
                cell = timed ? text(timed->GetBestLapTime(1)) : QString();
                break;
            case 565:
                cell = timed ? text(timed->GetBestLapTime(2)) : QString();
                break;
            case 172:
                if (p->GetPrecluded())
                    cell = "(" + CMiString::GetLangString(CellLabel::Precluded) + ")";
                // Disqualifications are appended to the precluded note, so one cell can show both.
                heat->GetAllDisqualified(person, disqualified, out);
                cell += Text(out);
                break;
            case 625:
                heat->GetAllNotStarted(person, notStarted, out);
                cell = Text(out);
                break;
            case 637:
                heat->GetPenaltyPassingtime(person, out);
                cell = Text(out);
                break;
            case 581:
                heat->GetPenaltyLap(person, out);
                cell = Text(out);
                break;
            default:
                break;
            }
            SetCellText(r, c, cell, kCellFormat);
        }
        ++r;
    }
    SetRowCount(r);
    AutoSizeColumns(0);
    Refresh();
    return true;
}
