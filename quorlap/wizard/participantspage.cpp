/*
 * Runs the wizard page where a race's drivers are typed in, removed, or imported from a day's
 * activities, either in the database or at an online service. Init fills the controls, and Changed
 * then sends each user action to the method that handles it. The drivers live in m_Data.Rental(),
 * and FillDrivers has to follow each change to them, because DeleteSelected uses the selected row
 * as an index into that vector. m_FreeCars and m_Entries are tied to their combos in the same way,
 * the cars shifted by one for the blank first entry.
 */
#include "quorlap/wizard/participantspage.h"

#include "keldra/db/currentracerecord.h"
#include "keldra/db/dbexception.h"
#include "keldra/db/errorreport.h"
#include "keldra/db/kalverodb.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/sqltext.h"
#include "keldra/db/transaction.h"
#include "keldra/publish/kimoregapi.h"
#include "keldra/publish/registrationreplies.h"
#include "keldra/util/format.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/prompter.h"
#include "quorlap/wizard/carspage.h"
#include "quorlap/wizard/newracedata.h"
#include "quorlap/wizard/wizardtext.h"

#include <QDateTime>
#include <algorithm>

namespace {
using K = ControlState;

QString PersonName(const ParticiPant& p) {
    return QString::fromStdString(p.GetPerson().name);
}

} // namespace

ParticipantsPage::ParticipantsPage(NewRaceData& data) : PageLogic(data) {
    Add(NameLabel, K::Label);
    Add(Name, K::Edit);
    Add(New, K::Button);
    Add(Delete, K::Button);
    Add(Change, K::Button);
    Add(Drivers, K::List);
    Add(FreeCarsLabel, K::Label);
    Add(FreeCars, K::Combo);
    Add(GroupLabel, K::Label);
    Add(Group, K::Combo);
    Add(ImportFrame, K::Frame);
    Add(Day, K::Date);
    Add(Internal, K::Radio);
    Add(Online, K::Radio);
    Add(Update, K::Button);
    Add(Activities, K::Combo);
    Add(GetDrivers, K::Button);
    Add(Debug, K::Button);
    Columns({ImportFrame});
}

ParticipantsPage::~ParticipantsPage() = default;

// regApi, when set, supplies the client instead. The caller owns the result, and each online call
// asks for one of its own.
std::unique_ptr<Kimo::RegAPI> ParticipantsPage::MakeRegApi() const {
    return regApi ? regApi() : std::make_unique<Kimo::RegAPI>();
}

// The source buttons and the day have to be set before LoadActivities, which reads both to decide
// where and for which date to look.
void ParticipantsPage::Init() {
    NewRaceData& d = m_Data;
    CKalveroDB* db = d.GetDB();
    Show(Debug, false);
    Show(Change, false);
    C(NameLabel).text = WizText(154);
    C(New).text = WizText(113);
    C(Delete).text = WizText(112);
    C(Change).text = WizText(114);
    C(FreeCarsLabel).text = WizText(130);
    C(GroupLabel).text = WizText(442);
    C(ImportFrame).text = WizText(379);
    C(Internal).text = WizText(823);
    C(Online).text = WizText(822);
    C(Update).text = WizText(821);
    C(GetDrivers).text = WizText(380);
    ShowAll({New, Delete, Change}, true);
    C(New).enabled = C(Delete).enabled = C(Change).enabled = false;
    // ShowAll has just turned Change on along with the others, so it has to be hidden after that
    // call.
    Show(Change, false);
    // The source chosen last is kept in this general setting; Changed writes it when the user
    // switches.
    const bool internal = GetIntValueFromGeneralSettings(66, db) != 0;
    C(Internal).checked = internal;
    C(Online).checked = !internal;
    m_FreeCars.clear();
    // Only this race type hands out cars here. Cars that a driver already holds are left out by
    // AutoId, so setting up the page again with drivers in place does not offer them twice.
    if (d.raceType == 8) {
        CKalveroRecord rs(db);
        std::vector<Car> cars;
        rs.GetAvailableCarArray(&cars, QString(), d.carGroup);
        for (const Car& car : cars)
            if (std::none_of(d.Rental().begin(), d.Rental().end(),
                             [&](const ParticiPant& p) { return p.GetCar().AutoId == car.AutoId; }))
                m_FreeCars.push_back(car);
    }
    FillFreeCars();
    const QStringList groups = CarGroups(db);
    C(Group).entries = QStringList{WizText(443)} + groups;
    // Entry 0 comes before the groups, hence the shift: the second group has index 1 and becomes
    // selection 2. A group not in the list gives -1 and selects entry 0.
    const int at = static_cast<int>(groups.indexOf(d.carGroup));
    C(Group).selected = at >= 0 ? at + 1 : 0;
    // Without groups there is nothing to choose, so a group left in the data is cleared along with
    // hiding the controls.
    if (groups.isEmpty()) {
        ShowAll({Group, GroupLabel}, false);
        d.carGroup.clear();
    }
    C(Day).value = CCurrentRaceRecord::GetServerTime();
    if (C(Day).value.GetSeconds() == 0)
        C(Day).value = MiCDateTime();
    C(Name).enabled = true;
    LoadActivities();
    FillDrivers();
    if (onFocus)
        onFocus(Name);
}

