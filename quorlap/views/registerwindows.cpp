/*
 * Sets up the register windows, which differ mainly in their columns, table and sort order. A
 * constructor hands its window name and title to RegisterDlg, then MakeView creates the grid
 * control and the view and adds the columns in the order listed. Without a connection MakeView
 * returns null and the window keeps only its name and title. When the window opens, OnInitDialog
 * turns on header sorting, or disables the New and Delete buttons, for the registers that ask for
 * it.
 */
#include "quorlap/views/registerwindows.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/util/cmistring.h"
#include "quorlap/views/registergrids.h"

#include <QPushButton>

namespace {
namespace F = TableColumnFlag;
// The flags are bits, so one value says both how a column may be used and what it holds.
constexpr unsigned HiddenNumber = F::Hidden | F::Number;
constexpr unsigned ReadOnlyNumber = F::ReadOnly | F::Number;
constexpr unsigned ReadOnlyText = F::ReadOnly | F::Text;
constexpr unsigned ReadOnlyDateTime = F::ReadOnly | F::DateTime;
constexpr int kSortAscending = 830;
constexpr int kSortDescending = 831;
// The car's name is text 205 in the car lists; the register's chassis column needs its own.
constexpr int kChassisCaption = 24701;
constexpr int kTracksTitle = 24704;
// Template seats 1 to 10, then 11 to 15.
constexpr int kSeatCaption = 282;
// Captions 11 to 15 do not number on from 282, so they need a base of their own.
constexpr int kSeat11Caption = 24751;
} // namespace

RegisterDlg::RegisterDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, const char* windowName, int title,
                         bool headerSort)
    : TableEditDlg(mainWindow, db), m_Title(title), m_HeaderSort(headerSort) {
    // Set in the base constructor, so the name is in place before a derived constructor adds its
    // columns.
    sClassName = QString::fromLatin1(windowName);
}

QString RegisterDlg::GetTitle() const {
    return CMiString::GetLangString(m_Title);
}

bool RegisterDlg::OnInitDialog() {
    TableEditDlg::OnInitDialog();
    if (m_HeaderSort && m_pGridCtrl)
        m_pGridCtrl->SetHeaderSort(true);
    return true;
}

void RegisterDlg::AddColumns(std::initializer_list<RegisterColumn> columns) {
    for (const RegisterColumn& c : columns)
        AddColumn(c, nullptr);
}

// Ownership of the map passes on with the column. Without a grid the call returns early and the
// map is freed with the parameter.
void RegisterDlg::AddColumn(const RegisterColumn& c, std::unique_ptr<TableLookupMap> map) {
    if (!m_pTableGrid)
        return;
    // Drops the four characters "DBA.", so "DBA.TRACKLICENS" gives "TRACKLICENS". A table name
    // without that prefix would lose its first letters.
    const QString table = m_pTableGrid->GetTableName().mid(4);
    m_pTableGrid->AddColumn(GetWindowName(), table, QString::fromLatin1(c.field), c.caption, c.flags, c.key,
                            c.lookupSql ? QString::fromLatin1(c.lookupSql) : QString(), std::move(map));
}

void RegisterDlg::DisableNewAndDelete() {
    if (QPushButton* b = GetButton(kNewId))
        b->setEnabled(false);
    if (QPushButton* b = GetButton(kDeleteId))
        b->setEnabled(false);
}

CarDlg::CarDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : RegisterDlg(mainWindow, db, "CarDlg", 130, false) {
    // AUTOID is the key that identifies a row but stays hidden. The order puts the higher USED
    // values first and sorts by car number within them.
    MakeView<TableGrid>({{"AUTOID", 200, HiddenNumber, true},
                         {"TRANSPONDER", 139, F::Number},
                         {"NAME", 305, F::Text},
                         {"NUMBER", 304, F::Number},
                         {"ENGINE", 204, F::Text},
                         {"CHASSIE", kChassisCaption, F::Text},
                         {"USED", 206, F::CheckBox},
                         {"GROUPING", 441, F::Text}},
                        "DBA.CAR", QString(), "ORDER BY USED DESC,CAR.NUMBER", false);
}

// A user who is no administrator is turned away before the record is made, so bPossiblyToEditCars
// is asked only for an administrator.
bool CarDlg::bCanDelete() const {
    if (!m_pTableGrid || !m_pDB || !m_pDB->bUserIsAdmin())
        return false;
    CKalveroRecord record(m_pDB);
    return record.bPossiblyToEditCars();
}

ClubDlg::ClubDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : RegisterDlg(mainWindow, db, "Club", 604, true) {
    // COUNTRY stores an ID and shows a name: the lookup query gives the stored value first and the
    // text second.
    MakeView<TableGrid>({{"ID", 200, HiddenNumber, true},
                         {"COUNTRY", 263, F::Lookup, false, "SELECT ID,NAME FROM DBA.COUNTRY"},
                         {"NAME", 604, F::Text},
                         {"NOTICE", 264, F::Text},
                         {"EMAIL", 535, F::Text},
                         {"ADRESS", 256, F::Text},
                         {"ZIPCODE", 259, F::Text},
                         {"TOWN", 257, F::Text},
                         {"PHONE", 258, F::Text},
                         {"EDITED", 536, ReadOnlyDateTime}},
                        "DBA.CLUB", QString(), "ORDER BY COUNTRY,NAME", false);
}

