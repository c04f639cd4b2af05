/*
 * Lists the active participants of one activity, joined with their person and licence data, and
 * lets the user change places, add participants and delete them. SetColumns defines the columns
 * and the joined tables; SetActivity then keeps the activity id and its query, and ReFresh reloads
 * by them. Row 0 is the header, so row searches can use 0 for not found. OnClickCell keeps the
 * place a cell held before editing, and OnEndEdit needs it to shift the participants between the
 * old place and the new one.
 */
#include "quorlap/main/kalverodlgmaingrid.h"

#include "keldra/db/dbexception.h"
#include "keldra/db/errorreport.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/participantedit.h"
#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/prompter.h"
#include "quorlap/main/adddriverdlg.h"
#include "quorlap/service/generalkalverodialog.h"
#include "quorlap/views/kalverogridctrl.h"

#include <QRegularExpression>

namespace {
constexpr unsigned kTextFormat = TextFormat::DT_SINGLELINE | TextFormat::DT_NOCLIP | TextFormat::DT_NOPREFIX;

struct MainColumn {
    const char* field;
    const char* table;
    int caption;
    unsigned flags;
    bool key;
};
// AUTOID stands here twice. The code below looks it up by the bare field name and uses the value
// as the participant's id, not the person's, so mind this when reordering the entries.
constexpr MainColumn kColumns[] = {
    {"AUTOID", "PARTICIPANT", 200, 38, true},
    {"NAME", "PERSON", 131, 16, false},
    {"LASTNAME", "PERSON", 260, 16, false},
    {"TFN", "PERSON", 258, 16, false},
    {"EMAIL", "PERSON", 535, 16, false},
    {"NUMBER", "PARTICIPANT", 201, 36, false},
    {"LICENS.NAME", "LICENS", 247, 20, false},
    {"AUTOID", "PERSON", 200, 38, true},
    {"STARTPOS", "PARTICIPANT", 576, 32, false},
    {"RESULTPOS", "PARTICIPANT", 577, 32, false},
    {"POINT", "PARTICIPANT", 191, 32, false},
    {"PENALTYPOINT", "PARTICIPANT", 578, 36, false},
    {"DISQ", "PARTICIPANT", 172, 68, false},
    {"NOTSTARTED", "PARTICIPANT", 600, 68, false},
    {"VARNING", "PARTICIPANT", 173, 68, false},
    {"PENALTYPASSINGTIME", "PARTICIPANT", 637, 36, false},
    {"PENALTYTIME", "PARTICIPANT", 579, 36, false},
    {"PENALTYLAP", "PARTICIPANT", 581, 36, false},
    {"ABANDON", "PARTICIPANT", 599, 68, false},
    {"FINISHED", "PARTICIPANT", 580, 68, false},
    {"TRANSPONDER", "PARTICIPANT", 139, 36, false},
    {"EDITED", "PARTICIPANT", 536, 1028, false},
};
} // namespace

CKalveroDlgMainGrid::CKalveroDlgMainGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db,
                                         CKalveroGridCtrl* grid)
    : TableGrid(mainWindow, db, grid, "DBA.PERSON", QString(), QString(), false) {
    addDriver = [this](int activityId) {
        AddDriverDlg dialog(m_pMainWindow, activityId, m_pDB);
        dialog.exec();
    };
}

void CKalveroDlgMainGrid::Init() {
    InitGrid(QString::fromLatin1(kSection));
}

void CKalveroDlgMainGrid::SetColumns(const QString& section) {
    ClearColumns();
    SetTableName("DBA.PARTICIPANT");
    // The licence join is an outer one so that a person without a licence keeps the row; an inner
    // join would drop that participant from the grid.
    SetFromText("DBA.PARTICIPANT JOIN DBA.PERSON ON PERSON.AUTOID=PARTICIPANT.PERSON "
                "LEFT OUTER JOIN DBA.LICENS ON LICENS.ID=PERSON.LICENS");
    for (const MainColumn& c : kColumns)
        AddColumn(section, c.table, c.field, c.caption, c.flags, c.key);
}

