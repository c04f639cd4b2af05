/*
 * Turns a participant's values into the texts and pictures of race grid cells, and gives the grids
 * shared steps for running a fill and sizing columns. A fill reads a LapTimeText once and formats
 * its lap times with it, so setting and track length are not read again for each cell.
 * ReportingFill() wraps the fill and turns a standard exception into a false answer. SizeColumns()
 * belongs after the fill, since fitting a column depends on its contents.
 */
#include "quorlap/views/racecells.h"

#include "keldra/db/dbexception.h"
#include "keldra/db/errorreport.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/viewqueries.h"
#include "keldra/model/participant.h"
#include "keldra/model/transponder.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/prompter.h"
#include "quorlap/views/kalverogrid.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/modeless.h"

ShowLaptime LapTimeMode(CKalveroDB* db) {
    try {
        return ShowLaptime(GetIntValueFromGeneralSettings(16, db));
    } catch (const std::exception&) {
        // A failed read is not reported here; the default lets the caller carry on.
        return ShowLaptime(GetDefaultValueFromGeneralSettings(16).toInt());
    }
}

LapTimeText LapTimeText::Read(CKalveroDB* db, int count) {
    LapTimeText text;
    text.mode = LapTimeMode(db);
    // Cells written through this struct use ShowLaptimeTime when the setting says none, while
    // LapTimeMode() itself still answers none.
    if (text.mode == ShowLaptimeNone)
        text.mode = ShowLaptimeTime;
    text.trackLength = db && db->IsOpen() ? ReadTrackLength(db) : 0;
    text.count = count;
    return text;
}

QString NumberCell(const ParticiPant& p) {
    QString text = QString::number(p.GetCar().number);
    if (p.GetDisq())
        text += " " + CMiString::GetLangString(CellLabel::Disqualified);
    else if (p.GetNotStarted())
        text += " " + CMiString::GetLangString(CellLabel::NotStarted);
    return text;
}

bool IsPersonCaption(int captionId) {
    return captionId == Caption::Club || captionId == Caption::Country || captionId == Caption::LicensClass ||
           captionId == Caption::Team;
}

QString PersonCell(const ParticiPant& p, int captionId) {
    const Person& person = p.GetPerson();
    switch (captionId) {
    case Caption::Club:
        return QString::fromStdString(person.GetText(Person::Club));
    case Caption::Country:
        return QString::fromStdString(person.GetText(Person::Country));
    case Caption::LicensClass:
        return QString::fromStdString(person.GetText(Person::LicensClass));
    case Caption::Team:
        return QString::fromStdString(person.GetText(Person::Team));
    default:
        return QString();
    }
}

QString TransponderCell(const ParticiPant& p) {
    QString text;
    Transponder::SetTransponderText(text, p.GetCar().transponder);
    return text;
}

// The first match wins: a disqualified driver who has also finished gets only the disqualified
// picture, and a warning is hidden while the finished picture is shown.
int StatusPicture(const ParticiPant& p, bool finishedShown) {
    if (p.GetDisq())
        return Picture::Disqualified;
    if (finishedShown && p.GetIsFinished())
        return Picture::Finished;
    if (p.GetVarning())
        return Picture::Warned;
    return Picture::Blank;
}

QString BestLapWithPenalty(const ParticiPant& p, const LapTimeText& text) {
    QString cell = text(p.GetBestLapTime(1));
    if (p.GetPenaltyTime() != 0)
        cell += " " + CMiString::GetLangString(CellLabel::PenaltyTime) + TimeFormat(p.GetPenaltyTime());
    return cell;
}

bool ReportingFill(const char* where, QWidget* grid, const std::function<bool()>& fill) {
    // Holds the exception beyond the catch block, so the log and the message box run after the
    // handler has ended and can still examine it.
    std::exception_ptr error;
    try {
        return fill();
    } catch (const std::exception&) {
        error = std::current_exception();
    }
    const QString text = ErrorText(error);
    // Logging comes before the check below, so an error that is kept from the user still reaches
    // the log.
    KELDRA_LOG(QString::fromLatin1(where) + " " + text, DebugLevel::Always);
    if (ErrorStaysUnshown(error))
        return false;
    // Without a grid, or in a window that is not Modeless, the general message box is used.
    if (auto* window = grid ? qobject_cast<Modeless*>(grid->window()) : nullptr)
        window->AskUser(text, MessageBox::MB_ICONWARNING);
    else
        KMessageBox(text, MessageBox::MB_ICONWARNING);
    return false;
}

void SizeColumns(CKalveroGrid& grid, const std::function<bool(int, bool)>& visible, unsigned style) {
    CKalveroGridCtrl* ctrl = grid.GetGridCtrl();
    if (!ctrl)
        return;
    const auto& columns = grid.GetColumns();
    // Both counts bound the loop, so a control and a column list of different lengths do no harm.
    for (int col = 0; col < ctrl->GetColumnCount() && col < int(columns.size()); ++col) {
        const ColumnRecord& record = columns[size_t(col)];
        // Width 0 hides the column but keeps its index, so cell positions still match the column
        // list.
        if (col > 0 && !visible(record.id, record.show))
            ctrl->SetColumnWidth(col, 0);
        else if (grid.GetColumnAutoSize())
            ctrl->AutoSizeColumn(col, style);
        else
            ctrl->SetColumnWidth(col, record.width);
    }
}
