/*
 * Drives the car page as a user would, by changing the state of a control and reporting it, and
 * checks the listed and selected cars, the heat sizes on offer and the buttons. Cars must be in
 * the database before NewData, which builds the description that lists them. The page is then made
 * over that description and shares it with the test, so results are read from both. A later
 * NewData would leave an earlier page with a reference to a destroyed object.
 */
#include "quorlap/wizard/carspage.h"
#include "quorlap/wizard/newracedata.h"
#include "tests/quorlap/wizard_harness.h"

namespace {
class CarsTest : public WizardTest {
protected:
    // The name repeats the number and the transponder is 5000 above it, so car 3 is "Kart 3" with
    // 5003. An empty group is stored as NULL, not as an empty text.
    int AddCar(int number, const QString& group = QString(), int used = 1) {
        return m_Db
            .Value(QStringLiteral("INSERT INTO car (name,number,transponder,used,grouping) VALUES "
                                  "('Kart %1',%1,%2,%3,%4) RETURNING autoid")
                       .arg(number)
                       .arg(5000 + number)
                       .arg(used)
                       .arg(group.isEmpty() ? "NULL" : Quote(group)))
            .toInt();
    }
    // A driver holding the car of that number.
    void DriverWithCar(int number) {
        // The car is looked up among the available ones; a number that is not there adds no driver
        // and gives no error.
        for (const Car& car : data->availableCars)
            if (car.number == number)
                data->Rental().emplace_back(nullptr, QStringLiteral("Holder %1").arg(number), car, 0);
    }
    std::vector<int> Selected() const {
        std::vector<int> numbers;
        for (const Car& car : data->selectedCars)
            numbers.push_back(car.number);
        return numbers;
    }
    QStringList Lines(const CarsPage& page) const { return page.C(CarsPage::List).entries; }
};
} // namespace

// Car 9 is out of use, so its group does not bring the group controls back and the car is not
// listed.
TEST_F(CarsTest, WithoutGroupsTheGroupControlsHideAndTheGroupIsCleared) {
    for (int n = 1; n <= 3; ++n)
        AddCar(n);
    AddCar(9, "Old", 0);
    NewData();
    // A group left over from before, which no car here belongs to; showing the page clears it.
    data->carGroup = "Junior";
    data->raceType = 7;
    CarsPage page(*data);
    FirstShow(page);
    EXPECT_FALSE(page.C(CarsPage::Group).visible);
    EXPECT_FALSE(page.C(CarsPage::GroupLabel).visible);
    EXPECT_EQ(data->carGroup, "");
    EXPECT_EQ(Lines(page),
              (QStringList{T(344) + " 1 " + T(205) + " Kart 1", T(344) + " 2 " + T(205) + " Kart 2",
                           T(344) + " 3 " + T(205) + " Kart 3"}));
}

