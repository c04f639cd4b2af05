/*
 * Gives the view tests a common fixture, two kinds of window and a race grid with columns chosen
 * by the test. ViewsTest loads the language file and points the program profile at an ini file in
 * a temporary folder; Open then hands a window to the fake main window. The name passed to a
 * window becomes its sClassName and thereby its profile section, so tests that set keys must use
 * the same name. RaceWindow puts a ColumnsRaceGrid on its grid control and counts refresh calls.
 */
#pragma once

#include "keldra/util/cmistring.h"
#include "keldra/util/inifile.h"
#include "keldra/util/paths.h"
#include "keldra/util/prompter.h"
#include "quorlap/views/commonracegrid.h"
#include "quorlap/views/griddlg.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/programprofile.h"
#include "tests/quorlap/fakemainwindow.h"
#include "tests/support/tempdir.h"

#include <QCoreApplication>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// A text of the loaded language file.
inline QString T(int id) {
    // Works only after the language file is loaded, which ViewsTest::SetUp does.
    return CMiString::GetLangString(id);
}

// A window of the family with nothing of its own.
class PlainWindow : public Modeless {
public:
    PlainWindow(CGeneralKalveroDialog* main, const QString& name, bool offerShow = false,
                bool offerPrint = false)
        : Modeless(1, main), m_OfferShow(offerShow), m_OfferPrint(offerPrint) {
        sClassName = name;
    }
    unsigned GetTemplateId() const override { return 1; }
    QString GetTitle() const override { return QStringLiteral("Plain"); }
    bool bOfferShowAllways() const override { return m_OfferShow; }
    bool bOfferExternPrint() const override { return m_OfferPrint; }
    void GetDefaultRect(QRect* rect) override {
        // Without a hook the rectangle is left as it came in.
        if (defaultRect)
            defaultRect(rect);
    }
    void AllowCancel(bool allow) { m_AllowCancel = allow; }

    std::function<void(QRect*)> defaultRect;

private:
    bool m_OfferShow, m_OfferPrint;
};

// A race grid whose columns are the given language texts.
class ColumnsRaceGrid : public CommonRaceGrid {
public:
    ColumnsRaceGrid(CGeneralKalveroDialog* main, CKalveroDB* db, CKalveroGridCtrl* grid, bool header,
                    std::vector<int> captions)
        : CommonRaceGrid(main, db, grid, header), m_Captions(std::move(captions)) {}
    void InitGrid(const QString& section, int unused = 0) override {
        // The columns must exist before the base class sets up the grid. An empty list adds none.
        for (int id : m_Captions)
            AddColumn(section, id, 60, true);
        CommonRaceGrid::InitGrid(section, unused);
    }

private:
    std::vector<int> m_Captions;
};

// A grid window over a race grid that counts its refreshes.
class RaceWindow : public GridDlg {
public:
    RaceWindow(CGeneralKalveroDialog* main, CKalveroDB* db, const QString& name,
               std::vector<int> captions = {}, bool header = true)
        : GridDlg(main, db) {
        sClassName = name;
        // Without a database there is no grid or grid control, so tests must not use either on
        // such a window.
        if (db) {
            m_pGridCtrl = new CKalveroGridCtrl(this);
            m_pGrid = new ColumnsRaceGrid(main, db, m_pGridCtrl, header, std::move(captions));
        }
    }
    QString GetTitle() const override { return QStringLiteral("Race"); }
    void ReFreshGrid() override {
        // Counted before the base class is called, so a refresh that GridDlg turns down is counted
        // as well.
        ++full;
        GridDlg::ReFreshGrid();
    }
    void ReFreshActivity() override {
        ++light;
        GridDlg::ReFreshActivity();
    }
    void AllowCancel(bool allow) { m_AllowCancel = allow; }
    void SetCachedActivity(int id) { m_CachedActivityAutoId = id; }
    // The answer comes from the installed prompter, whose Ask may call back into this window.
    int AskSomething() { return AskUser(QStringLiteral("Sure?"), MessageBox::MB_YESNO); }

    int full = 0;
    int light = 0;
};

// The program's profile and language for one test, and a stand-in main window.
class ViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CMiString::LoadFromFile(InstallFolder() + "/en.lang"));
        // The profile is global but m_Ini belongs to the fixture, so TearDown has to reset it. A
        // derived fixture that overrides either method must call this one too.
        SetProgramProfile(&m_Ini);
    }
    void TearDown() override { ResetProgramProfile(); }

    // Opens a window as the main window does.
    template <class Window> Window* Open(Window* window) {
        // Returns the type it was given, so that a test can reach the members of its own window
        // class.
        m_Main.AddAndCreatThisDialog(window);
        return window;
    }
    QString Key(const QString& section, const QString& key) const {
        return m_Ini.GetProfileString(section, key);
    }
    void Set(const QString& section, const QString& key, int value) {
        m_Ini.WriteProfileInt(section, key, value);
    }
    // The null receiver means all objects. Qt holds deferred deletes back until an event loop runs
    // or they are asked for by type, as here.
    static void RunDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // The order matters: the ini file takes its path from the folder, and the main window,
    // declared last, is destroyed while both still exist.
    TempDir m_Dir;
    IniFile m_Ini{m_Dir.File("QUORLAP.INI")};
    FakeMainWindow m_Main;
};
