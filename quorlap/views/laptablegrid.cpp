/*
 * Shows the passings held in memory as grid rows and refreshes them in two ways. ReFresh asks the
 * source for the laps, sorts them, has their owners number them, and then either rewrites the
 * whole grid or, in edit mode, hands over to RefillChanged. Both ways end in FillRow, which turns
 * one lap into texts, colours and cell states. m_EditTime links the refreshes of one editing
 * session: it holds the newest edit already handled, and SetEditMode and Clear set it back.
 */
#include "quorlap/views/laptablegrid.h"

#include "keldra/model/lap.h"
#include "keldra/model/participant.h"
#include "keldra/model/transponder.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/format.h"
#include "quorlap/views/kalverogridctrl.h"

#include <algorithm>
#include <map>
#include <set>

namespace {
namespace F = TableColumnFlag;
// The index is the lap status, so status 4 takes text 810. LapStatusNames runs over the array's
// length; a new status needs an entry here and a case in LapRowColours.
constexpr int kStatusTexts[] = {624, 625, 626, 627, 810, 812};
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kBlack = 0x000000;
constexpr unsigned kTextFormat = TextFormat::DT_SINGLELINE | TextFormat::DT_NOCLIP | TextFormat::DT_NOPREFIX;

struct LapColumn {
    const char* field;
    int caption;
    unsigned flags;
    bool key = false;
};
// RefillChanged finds rows through AUTOID, and FillRow opens only Lookup cells for typing, which
// makes STATUS the one editable column. FillRow matches these field names by text, and a name
// without a branch there gives an empty cell.
constexpr LapColumn kColumns[] = {
    {"NUMBER", 201, F::ReadOnly | F::Number},
    {"LAP", 146, F::ReadOnly | F::Number},
    {"AUTOID", 200, F::Number, true},
    {"TRANSPONDER", 139, F::ReadOnly | F::Number},
    {"TRANSPONDER_SHORT", 628, F::ReadOnly | F::Number},
    {"NAME", 131, F::ReadOnly | F::Text},
    {"HITS", 129, F::ReadOnly | F::Text},
    {"STRENGTH", 128, F::ReadOnly | F::Text},
    {"LAPTIME", 155, F::ReadOnly | F::Number},
    {"PASSINGTIME", 326, F::ReadOnly | F::Number},
    {"DIFF", 133, F::ReadOnly | F::Text},
    {"STATUS", 267, F::Lookup},
    {"REALTIME", 127, F::ReadOnly | F::Text},
    {"EDITED", 536, F::ReadOnly | F::Number},
};
} // namespace

// A COLORREF keeps red in its low byte, so 0x0000FF is red and 0xFF0000 is blue. For a known
// status an inactive driver gets a paler shade and black text; white text is kept for active rows
// with status 1 to 4.
LapColours LapRowColours(int status, bool active) {
    switch (status) {
    case 0:
        return {active ? 0x00FF00u : 0xB9FFB9u, false};
    case 1:
        return {active ? 0xFF0000u : 0xFF9696u, active};
    case 2:
        return {active ? 0x0091FFu : 0x89D4FFu, active};
    case 3:
        return {active ? 0x141414u : 0x646464u, active};
    case 4:
        return {active ? 0x0000FFu : 0xB5B5FFu, active};
    case 5:
        return {active ? 0x00FFFFu : 0xBEFFFFu, false};
    default:
        return {0x000C00u, false};
    }
}

COLORREF LapStrengthColour(int strength) {
    // Strength 0 gives white, 100 gives RGB(155, 255, 155), and 300 is clamped to 255 and gives
    // pure green. Without the clamp such a value would wrap round in the colour bytes.
    const int s = std::clamp(strength, 0, 255);
    return RGB(255 - s, 255, 255 - s);
}

QStringList LapStatusNames() {
    QStringList names;
    for (int status = 0; status < int(std::size(kStatusTexts)); ++status) {
        QString name = CMiString::GetLangString(kStatusTexts[status]);
        // The names become the keys of the lookup map in AddLapColumns, where emplace would drop a
        // second equal key. If statuses 2 and 4 were both named Out, the list would hold Out and
        // Out (4).
        if (name.isEmpty() || names.contains(name))
            name += " (" + QString::number(status) + ")";
        names << name;
    }
    return names;
}