void CKalveroDlgMainGrid::SetActivity(int activityId) {
    m_CurrentActivityId = activityId;
    // Places that are null or 0 sort as 1000000 and so go last: result places 2, 0, 1 come out as
    // 1, 2, 0. Equal results are ordered by start place, and the id settles remaining ties.
    InitHeader("ACTIVE=1 AND ACTIVITY =" + QString::number(activityId), 2,
               "ORDER BY CASE WHEN RESULTPOS IS NULL OR RESULTPOS=0 THEN 1000000 ELSE RESULTPOS END,"
               "STARTPOS NULLS FIRST,PARTICIPANT.AUTOID");
    ReFresh();
}

void CKalveroDlgMainGrid::ReloadKeepingFocus() {
    if (!m_pGridCtrl)
        return;
    const CCellID focus = m_pGridCtrl->GetFocusCell();
    const int idColumn = GetColumnIndex("AUTOID");
    const bool hadFocus = m_pGridCtrl->IsValid(focus.row, focus.col) && focus.row > 0;
    const QString participant = hadFocus ? m_pGridCtrl->GetItemText(focus.row, idColumn) : QString();
    SetActivity(m_CurrentActivityId);
    if (!hadFocus)
        return;
    // Rows may have moved or gone: the focus follows the participant, not the row number.
    const int row = participant.isEmpty() ? 0 : FindRow(idColumn, participant, 0);
    if (row > 0 && focus.col < m_pGridCtrl->GetColumnCount())
        m_pGridCtrl->SetFocusCell(row, focus.col);
}

bool CKalveroDlgMainGrid::ReFresh() {
    if (!m_CurrentActivityId) {
        Clear();
        return false;
    }
    const bool ok = TableGrid::ReFresh();
    const int point = GetColumnIndex("POINT");
    // The points cells are made read-only again after each reload; SetPlace works them out from
    // the result place, so they are not typed.
    if (m_pGridCtrl && point > 0)
        for (int row = 1; row < m_pGridCtrl->GetRowCount(); ++row) {
            m_pGridCtrl->SetItemBkColour(row, point, kReadOnlyBk);
            m_pGridCtrl->SetItemFgColour(row, point, kReadOnlyText);
            m_pGridCtrl->SetItemState(row, point, m_pGridCtrl->GetItemState(row, point) | GVIS_READONLY);
        }
    return ok;
}

bool CKalveroDlgMainGrid::Delete() {
    if (!m_pGridCtrl || !m_pDB)
        return false;
    std::vector<int> ids;
    const int idColumn = GetColumnIndex("AUTOID");
    for (int row = 1; row < m_pGridCtrl->GetRowCount(); ++row)
        if (IsRowMarked(row))
            ids.push_back(m_pGridCtrl->GetItemText(row, idColumn).toInt());
    if (ids.empty())
        return ReFresh();
    try {
        // One participant with laps stops the whole deletion, and nothing is deleted.
        if (ParticipantsHaveLaps(m_pDB, ids)) {
            KMessageBox(CMiString::GetLangString(24104), MessageBox::MB_OK | MessageBox::MB_ICONERROR);
            return false;
        }
    } catch (const CDBException& e) {
        ShowError();
        return false;
    }
    const bool ok = TableGrid::Delete();
    if (!ok)
        return false;
    try {
        m_pDB->TimeToRefreshItem("U_PARTICIPANT", nullptr);
        m_pDB->TimeToRefreshItem("U_ACTIVITY", nullptr);
    } catch (const CDBException& e) {
        // The base class has already reported the deletion as done, so an error here is shown but
        // the loaded activity is still brought up to date.
        ShowError();
    }
    // A reload by change stamps never sees a deleted row: the loaded heat forgets them here.
    if (Activity* activity = GetCurrentActivity())
        for (int id : ids)
            activity->RemoveParticiPant(id);
    return ok;
}

bool CKalveroDlgMainGrid::Insert() {
    if (!m_CurrentActivityId || !GetCurrentActivity())
        return false;
    if (addDriver)
        addDriver(m_CurrentActivityId);
    return ReFresh();
}

