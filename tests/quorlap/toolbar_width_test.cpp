// On a 1366-pixel screen every button of the main window's toolbar can be pressed in every state
// of the bar, whatever the buttons' size: a button that does not fit is reached through the
// bar's extension arrow.
#include "keldra/model/activity.h"
#include "keldra/util/inifile.h"
#include "keldra/util/paths.h"
#include "quorlap/main/activitytreewidget.h"
#include "quorlap/main/kalverodlgids.h"
#include "quorlap/main/toolbar.h"
#include "tests/quorlap/mainwindow_day.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

namespace {

// Gives the window a CKalveroDB of its own and makes two refresh methods public, so that the test
// can call them at a chosen moment.
class BarWindow : public CKalveroDlg {
public:
    BarWindow() : CKalveroDlg(nullptr, std::make_unique<CKalveroDB>()) {}
    using CKalveroDlg::RefreshTree;
    using CKalveroDlg::ResfreshToolsMenu;
};

class ToolbarWidth : public MainWindowDayTest {
protected:
    static constexpr int kScreenWidth = 1366;

    // Each button the state shows is whole inside the window, or is an entry of the extension
    // arrow's menu while the arrow is whole inside the window.
    void ExpectEveryButtonReachable(BarWindow& window, const char* state) {
        SCOPED_TRACE(state);
        // Showing and resizing take effect through events. Before these have run, the buttons and
        // the arrow may still have their old places.
        QCoreApplication::processEvents();
        // A window forced wider by its contents would make room for the buttons and leave the
        // check without meaning.
        ASSERT_EQ(window.width(), kScreenWidth);
        const TKalveroToolBarCtrl& bar = *window.GetToolBar();
        const auto whole = [&](const QWidget* w) {
            // The button's rectangle is moved into window coordinates. QRect::right() is left +
            // width - 1, so a button ending exactly at the edge has right() == 1365 and still
            // counts as whole.
            const QRect r(w->mapTo(&window, QPoint(0, 0)), w->size());
            return w->isVisible() && r.left() >= 0 && r.right() < window.width() && r.width() > 0;
        };
        // This is the object name that Qt itself gives to a toolbar's extension button.
        const auto* arrow = bar.findChild<QToolButton*>("qt_toolbar_ext_button");
        QList<QAction*> behindArrow;
        // The menu's entries count only if the arrow can be pressed itself; otherwise the list
        // stays empty.
        if (arrow && whole(arrow) && arrow->menu())
            behindArrow = arrow->menu()->actions();
        int shown = 0;
        for (int command : bar.Commands()) {
            QAction* action = bar.ActionOf(command);
            // Only hidden buttons are skipped. Disabled ones take up room too and must be
            // reachable.
            if (bar.IsButtonHidden(command))
                continue;
            ++shown;
            const QWidget* button = bar.widgetForAction(action);
            EXPECT_TRUE((button && whole(button)) || behindArrow.contains(action)) << "button " << command;
        }
        // Keeps the check from passing on a bar that shows nothing.
        EXPECT_GT(shown, 0);
    }
};

TEST_F(ToolbarWidth, EveryEnabledButtonCanBePressedInEachStateOfTheBar) {
    const QSize sizes[] = {{69, 50}, {120, 70}, {40, 40}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(testing::Message() << "buttons " << size.width() << "x" << size.height());
        {
            // Written in a block of its own, so that this profile object is gone before the window
            // is made and reads the sizes.
            IniFile profile(ConfigFile(QStringLiteral("QUORLAP.INI")));
            profile.WriteProfileInt("CKalveroDlg", "IconSizeRIGHT", size.width());
            profile.WriteProfileInt("CKalveroDlg", "IconSizeBOTTOM", size.height());
        }
        // The rounds share one database, so the cup and heat of the round before are removed.
        m_Db.Exec("DELETE FROM activity");
        BarWindow window;
        window.OnInitDialog();
        ASSERT_EQ(window.GetToolBar()->ButtonSize(), size);
        window.show();
        window.setGeometry(0, 0, kScreenWidth, 668);
        ExpectEveryButtonReachable(window, "logged off");

        LogOnAs(window, m_Db.CreateUser("BARWIDTH", "pw", true), "pw");
        ASSERT_TRUE(window.GetDB()->IsOpen());
        ProcessPosted();
        ExpectEveryButtonReachable(window, "logged on, nothing selected");

        const int cup = rows.Activity("Cup", "Prepared");
        const int heat = rows.Activity("Heat", "Prepared", cup);
        // Subtracting two dates gives whole days, so an activity dated 2000-01-03 gets relday 2.
        m_Db.Exec("UPDATE activity SET relday=date::date - DATE '2000-01-01',who_to_calculate_result="
                  "'NumberOfLaps',when_to_finish='10',who_to_finish='Lap'");
        window.PostMessage(KalveroMsg::ReloadEverything);
        ProcessPosted();
        window.RefreshTree();
        ProcessPosted();
        ASSERT_TRUE(window.GetTree()->SelectActivity(heat));
        ProcessPosted();
        ExpectEveryButtonReachable(window, "a heat selected");

        m_Db.Exec(QStringLiteral("UPDATE activity SET status='Running' WHERE autoid=%1").arg(heat));
        // The tool states are refreshed without a reload here, so the loaded object needs the new
        // status as well as the database row.
        window.pFindActivity(heat, false)->SetStatus("Running");
        window.ResfreshToolsMenu();
        ExpectEveryButtonReachable(window, "a heat running");
        LogOff(window);
    }
}

} // namespace
