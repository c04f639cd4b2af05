/*
 * Keeps the values of the settings tabs as text keyed by page and control id, and applies the
 * rules between them without a window. Tables tie controls to setting numbers: the first visit to
 * a page reads through them, SetValue changes a value and its dependants, and Save writes the
 * loaded values of visited pages back. A control without a loaded value can be neither changed nor
 * saved, so admin-only settings stay untouched for other users. Colours and clean-up act at once
 * and do not wait for Save.
 */
#include "quorlap/dialog/generalsettingsmodel.h"

#include "keldra/db/kalverodb.h"
#include "keldra/db/racecleanup.h"
#include "keldra/db/transaction.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/profilehelpers.h"
#include "keldra/util/prompter.h"
#include "quorlap/service/datetoshow.h"

#include <QImageReader>
#include <QStringList>

namespace {

using Model = GeneralSettingsModel;

// Ids repeat between pages (1108 is on pages 1 and 3), so a control is known by page and id
// together. An adminOnly row is not loaded for other users, and Save then skips it.
struct Tie {
    int page;
    int id;
    unsigned setting;
    bool adminOnly;
};
// Check boxes: "1" or "0", loaded as the setting's number being other than 0.
const Tie kChecks[] = {
    {1, 1103, 13, false}, {1, 1104, 14, false}, {1, 1108, 17, false}, {1, 1113, 41, false},
    {2, 1080, 7, true},   {2, 1081, 34, true},  {2, 1083, 46, false}, {3, 1093, 52, false},
    {3, 1092, 11, false}, {3, 1096, 12, false}, {3, 1106, 15, false}, {3, 1107, 45, false},
    {3, 1108, 47, false}, {3, 1109, 48, false}, {4, 1159, 20, false}, {4, 1278, 25, false},
    {4, 1279, 26, false}, {4, 1280, 27, false}, {4, 1282, 37, false}, {4, 1281, 38, false},
    {4, 1284, 65, false}, {4, 1283, 39, false}, {9, 1350, 63, false}, {9, 1351, 64, false}};

// Two boxes sharing one setting: for {0, 1220, 1181, 23}, a setting 23 other than 0 gives 1220 "1"
// and 1181 "0". Save reads only the on box, so the pair must stay opposite.
struct RadioTie {
    int page;
    int on;  // checked: the setting is 1
    int off; // checked: the setting is 0
    unsigned setting;
    bool adminOnly;
};
const RadioTie kRadios[] = {{0, 1220, 1181, 23, false}, {2, 1090, 1089, 8, false}, {4, 1220, 1239, 10, true}};

// emptyAllowed counts only for number edits, as a text edit is never refused. labelText is both
// the caption and the field name in Save's warning; 0 means no caption, so a number row needs a
// real id.
struct EditTie {
    int page;
    int id;
    unsigned setting;
    bool adminOnly;
    bool number;
    bool emptyAllowed;
    int labelText;
};
const EditTie kEdits[] = {{1, 1086, 3, true, true, true, 300},   {1, 1088, 4, true, true, true, 301},
                          {1, 1102, 21, true, true, false, 381}, {2, 1098, 5, false, true, false, 166},
                          {4, 1082, 1, true, true, false, 296},  {4, 1084, 2, true, true, false, 296},
                          {4, 1086, 19, true, true, false, 296}, {4, 1287, 42, true, false, true, 432},
                          {4, 1288, 43, true, false, true, 432}, {4, 1289, 44, true, false, true, 432},
                          {7, 1277, 9, false, false, true, 0}};

// Settings kept in the workstation's settings file: written outside the transaction.
const std::set<unsigned> kIniSettings = {9, 11, 12, 13, 15, 16, 17, 18, 23, 49, 52};

QString Bool(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

struct ColourTie {
    int id;
    COLORREF (*get)(IniFile*);
    void (*write)(COLORREF, IniFile*);
};
const ColourTie kColours[] = {{1039, Get_TextColor, Write_TextColor},
                              {1040, Get_BKColor, Write_BKColor},
                              {1099, Get_FixedTextColor, Write_FixedTextColor},
                              {1042, Get_FixedBKColor, Write_FixedBKColor}};

} // namespace

const int GeneralSettingsModel::kTabTitles[kPages] = {157, 312, 313, 314, 315, 233, 179, 407, 526, 815};

// Built once, on first use. Check boxes and edits come from the tie tables, and Visible searches
// this list, so a control absent from it can't be shown or changed.
const std::vector<Model::Control>& GeneralSettingsModel::Controls() {
    static const std::vector<Control> controls = [] {
        std::vector<Control> list = {
            {0, 1077, 318, Check, false},   {0, 1177, 0, DayPicker, false}, {0, 1181, 402, Radio, false},
            {0, 1220, 401, Radio, false},   {1, 1105, 111, Label, false},   {1, 1107, 306, Label, false},
            {1, 1159, 24500, Check, false}, {1, 1160, 24501, Check, false}, {2, 1105, 153, Label, false},
            {2, 1089, 162, Radio, false},   {2, 1090, 161, Radio, false},   {2, 1082, 533, Check, true},
            {2, 1099, 470, Edit, true},     {4, 1220, 356, Radio, true},    {4, 1239, 382, Radio, true},
            {5, 1038, 309, Button, true},   {5, 1040, 310, Button, true},   {5, 1171, 311, Button, true},
            {5, 1172, 216, Button, true},   {6, 1039, 180, Button, false},  {6, 1040, 181, Button, false},
            {6, 1099, 182, Button, false},  {6, 1042, 183, Button, false},  {7, 1275, 406, Button, false},
            {8, 1260, 527, Combo, false}};
        // Keyed by id alone, so 1108 holds the caption for page 1 and the loop swaps in 439 for
        // page 3. A check box without an entry here makes at() throw.
        const std::map<int, int> checkTexts = {
            {1103, 197}, {1104, 209},   {1108, 307}, {1113, 431}, {1080, 160}, {1081, 426},
            {1083, 437}, {1093, 643},   {1092, 195}, {1096, 194}, {1106, 210}, {1107, 367},
            {1109, 440}, {1159, 24504}, {1278, 409}, {1279, 410}, {1280, 419}, {1282, 428},
            {1281, 429}, {1284, 820},   {1283, 430}, {1350, 816}, {1351, 817}};
        for (const Tie& tie : kChecks) {
            int text = checkTexts.at(tie.id);
            if (tie.page == 3 && tie.id == 1108)
                text = 439;
            list.push_back({tie.page, tie.id, text, Check, tie.adminOnly});
        }
        for (const EditTie& tie : kEdits)
            list.push_back({tie.page, tie.id, tie.labelText, Edit, tie.adminOnly});
        // The sort must be stable: the window lays controls out in this order, and within a page
        // the literal rows come first, then check boxes, then edits.
        std::stable_sort(list.begin(), list.end(),
                         [](const Control& a, const Control& b) { return a.page < b.page; });
        return list;
    }();
    return controls;
}

// Roles are read once, here. Without an open database both stay false, and a later change of role
// needs a new model.
GeneralSettingsModel::GeneralSettingsModel(CKalveroDB* db, IniFile* profile) : m_Db(db), m_Profile(profile) {
    if (m_Db && m_Db->IsOpen()) {
        m_Admin = m_Db->bUserIsAdmin() || m_Db->bUserIsDBA();
        m_RaceAdmin = m_Db->bUserIsRaceAdmin();
    }
}

bool GeneralSettingsModel::Loaded(int page, int id) const {
    return m_Values.count({page, id}) > 0;
}

void GeneralSettingsModel::Enable(int page, int id, bool enabled) {
    if (enabled)
        m_Disabled.erase({page, id});
    else
        m_Disabled.insert({page, id});
}

// The page is marked even when the database is not open, and a marked page is not read again, so
// the database must be open before the first visit.
void GeneralSettingsModel::Visit(int page) {
    if (page < 0 || page >= kPages || Visited(page))
        return;
    m_Visited.insert(page);
    if (m_Db && m_Db->IsOpen())
        LoadPage(page);
}

void GeneralSettingsModel::LoadPage(int page) {
    auto number = [this](unsigned id) { return GetIntValueFromGeneralSettings(id, m_Db); };
    for (const Tie& tie : kChecks)
        if (tie.page == page && (m_Admin || !tie.adminOnly))
            Set(page, tie.id, Bool(number(tie.setting) != 0));
    for (const RadioTie& tie : kRadios)
        if (tie.page == page && (m_Admin || !tie.adminOnly)) {
            const bool on = number(tie.setting) != 0;
            Set(page, tie.on, Bool(on));
            Set(page, tie.off, Bool(!on));
        }
    for (const EditTie& tie : kEdits)
        if (tie.page == page && (m_Admin || !tie.adminOnly))
            Set(page, tie.id, GetValueFromGeneralSettings(tie.setting, m_Db));
    switch (page) {
    case 0: {
        DateToShow& shown = DateToShow::Instance();
        // A chosen day counts only for a race administrator with setting 18 on. Otherwise the
        // shared date returns to the server's time first, and the picker is then filled from it.
        const bool pick = m_RaceAdmin && number(18) != 0;
        if (!pick)
            shown.SetDate(shown.ServerTime());
        Set(0, 1077, Bool(pick));
        Set(0, 1177, shown.GetDate().GetAsDateString());
        Enable(0, 1177, pick);
        Enable(0, 1077, m_RaceAdmin);
        break;
    }
    case 1: {
        // Bit 2 of setting 16 is box 1160 and bit 1 is box 1159, which is free only while 1160 is
        // on. Mode 3 ticks both and mode 2 only 1160; modes 0 and 1 show 1159 ticked and locked.
        const int mode = number(16);
        const bool speed = (mode & 2) != 0;
        Set(1, 1160, Bool(speed));
        Set(1, 1159, Bool(!speed || (mode & 1) != 0));
        Enable(1, 1159, speed);
        break;
    }
    case 2:
        if (m_Admin) {
            const int seconds = number(40);
            Set(2, 1082, Bool(seconds > 0));
            Set(2, 1099, seconds > 0 ? QString::number(seconds) : QString());
            Enable(2, 1099, seconds > 0);
        }
        break;
    case 8:
        // The value is the combo box's index: "en" gives 1 and anything else, an empty setting
        // included, gives 0, which Save writes as "sv".
        Set(8, 1260, GetValueFromGeneralSettings(49, m_Db).trimmed() == QLatin1String("en") ? "1" : "0");
        break;
    default:
        break;
    }
}

QString GeneralSettingsModel::Value(int page, int id) const {
    const auto found = m_Values.find({page, id});
    return found == m_Values.end() ? QString() : found->second;
}

// The call is dropped for a control that is hidden, disabled or not loaded. Settings wait for
// Save, but clearing box 1077 moves the shared date at once.
void GeneralSettingsModel::SetValue(int page, int id, const QString& value) {
    if (!Loaded(page, id) || !Enabled(page, id))
        return;
    Set(page, id, value);
    const bool on = value == QLatin1String("1");
    if (page == 0 && id == 1077) {
        if (!on) {
            DateToShow& shown = DateToShow::Instance();
            shown.SetDate(shown.ServerTime());
            Set(0, 1177, shown.GetDate().GetAsDateString());
        }
        Enable(0, 1177, on);
    } else if (page == 1 && id == 1160) {
        if (!on)
            Set(1, 1159, "1");
        Enable(1, 1159, on);
    } else if (page == 2 && id == 1082) {
        if (!on)
            Set(2, 1099, QString());
        Enable(2, 1099, on);
    }
    // The partner gets the opposite value. As Save looks only at the on box, this is what makes a
    // click on the off box store 0.
    for (const RadioTie& tie : kRadios)
        if (tie.page == page && (id == tie.on || id == tie.off))
            Set(page, id == tie.on ? tie.off : tie.on, Bool(!on));
}

bool GeneralSettingsModel::Enabled(int page, int id) const {
    return Visible(page, id) && m_Disabled.count({page, id}) == 0;
}

bool GeneralSettingsModel::Visible(int page, int id) const {
    // Hidden for everyone, yet setting 37 is still loaded and saved. SetValue refuses hidden
    // controls, so Save writes back the on or off state that was read.
    if (page == 4 && id == 1282)
        return false;
    for (const Control& control : Controls())
        if (control.page == page && control.id == id)
            return m_Admin || !control.adminOnly;
    return false;
}

// Pairs are gathered first and written last, so that a refused number can't leave some tabs
// stored. Without an open database there is nothing to store, which counts as success.
bool GeneralSettingsModel::Save() {
    if (!m_Db || !m_Db->IsOpen())
        return true;
    std::vector<std::pair<unsigned, QString>> writes;
    auto loaded = [this](int page, int id) { return Visited(page) && Loaded(page, id); };
    for (const EditTie& tie : kEdits) {
        if (!loaded(tie.page, tie.id))
            continue;
        QString text = Value(tie.page, tie.id).trimmed();
        // A blank is stored as it is where the row allows it. Other text is parsed and rewritten
        // in plain form: " 007 " becomes 7, while "7a" or a blank that is not allowed stops the
        // save.
        if (tie.number && !(text.isEmpty() && tie.emptyAllowed)) {
            bool ok = false;
            const int n = text.toInt(&ok);
            if (!ok) {
                QString message = CMiString::GetLangString(24502, "%1 must be a whole number.");
                const QString field = CMiString::GetLangString(tie.labelText);
                message = message.contains("%1") ? message.arg(field) : message + ' ' + field;
                KMessageBox(message, MessageBox::MB_ICONWARNING);
                return false;
            }
            text = QString::number(n);
        }
        writes.emplace_back(tie.setting, text);
    }
    if (loaded(2, 1082)) {
        const QString text = Value(2, 1099).trimmed();
        // A blank counts as 0, and a bad number stops the save only while the box is ticked.
        // Ticked with 30 stores 30; ticked with a blank, or cleared, stores 0, which loads again
        // as a cleared box.
        bool ok = text.isEmpty();
        const int n = ok ? 0 : text.toInt(&ok);
        if (Value(2, 1082) == QLatin1String("1") && !ok) {
            QString message = CMiString::GetLangString(24502, "%1 must be a whole number.");
            const QString field = CMiString::GetLangString(470);
            KMessageBox(message.contains("%1") ? message.arg(field) : message + ' ' + field,
                        MessageBox::MB_ICONWARNING);
            return false;
        }
        writes.emplace_back(40, Value(2, 1082) == QLatin1String("1") && n > 0 ? QString::number(n) : "0");
    }
    for (const Tie& tie : kChecks)
        if (loaded(tie.page, tie.id))
            writes.emplace_back(tie.setting, Value(tie.page, tie.id) == QLatin1String("1") ? "1" : "0");
    for (const RadioTie& tie : kRadios)
        if (loaded(tie.page, tie.on))
            writes.emplace_back(tie.setting, Bool(Value(tie.page, tie.on) == QLatin1String("1")));
    if (loaded(1, 1160))
        writes.emplace_back(
            16, QString::number((Value(1, 1159) == "1" ? 1 : 0) + (Value(1, 1160) == "1" ? 2 : 0)));
    if (loaded(8, 1260))
        writes.emplace_back(49, Value(8, 1260) == QLatin1String("1") ? "en" : "sv");
    // The box is loaded for every user but stored only for a race administrator. The day itself
    // goes to the shared date, if its text parses; setting 18 keeps only whether a day was chosen.
    if (loaded(0, 1077) && m_RaceAdmin) {
        MiCDateTime day = DateToShow::Instance().GetDate();
        if (day.SetAsDateTime(Value(0, 1177), MiCDateTime::DateOnly))
            DateToShow::Instance().SetDate(day);
        writes.emplace_back(18, Value(0, 1077));
    }
    // The two loops apply opposite tests on kIniSettings, so each pair is written by exactly one
    // of them. A number not listed there goes to the database.
    RunInTransaction(m_Db, [&] {
        for (const auto& [id, text] : writes)
            if (!kIniSettings.count(id))
                SetValueGeneralSettings(id, text, m_Db);
    });
    for (const auto& [id, text] : writes)
        if (kIniSettings.count(id))
            SetValueGeneralSettings(id, text, m_Db);
    return true;
}

// Judges by id alone, and 1040 is also a colour button on page 6, so the caller must check the
// page first. A result of 0 is a valid period, not a refusal.
int GeneralSettingsModel::CleanUpDays(int buttonId) {
    switch (buttonId) {
    case 1038:
        return 0;
    case 1040:
        return 31;
    case 1171:
        return 92;
    case 1172:
        return 184;
    default:
        return -1;
    }
}

bool GeneralSettingsModel::CleanUp(int buttonId, ProgressWindow& progress,
                                   const std::function<void()>& pump) {
    const int days = CleanUpDays(buttonId);
    if (days < 0 || !m_Admin || !m_Db || !m_Db->IsOpen())
        return false;
    const CleanUpOutcome outcome = CleanUpOldRaces(m_Db, days, progress, pump);
    // An error can come after some days were committed. The message is then shown and true still
    // returned, so that the views drop those days.
    if (!outcome.error.isEmpty())
        KMessageBox(outcome.error, MessageBox::MB_ICONERROR);
    return outcome.committed > 0;
}

COLORREF GeneralSettingsModel::Colour(int buttonId) const {
    for (const ColourTie& tie : kColours)
        if (tie.id == buttonId)
            return tie.get(m_Profile);
    return 0;
}

void GeneralSettingsModel::SetColour(int buttonId, COLORREF colour) {
    for (const ColourTie& tie : kColours)
        if (tie.id == buttonId)
            tie.write(colour, m_Profile);
}

QRect GeneralSettingsModel::LogoRect(QSize picture) {
    constexpr int boxWidth = 375, boxHeight = 150;
    if (picture.width() <= 0 || picture.height() <= 0)
        return {};
    // Compared exactly: integer quotients would let a wide picture overflow the box.
    const long long w = picture.width(), h = picture.height();
    int width = boxWidth, height = boxHeight;
    // The side that reaches the box first decides. For 800 x 200, 375 * 200 = 75000 is less than
    // 150 * 800 = 120000, so the width is 375 and the height 200 * 375 / 800 = 93. For 300 x 300
    // the height is 150 and so is the width.
    if (boxWidth * h < boxHeight * w)
        height = int(h * boxWidth / w);
    else
        width = int(w * boxHeight / h);
    return QRect(10, 50, width, height);
}

QString GeneralSettingsModel::LogoFilter() {
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    return QStringLiteral("Alla bilder (%1)").arg(patterns.join(' '));
}