// Init prepares the car and group controls for every race type; here they are hidden for the types
// that do not use them.
void ParticipantsPage::Activate() {
    if (m_Data.raceType != 8)
        ShowAll({FreeCars, FreeCarsLabel, Group, GroupLabel}, false);
    UpdateButtons();
}

// Decides from race type and driver count whether the user may go on, so it has to run after each
// change to the list; FillDrivers sees to that.
void ParticipantsPage::UpdateButtons() {
    const int n = m_Data.RentalCount();
    SetButtons(WizButton::Back);
    int more = 0;
    switch (m_Data.raceType) {
    case 1:
        // Both limits are included: 4 and 60 drivers may go on, 3 or 61 leave only Back.
        more = n >= 4 && n <= 60 ? WizButton::Next : 0;
        break;
    case 6:
    case 7:
        more = n > 1 ? WizButton::Next : 0;
        break;
    case 2:
        more = n > 0 ? WizButton::Next | WizButton::Finish : 0;
        break;
    case 5:
        // This type can finish even with no drivers.
        more = WizButton::Finish;
        break;
    default:
        more = n > 0 ? WizButton::Next : 0;
        break;
    }
    SetButtons(WizButton::Back | more);
}

// Rebuilds the list control from the drivers, one row each in the same order, numbered from 1.
void ParticipantsPage::FillDrivers() {
    const NewRaceData& d = m_Data;
    const bool carsShown = !(d.raceType == 1 || d.raceType == 3 || d.raceType == 6 || d.raceType == 7);
    ControlState& list = C(Drivers);
    list.entries.clear();
    int number = 0;
    for (const ParticiPant& p : m_Data.Rental()) {
        QString line = QString::number(++number) + "\t" + PersonName(p);
        const Car& car = p.GetCar();
        // A driver whose car has neither a number above 0 nor a name gets just the number and name
        // columns.
        if (carsShown && (car.number > 0 || !car.name.empty()))
            line += "\t" + QString::number(car.number) + "\t" + QString::fromStdString(car.name);
        list.entries << line;
    }
    // Selects the last row; an empty list gives -1, no selection.
    list.selected = static_cast<int>(list.entries.size()) - 1;
    C(Delete).enabled = !list.entries.isEmpty();
    UpdateButtons();
}

// Entry 0 is blank and means no car, so entry i stands for m_FreeCars[i - 1]. Call this after each
// change to m_FreeCars, or the combo points at the wrong cars; it also resets the choice to blank.
void ParticipantsPage::FillFreeCars() {
    ControlState& combo = C(FreeCars);
    combo.entries = QStringList{QString()};
    for (const Car& car : m_FreeCars) {
        QString text = WizText(304) + " " + QString::number(car.number);
        const QString name = QString::fromStdString(car.name);
        // Leaves out a name that only repeats the number: car 7 named "7" shows no name, car 7
        // named "Red" does, since toInt gives 0 for a text that is no number.
        if (name.toInt() != car.number)
            text += " " + WizText(205) + " " + name;
        if (!car.grouping.isEmpty())
            text += " " + car.grouping;
        combo.entries << text;
    }
    combo.selected = 0;
}

