/*
 * Runs the wizard page that picks the cars and the number of participants per heat. Init sets the
 * fixed texts and the groups, OnShow brings the controls in line with the race data, and Changed
 * carries user actions back into it. The list's entries and marks share their indexes with
 * availableCars, so reloading the cars calls for Fill before TakeSelection. UpdateButtons then
 * decides whether Next is open.
 */
#include "quorlap/wizard/carspage.h"

#include "keldra/db/dbexception.h"
#include "keldra/db/errorreport.h"
#include "keldra/db/kalverorecord.h"
#include "keldra/db/sqltext.h"
#include "keldra/util/prompter.h"
#include "quorlap/wizard/newracedata.h"
#include "quorlap/wizard/wizardtext.h"

#include <algorithm>

namespace {
using K = ControlState;
constexpr int kNoTemplateText = 20327;

// Racing without cars has no field of its own: it is read from all four start orders being 2.
// Three of them at 2 do not tick the box.
bool AllNoCar(const NewRaceData& d) {
    return d.heatStartOrder == 2 && d.qualifyingStartOrder == 2 && d.finalsStartOrder == 2 &&
           d.trainingStartOrder == 2;
}

void SetAllOrders(NewRaceData& d, int order) {
    d.heatStartOrder = d.qualifyingStartOrder = d.finalsStartOrder = d.trainingStartOrder = order;
}
} // namespace

QStringList CarGroups(CKalveroDB* db) {
    QStringList groups;
    CKalveroRecord rs(db);
    rs.Open(QStringLiteral("SELECT DISTINCT(GROUPING) FROM DBA.CAR WHERE USED=1"));
    for (; !rs.IsEOF(); rs.MoveNext()) {
        QString group;
        rs.GetFieldValue(0, group);
        group = group.trimmed();
        // Cars without a group add no entry; they are reached through the combo's first entry,
        // which sets no group.
        if (!group.isEmpty())
            groups << group;
    }
    groups.sort(Qt::CaseInsensitive);
    return groups;
}

CarsPage::CarsPage(NewRaceData& data) : PageLogic(data) {
    Add(PerHeatLabel, K::Label);
    Add(PerHeat, K::Combo);
    Add(NoTemplate, K::Label).visible = false;
    Add(NoCars, K::Check);
    Add(Frame, K::Frame);
    Add(List, K::MultiList);
    Add(Clear, K::Button);
    Add(All, K::Button);
    Add(GroupLabel, K::Label);
    Add(Group, K::Combo);
    Columns({Frame});
}

void CarsPage::Init() {
    C(PerHeatLabel).text = WizText(122);
    C(NoCars).text = WizText(390);
    C(Frame).text = WizText(143);
    C(Clear).text = WizText(345);
    C(All).text = WizText(346);
    C(GroupLabel).text = WizText(442);
    const QStringList groups = CarGroups(m_Data.GetDB());
    // The extra entry at index 0 means no group, so real groups start at 1. Fill and Changed both
    // count on this.
    C(Group).entries = QStringList{WizText(443)} + groups;
    m_HasGroups = !groups.isEmpty();
    ShowAll({GroupLabel, Group}, m_HasGroups);
    // A group left from earlier could no longer be deselected once the combo is hidden.
    if (!m_HasGroups)
        m_Data.carGroup.clear();
}

void CarsPage::ReloadCars() {
    NewRaceData& d = m_Data;
    CKalveroRecord rs(d.GetDB());
    // Without a group both filters are empty and no driver's car needs adding.
    if (!m_HasGroups || d.carGroup.isEmpty()) {
        d.availableCars.clear();
        rs.GetAvailableCarArray(&d.availableCars, QString(), QString());
        return;
    }
    d.availableCars.clear();
    rs.GetAvailableCarArray(&d.availableCars, " AND GROUPING=" + SqlQuote(d.carGroup) + " ", d.carGroup);
    // Cars the drivers already have are added even from another group. Otherwise TakeSelection
    // would find no entry to mark and they would drop out of selectedCars.
    for (const ParticiPant& p : d.Rental()) {
        const Car& car = p.GetCar();
        if (car.AutoId <= 0)
            continue;
        // Keeps a car from appearing twice, be it already in the group or held by two drivers.
        if (std::none_of(d.availableCars.begin(), d.availableCars.end(),
                         [&](const Car& c) { return c.AutoId == car.AutoId; }))
            d.availableCars.push_back(car);
    }
    const QString group = d.carGroup;
    // The added cars stand at the end until this sort puts them in their place.
    std::stable_sort(d.availableCars.begin(), d.availableCars.end(),
                     [&](const Car& a, const Car& b) { return CKalveroRecord::CarBefore(a, b, group); });
}