LapTableGrid::LapTableGrid(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, CKalveroGridCtrl* grid)
    : TableGrid(mainWindow, db, grid, "DBA.LAP", QString(), QString(), false) {}

void LapTableGrid::AddLapColumns(const QString& section) {
    for (const LapColumn& c : kColumns) {
        std::unique_ptr<TableLookupMap> map;
        if (c.flags & F::Lookup) {
            map = std::make_unique<TableLookupMap>();
            const QStringList names = LapStatusNames();
            for (int status = 0; status < names.size(); ++status)
                map->emplace(names[status].toStdString(), std::to_string(status));
        }
        AddColumn(section, "LAP", c.field, c.caption, c.flags, c.key, QString(), std::move(map));
    }
}

void LapTableGrid::SetEditMode(bool on) {
    m_EditMode = on;
    m_EditTime = MiCDateTime(0);
}

int LapTableGrid::DataRows() const {
    return m_pGridCtrl ? std::max(0, m_pGridCtrl->GetRowCount() - m_pGridCtrl->GetFixedRowCount()) : 0;
}

void LapTableGrid::Clear() {
    TableGrid::Clear();
    m_EditMode = false;
    m_EditTime = MiCDateTime(0);
    if (m_pGridCtrl)
        m_pGridCtrl->SetRowCount(m_pGridCtrl->GetFixedRowCount());
}

bool LapTableGrid::ReFresh() {
    if (!m_pGridCtrl || !PrepareLookups())
        return false;
    std::vector<const Lap*> laps = m_Source ? m_Source() : std::vector<const Lap*>();
    std::erase(laps, nullptr);
    // Descending ids put equal ids side by side, which std::unique needs, and leave the smallest
    // id at the back, where firstId and firstPassing are taken from.
    std::sort(laps.begin(), laps.end(), [](const Lap* a, const Lap* b) { return a->AutoId > b->AutoId; });
    laps.erase(std::unique(laps.begin(), laps.end(),
                           [](const Lap* a, const Lap* b) { return a->AutoId == b->AutoId; }),
               laps.end());
    // Each participant's laps are numbered once, before any of its rows is written.
    std::set<ParticiPant*> owners;
    for (const Lap* lap : laps)
        if (lap->owner && owners.insert(lap->owner).second)
            lap->owner->AddSortedLaps();
    // FillRow counts NUMBER from this id: with ids 12, 10 and 7 the rows show 6, 4 and 1, so gaps
    // in the ids stay visible. DIFF is measured from firstPassing in the same way.
    const int firstId = laps.empty() ? 0 : laps.back()->AutoId;
    const int64_t firstPassing = laps.empty() ? 0 : laps.back()->passingTime;
    if (m_EditMode) {
        RefillChanged(laps, firstId, firstPassing);
    } else {
        const int fixed = m_pGridCtrl->GetFixedRowCount();
        m_pGridCtrl->SetRowCount(int(laps.size()) + fixed);
        for (size_t i = 0; i < laps.size(); ++i)
            FillRow(int(i) + fixed, *laps[i], firstId, firstPassing);
    }
    FitColumns();
    Refresh();
    return true;
}

void LapTableGrid::RefillChanged(const std::vector<const Lap*>& laps, int firstId, int64_t firstPassing) {
    // While editing the rows keep their places, and laps come and go above and below them: a
    // row is found by the lap it was filled with, never by its place.
    const int key = GetColumnIndex("AUTOID");
    // Fields start at grid column 1, so a smaller index means there is no id column to find the
    // rows by. KeyTexts is indexed from 0, hence the minus one below.
    if (key < 1)
        return;
    std::map<int, int> rowOfLap;
    for (int row = m_pGridCtrl->GetFixedRowCount(); row < m_pGridCtrl->GetRowCount(); ++row)
        rowOfLap[KeyTexts(row)[size_t(key) - 1].toInt()] = row;
    // Laps are compared with the old m_EditTime, and the newest edit is stored after the loop.
    // With m_EditTime at 10 and laps edited at 14 and then 12, both are refilled; raising it
    // inside the loop would skip the second.
    MiCDateTime newest = m_EditTime;
    for (const Lap* lap : laps) {
        if (!(lap->edited > m_EditTime))
            continue;
        if (lap->edited > newest)
            newest = lap->edited;
        // A lap without a row is passed over, so no row is added during editing.
        if (const auto found = rowOfLap.find(lap->AutoId); found != rowOfLap.end())
            RefillKeepingTyped(found->second, *lap, firstId, firstPassing);
    }
    m_EditTime = newest;
}