// Compares person ids rather than names, so two different people with the same name can both be
// imported. The cast is there to call Rental() from a const method; the list is only read.
bool ParticipantsPage::Holds(int personId) const {
    const auto& drivers = const_cast<NewRaceData&>(m_Data).Rental();
    return std::any_of(drivers.begin(), drivers.end(),
                       [&](const ParticiPant& p) { return p.GetPerson().AutoId == personId; });
}

bool ParticipantsPage::Enter() {
    // Adds a typed name just as New does. The result is true even when nothing was added, as for a
    // blank name or a duplicate.
    AddTyped();
    return true;
}

void ParticipantsPage::AddTyped() {
    NewRaceData& d = m_Data;
    QString name = C(Name).text;
    if (name.trimmed().isEmpty())
        return;
    // Comes before the duplicate check, so that the name is compared in the form in which it will
    // be stored.
    FixName(name);
    auto& drivers = d.Rental();
    // The match is exact, including upper and lower case. On a duplicate the typed text stays in
    // the field, where the user can change it.
    if (std::any_of(drivers.begin(), drivers.end(),
                    [&](const ParticiPant& p) { return PersonName(p) == name; })) {
        CurrentPrompter().Ask(WizText(178), QString(), MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
        return;
    }
    const int chosen = C(FreeCars).selected;
    // A choice of 0 or -1 fails this test, and the driver is added at the end without a car.
    if (d.raceType == 8 && chosen >= 1 && chosen <= static_cast<int>(m_FreeCars.size())) {
        const Car car = m_FreeCars[static_cast<size_t>(chosen - 1)];
        // Keeps drivers with cars sorted by number and ahead of those without. With cars 3 and 7
        // and then a driver without one, car 5 goes before 7 and car 9 before the driver without a
        // car.
        auto at = std::find_if(drivers.begin(), drivers.end(), [&](const ParticiPant& p) {
            return p.GetCar().AutoId <= 0 || p.GetCar().number > car.number;
        });
        drivers.insert(at, ParticiPant(nullptr, name, car, 0));
        m_FreeCars.erase(m_FreeCars.begin() + (chosen - 1));
        FillFreeCars();
        // With the last car given away no more names can be typed; DeleteSelected opens the field
        // again.
        if (m_FreeCars.empty())
            C(Name).enabled = false;
    } else {
        drivers.emplace_back(nullptr, name, Car(), 0);
    }
    FillDrivers();
    // Clearing the text from code does not pass through Changed, so New has to be switched off
    // here too.
    C(Name).text.clear();
    C(New).enabled = false;
    C(Change).enabled = false;
    if (onFocus)
        onFocus(Name);
}

void ParticipantsPage::DeleteSelected() {
    NewRaceData& d = m_Data;
    auto& drivers = d.Rental();
    const int at = C(Drivers).selected;
    if (at < 0 || at >= static_cast<int>(drivers.size()))
        return;
    // A reference into the vector: the car and the name have to be taken from it before the erase
    // below.
    const ParticiPant& p = drivers[static_cast<size_t>(at)];
    if (d.raceType == 8 && p.GetCar().AutoId > 0) {
        // The car becomes free again. It lands at the end, so the list is sorted for the current
        // group before the combo is rebuilt.
        m_FreeCars.push_back(p.GetCar());
        const QString group = d.carGroup;
        std::stable_sort(m_FreeCars.begin(), m_FreeCars.end(),
                         [&](const Car& a, const Car& b) { return CKalveroRecord::CarBefore(a, b, group); });
        FillFreeCars();
    }
    // Puts the removed name back in the field, from where AddTyped can add it again.
    C(Name).text = PersonName(p);
    drivers.erase(drivers.begin() + at);
    FillDrivers();
    C(Name).enabled = true;
    C(Change).enabled = false;
}

// Shows only the last message; the fixed text covers a failure that left none.
void ParticipantsPage::ShowServiceFailure(const std::vector<std::string>& messages) {
    const QString text =
        messages.empty() ? QStringLiteral("Connection failed") : QString::fromStdString(messages.back());
    CurrentPrompter().Ask(text, QString(), MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
}

namespace {
// Empties the queue from the front, so the lines keep their order and back() is the message queued
// last.
std::vector<std::string> Drain(Kimo::Messages& messages) {
    std::vector<std::string> lines;
    for (; !messages.empty(); messages.pop())
        lines.push_back(messages.front());
    return lines;
}

// Tells the page's busy hook true now and false when it goes out of scope.
class Busy {
public:
    // Keeps a reference to the hook, which must outlive this object. An unset hook is skipped at
    // both ends.
    explicit Busy(const std::function<void(bool)>& hook) : m_Hook(hook) {
        if (m_Hook)
            m_Hook(true);
    }
    ~Busy() {
        if (m_Hook)
            m_Hook(false);
    }
    // A copy would send a second false on its own destruction, so copying is ruled out.
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    const std::function<void(bool)>& m_Hook;
};
} // namespace

bool ParticipantsPage::LoadOnline(const QString& day, std::vector<ImportEntry>& entries) {
    std::vector<std::string> replies;
    Kimo::Messages messages;
    bool ok = false;
    {
        // The inner block ends the busy state before a failure is shown, so the message box does
        // not open while the page still counts as busy. The destructor also ends it when the call
        // throws.
        Busy busy(onBusy);
        auto api = MakeRegApi();
        ok = api->GetActivity(day.toStdString(), replies, messages);
    }
    // A session that never answered counts as a failed call.
    if (!ok || replies.empty()) {
        ShowServiceFailure(Drain(messages));
        return false;
    }
    // Each reply can hold several activities; all are gathered into one list, for the caller to
    // sort.
    for (const std::string& reply : replies)
        for (const ServiceActivity& activity : ReadServiceActivities(reply)) {
            ImportEntry e;
            e.kind = ImportEntry::Web;
            e.id = activity.id;
            e.name = activity.name;
            e.time.SetAsDateTime(activity.updated, MiCDateTime::DateAndTime);
            entries.push_back(e);
        }
    return true;
}

void ParticipantsPage::LoadActivities() {
    const QString day = QDateTime::fromSecsSinceEpoch(C(Day).value.GetSeconds()).toString("yyyy-MM-dd");
    // Gathered in a local list, so a failed online call returns with m_Entries and the combo still
    // as they were, and still matching.
    std::vector<ImportEntry> entries;
    if (C(Internal).checked) {
        CKalveroRecord rs(m_Data.GetDB());
        // The join leaves out activities without participants, and the grouping brings the row per
        // participant back to one row per activity. Activities with a parent or with flag bit 32
        // set are left out.
        rs.Open(
            "SELECT ACTIVITY.AUTOID,MAX(ACTIVITY.NAME),ACTIVITY.DATE FROM DBA.ACTIVITY JOIN DBA.PARTICIPANT "
            "ON PARTICIPANT.ACTIVITY=ACTIVITY.AUTOID WHERE to_char(ACTIVITY.DATE,'YYYY-MM-DD')=" +
            SqlQuote(day) +
            " AND ACTIVITY.PARENT IS NULL AND ACTIVITY.FLAGS & 32 <> 32 GROUP BY ACTIVITY.AUTOID,"
            "ACTIVITY.DATE ORDER BY ACTIVITY.AUTOID");
        for (; !rs.IsEOF(); rs.MoveNext()) {
            ImportEntry e;
            rs.GetFieldValue(0, e.id);
            rs.GetFieldValue(1, e.name);
            rs.GetFieldValue(2, e.time);
            entries.push_back(e);
        }
        rs.Close();
        rs.Open("SELECT ID,NAME,EDITED FROM DBA.GRP WHERE to_char(DATE,'YYYY-MM-DD')=" + SqlQuote(day) +
                " ORDER BY ID");
        for (; !rs.IsEOF(); rs.MoveNext()) {
            ImportEntry e;
            // Group ids come from another table than activity ids, so the same number can occur in
            // both; the kind tells Import which query to run.
            e.kind = ImportEntry::Group;
            rs.GetFieldValue(0, e.id);
            rs.GetFieldValue(1, e.name);
            rs.GetFieldValue(2, e.time);
            entries.push_back(e);
        }
    } else if (!LoadOnline(day, entries)) {
        return;
    }
    // Sorted by time over both sources. Equal times keep the order in which they were read,
    // activities before groups.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ImportEntry& a, const ImportEntry& b) { return a.time < b.time; });
    m_Entries = std::move(entries);
    // Indexed by the entry's kind, so the texts must stay in the order of the ImportEntry kinds.
    static const char* const kinds[] = {" (Lokal) ", " (Extern) ", " (Web) "};
    ControlState& combo = C(Activities);
    combo.entries.clear();
    for (const ImportEntry& e : m_Entries)
        combo.entries << QDateTime::fromSecsSinceEpoch(e.time.GetSeconds()).toString("HH:mm:ss") +
                             QString::fromLatin1(kinds[e.kind]) + e.name;
    // Points at the first entry, or at -1 when there are none, which Import takes as nothing to
    // do.
    combo.selected = combo.entries.isEmpty() ? -1 : 0;
}

void ParticipantsPage::Import() {
    const int at = C(Activities).selected;
    if (at < 0 || at >= static_cast<int>(m_Entries.size()))
        return;
    const ImportEntry entry = m_Entries[static_cast<size_t>(at)];
    if (entry.kind == ImportEntry::Web) {
        ImportOnline(entry.id);
    } else {
        CKalveroRecord rs(m_Data.GetDB());
        // Both queries return id and name in the same columns, so one loop reads either result.
        rs.Open(
            entry.kind == ImportEntry::Local
                ? QStringLiteral("SELECT PERSON.AUTOID,PERSON.NAME FROM DBA.PERSON JOIN DBA.PARTICIPANT ON "
                                 "PARTICIPANT.PERSON=PERSON.AUTOID WHERE PARTICIPANT.ACTIVITY=%1 "
                                 "ORDER BY PERSON.NAME,PERSON.AUTOID")
                      .arg(entry.id)
                : QStringLiteral("SELECT PERSON.AUTOID,PERSON.NAME FROM DBA.GRP_PERSON JOIN DBA.PERSON ON "
                                 "PERSON.AUTOID=GRP_PERSON.PERSON WHERE GRP_PERSON.GRP=%1 "
                                 "ORDER BY PERSON.NAME,PERSON.AUTOID")
                      .arg(entry.id));
        for (; !rs.IsEOF(); rs.MoveNext()) {
            int id = 0;
            QString name;
            rs.GetFieldValue(0, id);
            rs.GetFieldValue(1, name);
            // Skips people already in the race, so importing the same entry twice adds nobody a
            // second time.
            if (!Holds(id))
                m_Data.Rental().emplace_back(nullptr, name, Car(), id);
        }
    }
    if (m_Data.raceType == 8) {
        FillFreeCars();
        if (m_FreeCars.empty())
            C(Name).enabled = false;
    }
    // Also runs after an online import, which adds to the drivers without refreshing the list
    // itself.
    FillDrivers();
}

// Works in two steps: first each person is stored in the database within one transaction, then
// they join the race. The driver list is touched only after the transaction succeeded, so a
// failure halfway adds nobody.
void ParticipantsPage::ImportOnline(int activityId) {
    std::vector<std::string> replies;
    Kimo::Messages messages;
    bool ok = false;
    {
        Busy busy(onBusy);
        auto api = MakeRegApi();
        ok = api->GetParticiPant(activityId, replies, messages);
    }
    if (!ok || replies.empty())
        return ShowServiceFailure(Drain(messages));
    std::vector<ServicePerson> persons;
    for (const std::string& reply : replies)
        for (ServicePerson& p : ReadServicePersons(reply))
            persons.push_back(std::move(p));
    CKalveroDB* db = m_Data.GetDB();
    std::vector<std::pair<int, ServicePerson>> found;
    try {
        RunInTransaction(db, [&] {
            for (const ServicePerson& p : persons) {
                int id = 0;
                // Email is the only key for finding a known person. Without one id stays 0, and a
                // new row is inserted.
                if (!p.email.isEmpty()) {
                    CKalveroRecord rs(db);
                    // When several rows share the address, the lowest AUTOID is taken.
                    rs.Open("SELECT AUTOID FROM DBA.PERSON WHERE EMAIL=" + SqlQuote(p.email) +
                            " ORDER BY AUTOID LIMIT 1");
                    if (!rs.IsEOF())
                        rs.GetFieldValue(0, id);
                }
                if (id > 0) {
                    // A known person is overwritten with what the service sent, including the
                    // name.
                    db->ExecuteSQL("UPDATE DBA.PERSON SET NAME=" + SqlQuote(p.alias) +
                                   ",LASTNAME=" + SqlQuote(p.lastName) + ",EMAIL=" + SqlQuote(p.email) +
                                   ",TFN=" + SqlQuote(p.mobile) + ",SENDME_EMAIL=" +
                                   QString::number(p.sendEmail) + " WHERE AUTOID=" + QString::number(id));
                } else {
                    CKalveroRecord rs(db);
                    // RETURNING hands back the new row's id, which the race entry needs.
                    rs.Open("INSERT INTO DBA.PERSON (NAME,LASTNAME,EMAIL,TFN,SENDME_EMAIL) VALUES (" +
                            SqlQuote(p.alias) + "," + SqlQuote(p.lastName) + "," + SqlQuote(p.email) + "," +
                            SqlQuote(p.mobile) + "," + QString::number(p.sendEmail) + ") RETURNING AUTOID");
                    if (!rs.IsEOF())
                        rs.GetFieldValue(0, id);
                    // Throwing here leaves the transaction callback, so one person without an id
                    // stops the whole import.
                    if (id <= 0)
                        throw CDBException(QStringLiteral("HY000 -1 person"),
                                           QStringLiteral("Couldn't create person"));
                }
                found.emplace_back(id, p);
            }
        });
    } catch (const CDBException& e) {
        ReportError(std::current_exception(), MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
        return;
    }
    // Holds is asked again for each person while the list grows, so someone who appears twice in
    // the replies is added once.
    for (const auto& [id, p] : found)
        if (!Holds(id)) {
            m_Data.Rental().emplace_back(nullptr, p.alias, Car(), id);
            // The constructor takes just the one name, so the last name is set on the new entry
            // afterwards.
            m_Data.Rental().back().GetPerson().lastName = p.lastName.toStdString();
        }
}

// Expects the control's new value to be in its ControlState already, as PageWidget writes it
// before reporting. The free car and activity combos need no case: their selection is read when a
// driver is added or imported.
void ParticipantsPage::Changed(int id) {
    NewRaceData& d = m_Data;
    switch (id) {
    case Name:
        C(New).enabled = !C(Name).text.isEmpty();
        break;
    case Drivers:
        C(Delete).enabled = C(Change).enabled = true;
        break;
    case New:
        AddTyped();
        break;
    case Delete:
        DeleteSelected();
        break;
    case Change:
        C(Delete).enabled = C(Change).enabled = false;
        break;
    case Internal:
    case Online: {
        const bool internal = id == Internal;
        // Keeps the two buttons exclusive by hand, since the widgets do not do it.
        C(Internal).checked = internal;
        C(Online).checked = !internal;
        SetValueGeneralSettings(66, internal ? 1 : 0, d.GetDB());
        // The listed entries belong to the source just left, so they are dropped together with the
        // combo. The new source is read on the next Update or change of day.
        m_Entries.clear();
        C(Activities).entries.clear();
        C(Activities).selected = -1;
        break;
    }
    case Update:
    case Day:
        LoadActivities();
        break;
    case GetDrivers:
        Import();
        break;
    case Group: {
        const ControlState& g = C(Group);
        // Entry 0, or a selection out of range, means no group and gives an empty name.
        d.carGroup = g.selected > 0 && g.selected < g.entries.size() ? g.entries[g.selected] : QString();
        const QString group = d.carGroup;
        auto before = [&](const Car& a, const Car& b) { return CKalveroRecord::CarBefore(a, b, group); };
        // Reorders the cars for the new group without fetching them again, so the same cars stay
        // on offer. The combo is rebuilt because its entries go by position.
        std::stable_sort(d.availableCars.begin(), d.availableCars.end(), before);
        std::stable_sort(m_FreeCars.begin(), m_FreeCars.end(), before);
        FillFreeCars();
        break;
    }
    default:
        break;
    }
}