void CKalveroDlgMainGrid::OnClickCell(int row, int col) {
    TableGrid::OnClickCell(row, col);
    if (!m_pGridCtrl || row <= 0 || row >= m_pGridCtrl->GetRowCount())
        return;
    if (col == GetColumnIndex("STARTPOS") || col == GetColumnIndex("RESULTPOS"))
        m_BeforeEdit = m_pGridCtrl->GetItemText(row, col);
}

// Compares the exact text, so 7 does not find a cell with 07. Passing 0 as exceptRow leaves no
// data row out.
int CKalveroDlgMainGrid::FindRow(int column, const QString& text, int exceptRow) const {
    if (!m_pGridCtrl)
        return 0;
    for (int row = 1; row < m_pGridCtrl->GetRowCount(); ++row)
        if (row != exceptRow && m_pGridCtrl->GetItemText(row, column) == text)
            return row;
    return 0;
}

bool CKalveroDlgMainGrid::IsSet(int row, const char* field) const {
    const int col = GetColumnIndex(field);
    return col > 0 && IsChecked(row, col);
}

// A new result place also recomputes the points; a start place leaves them alone.
void CKalveroDlgMainGrid::SetPlace(int row, int column, int place) {
    SetCellText(row, column, QString::number(place), kTextFormat);
    if (column == GetColumnIndex("RESULTPOS"))
        if (const Activity* activity = GetCurrentActivity())
            SetCellText(row, GetColumnIndex("POINT"),
                        QString::number(
                            activity->GetPoint(place, true, IsSet(row, "NOTSTARTED"), IsSet(row, "DISQ"))),
                        kTextFormat);
}

bool CKalveroDlgMainGrid::OnEndEdit(int row, int col) {
    const int startCol = GetColumnIndex("STARTPOS");
    const int resultCol = GetColumnIndex("RESULTPOS");
    if (!m_pGridCtrl || row <= 0 || (col != startCol && col != resultCol))
        return TableGrid::OnEndEdit(row, col);
    const QString typed = m_pGridCtrl->GetItemText(row, col).trimmed();
    const QString before = m_BeforeEdit;
    // At most nine digits keep toInt within range, since 999999999 fits an int. A sign is
    // accepted: +3 is 3, and -3 fails the range check below.
    static const QRegularExpression whole("^[-+]?\\d{1,9}$");
    const bool isNumber = whole.match(typed).hasMatch();
    const int n = isNumber ? typed.toInt() : 0;
    const int p = before.trimmed().toInt();
    const int dataRows = m_pGridCtrl->GetRowCount() - 1;
    // Only text that is no number gets a message; a place outside 1 to the number of data rows, or
    // the unchanged one, just gets the old text back.
    if (!isNumber || n < 1 || n > dataRows || n == p) {
        if (!isNumber)
            KMessageBox(CMiString::GetLangString(24103) + " " + typed,
                        MessageBox::MB_OK | MessageBox::MB_ICONERROR);
        SetCellText(row, col, before, kTextFormat);
        Refresh();
        return true;
    }
    SetPlace(row, col, n);
    // An empty old place reads as 0. Then, or when nobody else holds the new place, no other row
    // is moved.
    if (p == 0 || !FindRow(col, QString::number(n), row)) {
        Refresh();
        return true;
    }
    const int step = n > p ? 1 : -1;
    // Works from the old place towards the new: a move from 2 to 5 turns 3, 4, 5 into 2, 3, 4, and
    // one from 5 to 2 turns 4, 3, 2 into 5, 4, 3. In the opposite order a row just moved could be
    // found and moved again.
    for (int place = p + step; step > 0 ? place <= n : place >= n; place += step) {
        const int holder = FindRow(col, QString::number(place), row);
        if (!holder)
            continue;
        // A disqualified or not started participant is not shifted: the move is given up and the
        // grid reloaded.
        if (IsSet(holder, "DISQ") || IsSet(holder, "NOTSTARTED")) {
            ReFresh();
            return true;
        }
        SetPlace(holder, col, place - step);
        MarkRow(holder, true);
    }
    Refresh();
    return true;
}
