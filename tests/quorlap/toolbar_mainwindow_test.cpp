#include "quorlap/main/toolbar.h"
#include "tests/quorlap/shell_support.h"

#include <QAction>

namespace {
// The program's main window with its own toolbar behind the keys.
class ToolbarWindow : public CKalveroDlg {
public:
    using CKalveroDlg::CKalveroDlg;
    // The buttons stay as made: this window tests the routing of keys, not the tool states.
    void ResfreshToolsMenu() override {}
};

class ToolbarInMainWindow : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        SetDbSetting(30, "1");
        window = std::make_unique<ToolbarWindow>();
        window->OnInitDialog();
        for (int id : {104, 102, 177, 401, 402, 459, 3051, 3052, 3055})
            window->SetCommandHandler(id, [this, id] { ran.push_back(id); });
    }
    std::unique_ptr<ToolbarWindow> window;
    std::vector<int> ran;
};
} // namespace

TEST_F(ToolbarInMainWindow, KeysAndButtonsReachTheCommands) {
    LogOnAs(*window, m_Db.CreateUser("BAR", "pw", true), "pw");
    ASSERT_TRUE(window->GetDB()->IsOpen());
    TKalveroToolBarCtrl* bar = window->GetToolBar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->objectName(), "471");
    // Each key acts once, through KeyDown alone.
    const std::pair<int, int> keys[] = {{113, 104},  {114, 102},  {115, 177}, {117, 3055},
                                        {118, 3051}, {119, 3052}, {122, 401}, {123, 459}};
    for (const auto& [vk, command] : keys) {
        ran.clear();
        EXPECT_TRUE(window->KeyDown(vk)) << vk;
        ProcessPosted();
        EXPECT_EQ(ran, std::vector<int>{command}) << vk;
    }
    bar->EnableButton(401, false);
    ran.clear();
    EXPECT_TRUE(window->KeyDown(122));
    ProcessPosted();
    EXPECT_EQ(ran, std::vector<int>{402});
    bar->EnableButton(402, false);
    ran.clear();
    EXPECT_FALSE(window->KeyDown(122));
    ProcessPosted();
    EXPECT_TRUE(ran.empty());
    // A button posts its command to the window's dispatch.
    bar->ActionOf(102)->trigger();
    ProcessPosted();
    EXPECT_EQ(ran, std::vector<int>{102});
}