TEST_F(CarsTest, NextNeedsACarForEverySeatOfAHeat) {
    for (int n = 1; n <= 6; ++n)
        AddCar(n);
    NewData();
    data->raceType = 7;
    data->participantsPerHeat = 6;
    // Five cars for heats of six, one too few for Next.
    data->selectedCars.assign(data->availableCars.begin(), data->availableCars.begin() + 5);
    CarsPage page(*data);
    FirstShow(page);
    EXPECT_EQ(page.C(CarsPage::PerHeat).entries, NumberRange(1, 6));
    EXPECT_EQ(page.Buttons(), WizButton::Back);
    // Marks count from 0, so this marks the sixth car. The page learns of it through Changed.
    page.C(CarsPage::List).marks[5] = true;
    page.Changed(CarsPage::List);
    EXPECT_EQ(Selected(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(page.Buttons(), WizButton::Back | WizButton::Next);
    Choose(page, CarsPage::PerHeat, "3");
    EXPECT_EQ(data->participantsPerHeat, 3);

    // Clearing keeps the cars that drivers hold; selecting all takes every car.
    DriverWithCar(4);
    // One car remains against heats of three, so Next goes away again.
    page.Changed(CarsPage::Clear);
    EXPECT_EQ(Selected(), std::vector<int>{4});
    EXPECT_EQ(page.Buttons(), WizButton::Back);
    page.Changed(CarsPage::All);
    EXPECT_EQ(Selected().size(), 6u);

    // No cars before the start: every stage, the list hidden, Next whatever the cars.
    page.Changed(CarsPage::Clear);
    // The page still has just car 4 for heats of three, yet Next is offered. The start orders of
    // the four stages are checked by their sum.
    Click(page, CarsPage::NoCars);
    EXPECT_EQ(data->heatStartOrder + data->qualifyingStartOrder + data->finalsStartOrder +
                  data->trainingStartOrder,
              8);
    EXPECT_FALSE(page.C(CarsPage::List).visible);
    EXPECT_EQ(page.Buttons(), WizButton::Back | WizButton::Next);
}

TEST_F(CarsTest, HeatSizesComeFromTheRaceType) {
    for (int n = 1; n <= 5; ++n)
        AddCar(n);
    // The sizes for six drivers come from the car column of the rows of template 6. Size 4 stands
    // in two rows and is offered once; size 6 is left out, as there are five cars.
    m_Db.Exec("DELETE FROM template; INSERT INTO template (template,heat,driver,car,type) VALUES "
              "(6,1,1,4,'GP'),(6,1,2,5,'GP'),(6,2,1,6,'GP'),(6,1,3,4,'Lottad')");
    NewData();
    struct Case {
        int type;
        int drivers;
        bool driverCar;
        QStringList entries;
        bool enabled;
        int perHeat;
        int buttons;
    };
    // The stored size is 2 in every case. With six drivers it is not among 4 and 5 and becomes 4;
    // with seven there is no template and it stays. Type 3 fixes the size to its four drivers.
    // Type 8 fixes it to the two drivers when one holds a car, and otherwise leaves 1 to 5 open.
    const Case cases[] = {
        {1, 6, false, {"4", "5"}, true, 4, WizButton::Back | WizButton::Next},
        {1, 7, false, {}, true, 2, WizButton::Back},
        {3, 4, false, {"4"}, false, 4, WizButton::Back},
        {8, 2, true, {"2"}, false, 2, WizButton::Back},
        {8, 2, false, NumberRange(1, 5), true, 2, WizButton::Back},
    };
    for (const Case& c : cases) {
        // The cases share one description, so drivers, size and selection are set anew for each.
        data->Rental().clear();
        data->raceType = c.type;
        data->participantsPerHeat = 2;
        if (c.driverCar)
            DriverWithCar(1);
        // A driver holding a car counts too, so that case gets one more driver and not two.
        while (data->RentalCount() < c.drivers)
            AddDrivers(1);
        data->selectedCars.clear();
        CarsPage page(*data);
        FirstShow(page);
        // Selecting all five cars covers heats of four, which gives the first case its Next. The
        // others are left short of cars.
        if (c.type == 1 && !c.entries.isEmpty())
            page.Changed(CarsPage::All);
        EXPECT_EQ(page.C(CarsPage::PerHeat).entries, c.entries) << c.type << " " << c.drivers;
        EXPECT_EQ(page.C(CarsPage::PerHeat).enabled, c.enabled) << c.type;
        EXPECT_EQ(data->participantsPerHeat, c.perHeat) << c.type;
        EXPECT_EQ(page.Buttons(), c.buttons) << c.type << " " << c.drivers;
        // Nothing to choose says why.
        const bool noTemplate = c.type == 1 && c.entries.isEmpty();
        EXPECT_EQ(page.C(CarsPage::NoTemplate).visible, noTemplate) << c.type << " " << c.drivers;
        if (noTemplate)
            EXPECT_EQ(page.C(CarsPage::NoTemplate).text,
                      FormatChecked(T(20327), {QString::number(c.drivers), QStringLiteral("5")}));
    }
}

// The cars go in out of order, and 7 must come before 12, which a comparison as text would turn
// round. Car 1 belongs to another group but is held by a driver, so it follows the group's cars
// and stays selected; car 3 is left out.
TEST_F(CarsTest, AGroupListsItsCarsAndTheDriversOthersFirstByGroup) {
    AddCar(12, "Junior");
    AddCar(3, "Senior");
    AddCar(7, "Junior");
    AddCar(1, "Senior");
    NewData();
    DriverWithCar(1);
    data->raceType = 7;
    CarsPage page(*data);
    FirstShow(page);
    ASSERT_TRUE(page.C(CarsPage::Group).visible);
    EXPECT_EQ(page.C(CarsPage::Group).entries, (QStringList{T(443), "Junior", "Senior"}));
    Choose(page, CarsPage::Group, "Junior");
    EXPECT_EQ(data->carGroup, "Junior");
    EXPECT_EQ(Lines(page), (QStringList{T(344) + " 7 " + T(205) + " Kart 7\tJunior",
                                        T(344) + " 12 " + T(205) + " Kart 12\tJunior",
                                        T(344) + " 1 " + T(205) + " Kart 1\tSenior"}));
    EXPECT_EQ(Selected(), std::vector<int>{1});
    // The first entry stands for no group: the stored group is emptied and all four cars are
    // listed.
    Choose(page, CarsPage::Group, T(443));
    EXPECT_EQ(data->carGroup, "");
    EXPECT_EQ(Lines(page).size(), 4);
}

TEST_F(CarsTest, ADatabaseErrorIsShownAndThePageStays) {
    AddCar(1);
    NewData();
    AddDrivers(4);
    data->raceType = 1;
    CarsPage page(*data);
    // The steps of FirstShow are written out because the table has to disappear between Init and
    // Activate. Race type 1 with four drivers makes the page read the templates.
    page.Init();
    m_Db.Exec("ALTER TABLE template RENAME TO template_gone");
    page.Activate();
    page.OnShow();
    ASSERT_EQ(TestPrompter().Texts().size(), 1);
    EXPECT_TRUE(TestPrompter().Texts()[0].contains("template")) << TestPrompter().Texts()[0].toStdString();
}