void CarsPage::Fill() {
    NewRaceData& d = m_Data;
    ControlState& perHeat = C(PerHeat);
    perHeat.entries.clear();
    perHeat.enabled = true;
    const int drivers = d.RentalCount();
    const int cars = static_cast<int>(d.availableCars.size());
    const bool driverHasCar = std::any_of(d.Rental().begin(), d.Rental().end(),
                                          [](const ParticiPant& p) { return p.GetCar().AutoId > 0; });
    // Only heat sizes with a template for this number of drivers are offered, and none above the
    // number of cars. If the templates list 4, 6 and 8 and there are 7 cars, the choices are 4 and
    // 6.
    if (d.raceType == 1) {
        CKalveroRecord rs(d.GetDB());
        rs.Open(QStringLiteral("SELECT CAR FROM DBA.TEMPLATE WHERE TYPE='GP' AND TEMPLATE=%1 GROUP BY CAR "
                               "ORDER BY CAR")
                    .arg(drivers));
        for (; !rs.IsEOF(); rs.MoveNext()) {
            int n = 0;
            rs.GetFieldValue(0, n);
            if (n <= cars)
                perHeat.entries << QString::number(n);
        }
    } else if (d.raceType == 3 || (d.raceType == 8 && driverHasCar)) {
        // The number of drivers is the only choice here, so the combo is locked.
        perHeat.entries << QString::number(drivers);
        perHeat.enabled = false;
    } else {
        perHeat.entries = NumberRange(1, cars);
    }
    ControlState& notice = C(NoTemplate);
    // An empty choice for race type 1 shows the notice, and UpdateButtons closes Next for the same
    // reason.
    notice.visible = d.raceType == 1 && perHeat.entries.isEmpty();
    notice.text = notice.visible ? FormatChecked(WizText(kNoTemplateText),
                                                 {QString::number(drivers), QString::number(cars)})
                                 : QString();
    const int group = static_cast<int>(C(Group).entries.indexOf(d.carGroup));
    // A group that is not in the list gives -1 and falls back to entry 0.
    C(Group).selected = d.carGroup.isEmpty() || group < 1 ? 0 : group;
    perHeat.selected = SelectNumber(perHeat.entries, d.participantsPerHeat, 0);
    ControlState& list = C(List);
    list.entries.clear();
    list.marks.clear();
    for (const Car& car : d.availableCars) {
        QString line = WizText(344) + " " + QString::number(car.number) + " " + WizText(205) + " " +
                       QString::fromStdString(car.name);
        if (!car.grouping.isEmpty())
            line += "\t" + car.grouping;
        list.entries << line;
        // Marks are matched by AutoId because a reload can shift the cars' positions.
        list.marks.push_back(std::any_of(d.selectedCars.begin(), d.selectedCars.end(),
                                         [&](const Car& c) { return c.AutoId == car.AutoId; }));
    }
    C(NoCars).checked = AllNoCar(d);
}

void CarsPage::Visibility() {
    const bool noCars = C(NoCars).checked;
    ShowAll({List, Clear, All, Frame}, !noCars);
    ShowAll({GroupLabel, Group}, !noCars && m_HasGroups);
}

void CarsPage::TakeSelection() {
    NewRaceData& d = m_Data;
    ControlState& list = C(List);
    // Gives every available car a mark before the loops below index them; added ones start
    // unmarked.
    list.marks.resize(d.availableCars.size(), false);
    // A car held by a driver is marked again each time, so neither a click nor Clear can take it
    // out.
    for (const ParticiPant& p : d.Rental())
        for (size_t i = 0; i < d.availableCars.size(); ++i)
            if (p.GetCar().AutoId > 0 && d.availableCars[i].AutoId == p.GetCar().AutoId)
                list.marks[i] = true;
    // Rebuilt from the marks in list order, so selected cars that are no longer available drop
    // out.
    d.selectedCars.clear();
    for (size_t i = 0; i < d.availableCars.size(); ++i)
        if (list.marks[i])
            d.selectedCars.push_back(d.availableCars[i]);
    UpdateButtons();
}

void CarsPage::UpdateButtons() {
    NewRaceData& d = m_Data;
    // Without a heat size to choose, the page cannot be left forwards, not even without cars.
    if (C(PerHeat).entries.isEmpty())
        return SetButtons(WizButton::Back);
    // The heat order alone decides here and is copied to the other three. Next then opens whatever
    // cars are selected.
    if (d.heatStartOrder == 2) {
        SetAllOrders(d, 2);
        return SetButtons(WizButton::Back | WizButton::Next);
    }
    // With 6 participants per heat, 5 selected cars leave only Back and a sixth opens Next.
    const bool enough = static_cast<int>(d.selectedCars.size()) >= d.participantsPerHeat;
    SetButtons(enough ? WizButton::Back | WizButton::Next : WizButton::Back);
}

void CarsPage::OnShow() {
    try {
        // With a group set, the drivers' cars may have changed since the last visit and must be
        // merged in again.
        if (m_HasGroups && !m_Data.carGroup.isEmpty())
            ReloadCars();
        // The order matters: Fill sets the tick that Visibility reads and the marks that
        // TakeSelection reads.
        Fill();
        Visibility();
        TakeSelection();
    } catch (const CDBException& e) {
        ReportError(std::current_exception(), MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
    }
}

void CarsPage::Changed(int id) {
    NewRaceData& d = m_Data;
    try {
        switch (id) {
        case NoCars:
            // Removing the tick sets all four orders to 0; earlier choices do not come back.
            SetAllOrders(d, C(NoCars).checked ? 2 : 0);
            Visibility();
            UpdateButtons();
            break;
        case List:
            TakeSelection();
            break;
        case Clear:
        case All:
            // All sets each mark and Clear removes it, after which TakeSelection restores the
            // drivers' cars.
            std::fill(C(List).marks.begin(), C(List).marks.end(), id == All);
            TakeSelection();
            break;
        case Group: {
            const ControlState& g = C(Group);
            d.carGroup = g.selected > 0 && g.selected < g.entries.size() ? g.entries[g.selected] : QString();
            // Fill marks the new list from the old selection and TakeSelection then stores it, so
            // cars outside the new group are deselected unless a driver holds them.
            ReloadCars();
            Fill();
            TakeSelection();
            break;
        }
        case PerHeat:
            // An empty combo may have no selection, and a negative index must not reach the
            // entries.
            if (C(PerHeat).selected >= 0)
                d.participantsPerHeat = C(PerHeat).entries[C(PerHeat).selected].toInt();
            UpdateButtons();
            break;
        default:
            break;
        }
    } catch (const CDBException& e) {
        ReportError(std::current_exception(), MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
    }
}
