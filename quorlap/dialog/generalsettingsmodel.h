#pragma once

#include "keldra/util/colorref.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>

class CKalveroDB;
class IniFile;
class ProgressWindow;

// The general settings sheet without its window: each tab's controls, their values as
// text ("1"/"0" for check and radio boxes, the index of a combo box, the text of an edit,
// "YYYY-MM-DD" for the day picker) and the rules tying them to the general settings.
// A tab is read when first visited; Save writes only visited tabs.
class GeneralSettingsModel {
public:
    enum Kind { Check, Radio, Edit, Combo, DayPicker, Button, Label };
    struct Control {
        int page;
        int id;
        int textId; // caption, or the label's text for an edit
        Kind kind;
        bool adminOnly;
    };
    static constexpr int kPages = 10;
    static const int kTabTitles[kPages];
    static constexpr int kCleanUpPage = 5;
    static constexpr int kColourPage = 6;
    static constexpr int kLogoPage = 7;
    // Every control the window shows, in tab and layout order.
    static const std::vector<Control>& Controls();

    GeneralSettingsModel(CKalveroDB* db, IniFile* profile);

    // The administrator (ADMIN or DBA) sees the admin-only controls.
    bool IsAdmin() const { return m_Admin; }
    void Visit(int page);
    bool Visited(int page) const { return m_Visited.count(page) > 0; }

    QString Value(int page, int id) const;
    void SetValue(int page, int id, const QString& value);
    bool Enabled(int page, int id) const;
    bool Visible(int page, int id) const;

    // Checks every typed number of the visited tabs, then writes them: the database settings
    // in one transaction. A bad number is shown naming its field and nothing is written.
    bool Save();

    // Days of the clean-up button; -1 for any other control.
    static int CleanUpDays(int buttonId);

    // Runs the button's clean-up for an administrator, showing a failure; true when a day
    // was removed, and the views must then reload everything.
    bool CleanUp(int buttonId, ProgressWindow& progress, const std::function<void()>& pump);

    // The grid colours, kept in the profile as soon as they are chosen.
    COLORREF Colour(int buttonId) const;
    void SetColour(int buttonId, COLORREF colour);

    // Where a picture of that size is drawn on the logo tab: fitted into 375 x 150 keeping
    // its aspect, at (10, 50); empty for an empty size.
    static QRect LogoRect(QSize picture);
    // "Alla bilder (*.png *.jpg ...)": every format the picture library reads.
    static QString LogoFilter();

private:
    bool Loaded(int page, int id) const;
    void LoadPage(int page);
    void Set(int page, int id, const QString& value) { m_Values[{page, id}] = value; }
    void Enable(int page, int id, bool enabled);

    CKalveroDB* m_Db;
    IniFile* m_Profile;
    bool m_Admin = false;
    bool m_RaceAdmin = false;
    std::set<int> m_Visited;
    std::map<std::pair<int, int>, QString> m_Values;
    std::set<std::pair<int, int>> m_Disabled;
};