RacingLicensDlg::RacingLicensDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : RegisterDlg(mainWindow, db, "Licens", 247, true) {
    MakeView<LicensGrid>({{"ID", 201, HiddenNumber, true}, {"NAME", 131, F::Text}, {"RULE", 601, F::Number}});
}

CountryDlg::CountryDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : RegisterDlg(mainWindow, db, "Country", 603, true) {
    MakeView<CountryGrid>({{"ID", 609, ReadOnlyText, true},
                           {"NAME", 603, F::Text},
                           {"ALPHA3", 201, F::Number},
                           {"EDITED", 536, ReadOnlyDateTime}});
}

RuleDlg::RuleDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : RegisterDlg(mainWindow, db, "RuleDlg", 829, true) {
    // RegisterColumn has no place for a map, so the sort-order column is added by itself between
    // two lists, which keeps it third in the grid. Without a view the map is not built at all.
    if (!MakeView<RuleGrid>({{"ID", 373, ReadOnlyText, true}, {"NAME", 131, F::Text}}))
        return;
    auto order = std::make_unique<TableLookupMap>();
    // The shown text is the key and the stored code its value, so the ascending text stands for
    // "0".
    order->emplace(CMiString::GetLangString(kSortAscending).toStdString(), "0");
    order->emplace(CMiString::GetLangString(kSortDescending).toStdString(), "1");
    AddColumn({"SORTINGORDERPOINTS", 826, F::Lookup}, std::move(order));
    AddColumns(
        {{"POINTS", 827, F::Text}, {"PRIORITYPOINTS", 828, F::Text}, {"EDITED", 536, ReadOnlyDateTime}});
}

TemplateEditDlg::TemplateEditDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db, const QString& where)
    : RegisterDlg(mainWindow, db, "TemplateEditDlg", 278, false) {
    // Five columns together identify a row, and all five are read-only, so editing the seats
    // cannot change which row is meant. The caller's filter goes to the view unchanged.
    if (!MakeView<TableGrid>({{"TEMPLATE", 278, ReadOnlyNumber, true},
                              {"HEAT", 147, ReadOnlyNumber, true},
                              {"DRIVER", 279, ReadOnlyNumber, true},
                              {"CAR", 130, ReadOnlyNumber, true},
                              {"TYPE", 280, ReadOnlyText, true}},
                             "DBA.TEMPLATE", where, "ORDER BY TYPE,TEMPLATE,CAR,HEAT", false))
        return;
    // The driver in each seat of the heat; the race formats read all fifteen.
    static const char* const kSeats[] = {"\"1\"",  "\"2\"",  "\"3\"",  "\"4\"",  "\"5\"",
                                         "\"6\"",  "\"7\"",  "\"8\"",  "\"9\"",  "\"10\"",
                                         "\"11\"", "\"12\"", "\"13\"", "\"14\"", "\"15\""};
    // Seats 1 to 10 take captions 282 to 291 and seats 11 to 15 take 24751 to 24755: i = 9 gives
    // 282 + 9, i = 10 gives 24751 + 0. The field names are digits, so they carry double quotes to
    // be read as column names in SQL.
    for (int i = 0; i < 15; ++i)
        AddColumn({kSeats[i], i < 10 ? kSeatCaption + i : kSeat11Caption + i - 10, F::Number}, nullptr);
    AddColumn({"EDITED", 281, ReadOnlyText}, nullptr);
}

bool TemplateEditDlg::OnInitDialog() {
    RegisterDlg::OnInitDialog();
    // Comes after the base set-up, so it has the last word on the two buttons when the window
    // opens.
    DisableNewAndDelete();
    return true;
}

TrackTableEditDlg::TrackTableEditDlg(CGeneralKalveroDialog* mainWindow, CKalveroDB* db)
    : RegisterDlg(mainWindow, db, "TrackTableEditDlg", kTracksTitle, false) {
    // MINLAPTIME is a text column because TrackGrid rewrites the stored number as short seconds
    // text and checks the typed text itself. The RULE query includes a row whose ID is NULL, so a
    // track without a rule has the entry 'Karting' to show.
    MakeView<TrackGrid>(
        {{"TRACKLICENS", 248, ReadOnlyText | F::Number, true},
         {"TRACKNAME", 249, ReadOnlyText},
         {"LENGTH", 250, F::Number},
         {"MAXCARALLOWED", 251, F::Number},
         {"USED", 206, F::CheckBox | F::Exclusive},
         {"NOTICE", 413, F::Text},
         {"NOTICE2", 414, F::Text},
         {"NOTICE3", 415, F::Text},
         {"NOTICE4", 416, F::Text},
         {"NOTICE5", 575, F::Text},
         {"MINLAPTIME", 196, F::Text},
         {"ADRESS", 256, F::Text},
         {"ZIPCODE", 259, F::Text},
         {"CITY", 257, F::Text},
         {"RULE", 829, F::Lookup, false, "SELECT NULL,'Karting' UNION SELECT ID,NAME FROM DBA.RULE"}});
}

// Unlike CarDlg, this asks no record about activities; the user's rights alone decide.
bool TrackTableEditDlg::bCanDelete() const {
    return m_pTableGrid && m_pDB && m_pDB->bUserIsAdmin();
}

bool TrackTableEditDlg::OnInitDialog() {
    RegisterDlg::OnInitDialog();
    DisableNewAndDelete();
    return true;
}