void LapTableGrid::RefillKeepingTyped(int row, const Lap& lap, int firstId, int64_t firstPassing) {
    // FillRow overwrites the cells, so the mark and the typed texts are taken before it and put
    // back after it. That order also lets its RememberRow call run while the cells hold the lap's
    // own values. For an unmarked row no texts are collected.
    const bool marked = IsRowMarked(row);
    std::vector<std::pair<int, QString>> typed;
    if (marked)
        for (size_t i = 0; i < m_Defs.size(); ++i)
            if (!(m_Defs[i].flags & F::ReadOnly) && CellChanged(row, i))
                typed.emplace_back(int(i) + 1, m_pGridCtrl->GetItemText(row, int(i) + 1));
    FillRow(row, lap, firstId, firstPassing);
    for (const auto& [col, text] : typed)
        m_pGridCtrl->SetItemText(row, col, text);
    MarkRow(row, marked);
}

void LapTableGrid::FillRow(int row, const Lap& lap, int firstId, int64_t firstPassing) {
    StartRow(row);
    const ParticiPant* p = lap.owner;
    // A lap without an owner is coloured as inactive, and its NAME cell stays empty.
    const LapColours colours = LapRowColours(lap.status, p && p->GetActive());
    for (size_t i = 0; i < m_Defs.size(); ++i) {
        const QString& field = m_Defs[i].field;
        QString text;
        if (field == "NUMBER")
            text = QString::number(lap.AutoId - firstId + 1);
        else if (field == "LAP")
            text = QString::number(lap.lapInLap);
        else if (field == "AUTOID")
            text = QString::number(lap.AutoId);
        else if (field == "TRANSPONDER")
            text = QString::number(lap.transponder);
        else if (field == "TRANSPONDER_SHORT")
            text = QString::number(Transponder::GetShortNumber(lap.transponder));
        else if (field == "NAME")
            text = p ? QString::number(p->GetCar().number) + " " + QString::fromStdString(p->GetFullName())
                     : QString();
        else if (field == "HITS")
            text = QString::number(lap.hit);
        else if (field == "STRENGTH")
            text = QString::number(lap.strength);
        else if (field == "LAPTIME")
            text = FormatLapTime(lap.lapTime, ShowLaptimeTime, 0, 1);
        else if (field == "PASSINGTIME")
            text = QString::number(lap.passingTime);
        else if (field == "DIFF")
            text = TimeFormat(int(lap.passingTime - firstPassing));
        else if (field == "STATUS")
            text = QString::number(lap.status);
        else if (field == "REALTIME")
            text = lap.realTime.GetAsString();
        else if (field == "EDITED")
            text = lap.edited.GetAsString();
        const int col = int(i) + 1;
        // The lookup cell is handed the status number; the map built in AddLapColumns pairs that
        // number with its name.
        if (m_Defs[i].flags & F::Lookup)
            FillCell(row, col, text);
        else
            SetCellText(row, col, text, kTextFormat);
        const bool strength = field == "STRENGTH" && lap.status == 0;
        m_pGridCtrl->SetItemBkColour(row, col,
                                     strength ? LapStrengthColour(lap.strength) : colours.background);
        m_pGridCtrl->SetItemFgColour(row, col, colours.whiteText ? kWhite : kBlack);
        // Only the status is ever typed, and only while editing.
        const bool editable = m_EditMode && !m_ReadOnly && (m_Defs[i].flags & F::Lookup);
        // The other state bits are kept. The read-only bit is set as well as cleared, so a status
        // cell opened while editing is closed again by the first full refill after edit mode ends.
        const unsigned state = m_pGridCtrl->GetItemState(row, col);
        m_pGridCtrl->SetItemState(row, col, editable ? state & ~GVIS_READONLY : state | GVIS_READONLY);
    }
    RememberRow(row);
}
