/*
 * Tests the main window's list of open windows: what opening always, once per class or once per
 * name adds to it, and what closing takes off. Each test opens small Modeless subclasses on its
 * own TestKalveroDlg and then reads the list. A closed window leaves the list at once but is
 * deleted only by a posted event, so pointers are checked after a flush.
 */
#include "quorlap/main/openwindows.h"
#include "quorlap/main/windowopener.h"
#include "tests/quorlap/shell_support.h"
#include "tests/quorlap/views_windows.h"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

namespace {

// A window of fixed name, made as the commands make theirs.
class NamedWindow : public Modeless {
public:
    NamedWindow(CGeneralKalveroDialog* main, CKalveroDB*) : Modeless(1, main) { sClassName = "Named"; }
    unsigned GetTemplateId() const override { return 1; }
    QString GetTitle() const override { return QStringLiteral("Named"); }
};

class DerivedWindow : public NamedWindow {
public:
    DerivedWindow(CGeneralKalveroDialog* main, CKalveroDB* db) : NamedWindow(main, db) {
        // Runs after the base constructor, so this name replaces "Named".
        sClassName = "Derived";
    }
};

// No event loop runs here, so pending deletions have to be sent by hand; the null receiver covers
// objects of every address.
void FlushDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST(OpenWindowsTest, ClosingTheSecondOfTwoEquallyNamedWindowsKeepsTheFirst) {
    TestKalveroDlg main;
    auto* first = main.Opener().OpenAlways<NamedWindow>();
    auto* second = main.Opener().OpenAlways<NamedWindow>();
    QPointer<Modeless> firstAlive(first), secondAlive(second);

    // Both windows carry the name "Named", so a removal that went by name alone could take the
    // first one.
    second->OnOK();
    FlushDeferredDeletes();

    EXPECT_TRUE(firstAlive);
    EXPECT_FALSE(secondAlive);
    ASSERT_EQ(main.Windows().List().size(), 1u);
    EXPECT_EQ(main.Windows().List()[0], first);
    EXPECT_TRUE(main.bExistThisDialog("Named"));
    EXPECT_FALSE(main.bExistThisDialog("named")); // exact, case-sensitive
}

TEST(OpenWindowsTest, UnknownNameChangesNothing) {
    TestKalveroDlg main;
    main.Opener().OpenAlways<NamedWindow>();
    main.ImDone(QStringLiteral("Other"));
    FlushDeferredDeletes();
    EXPECT_EQ(main.Windows().List().size(), 1u);
}

TEST(OpenWindowsTest, SingleCountsListedWindowsOfExactlyTheClass) {
    TestKalveroDlg main;
    ASSERT_NE(main.Opener().OpenSingle<DerivedWindow>(), nullptr);
    // A subclass's window does not stand for its base class.
    auto* base = main.Opener().OpenSingle<NamedWindow>();
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(main.Opener().OpenSingle<NamedWindow>(), nullptr);

    // Closed and reopened in one handler: the class's window is off the list at once.
    base->OnOK();
    EXPECT_NE(main.Opener().OpenSingle<NamedWindow>(), nullptr);
    FlushDeferredDeletes();
    // The DerivedWindow and the reopened NamedWindow.
    EXPECT_EQ(main.Windows().List().size(), 2u);
}

TEST(OpenWindowsTest, ByNameOpensOnlyWhileNoWindowCarriesTheName) {
    TestKalveroDlg main;
    EXPECT_NE(main.Opener().OpenByName<NamedWindow>(), nullptr);
    EXPECT_EQ(main.Opener().OpenByName<NamedWindow>(), nullptr);
    EXPECT_EQ(main.Windows().List().size(), 1u);
}
