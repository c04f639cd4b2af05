/*
 * Sends each register command twice to one logged-on main window and counts the open windows whose
 * class belongs to that command. The second sending must reuse the first window, so the count
 * stays at one. All the windows stay open until the end, so each command is also tried beside
 * those opened before it.
 */
#include "quorlap/views/passingdlg.h"
#include "quorlap/views/registerwindows.h"
#include "quorlap/views/transponderdlg.h"
#include "tests/quorlap/shell_support.h"

#include <typeinfo>

namespace {

class RegistersCommandTest : public ShellTest {};

TEST_F(RegistersCommandTest, EachCommandOpensItsWindowOnce) {
    auto window = MakeWindow();
    LogOnAs(*window, m_Db.CreateUser("CMDS", "pw", true), "pw");
    ASSERT_TRUE(window->GetDB()->IsOpen());
    struct Case {
        int command;
        const std::type_info& type;
        const char* name;
    } const cases[] = {
        {33009, typeid(CarDlg), "CarDlg"},        {33027, typeid(RacingLicensDlg), "Licens"},
        {33033, typeid(CountryDlg), "Country"},   {33041, typeid(RuleDlg), "RuleDlg"},
        {33032, typeid(ClubDlg), "Club"},         {33024, typeid(TransponderDlg), "TransponderDlg"},
        {3057, typeid(PassingDlg), "PassingDlg"}, {33035, typeid(CurrentPassingDlg), "CurrentPassingDlg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->OnCommand(c.command);
        window->OnCommand(c.command);
        int count = 0;
        // typeid of the dereferenced pointer gives the object's own class, so a window of a
        // derived class would not be counted.
        for (Modeless* w : window->Windows().List())
            if (typeid(*w) == c.type) {
                ++count;
                EXPECT_EQ(w->GetWindowName(), c.name);
            }
        EXPECT_EQ(count, 1);
    }
    EXPECT_TRUE(boxes->boxes.empty());
    for (Modeless* w : window->Windows().List())
        w->DestroyWindow();
}

} // namespace
