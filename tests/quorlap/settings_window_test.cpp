/*
 * Drives the real GeneralSettingsSheet on top of a GeneralSettingsModel: the tests find controls
 * by page and id, click or type, and then check stored settings, the profile file and the drawn
 * pixels. The colour and file choosers are replaced by functions that record each request and
 * answer from chosenColour and chosenFile, so no dialog waits for a user. Colours are stored on
 * the click, while edits to the other controls are stored on accept and dropped on reject. After
 * each test the fixture removes the choosers and restores the logo path in setting 9.
 */
#include "keldra/util/cmistring.h"
#include "keldra/util/inifile.h"
#include "keldra/widgets/colorchooser.h"
#include "quorlap/dialog/generalsettingsmodel.h"
#include "quorlap/dialog/generalsettingssheet.h"
#include "quorlap/service/datetoshow.h"
#include "quorlap/service/openfilechooser.h"
#include "quorlap/service/savefilechooser.h"
#include "tests/db/racerows.h"
#include "tests/quorlap/shell_support.h"

#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The sheet's window as a user works it; every chooser answers from the test.
class SettingsWindowTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        RaceRows{m_Db}.RootUser();
        ASSERT_TRUE(conn.Open("ADMIN", "TORVE"));
        // The logo test overwrites this path, so TearDown needs the old value to put it back.
        savedLogo = GetValueFromGeneralSettings(9, nullptr);
        // Records the colour the dialog would start from, then gives the test's answer; an empty
        // optional stands for a cancelled dialog.
        InstallColorChooser([this](const QColor& initial, QWidget*) {
            offered.push_back(initial);
            return chosenColour;
        });
        InstallOpenFileChooser([this](const OpenFileRequest& request, QWidget*) {
            requests.push_back(request);
            return chosenFile;
        });
    }
    void TearDown() override {
        // Both chooser functions hold a pointer to this fixture, so they have to be removed before
        // it is destroyed.
        InstallColorChooser(nullptr);
        InstallOpenFileChooser(nullptr);
        SetValueGeneralSettings(9, savedLogo, nullptr);
        ShellTest::TearDown();
    }
    // The control of that id on the tab of page, the tab shown as a click on it would.
    template <class T> static T* On(GeneralSettingsSheet& sheet, int page, int id) {
        // A page's number is its tab index, and a control's object name is its id as text. The
        // search stays within one tab because ids repeat: 1040 is a clean-up button on page 5 and
        // a colour button on page 6. A missing control fails the test but still returns null, so
        // callers that go on to use it may check first.
        auto* tabs = sheet.findChild<QTabWidget*>();
        tabs->setCurrentIndex(page);
        T* control = tabs->widget(page)->findChild<T*>(QString::number(id));
        EXPECT_NE(control, nullptr) << page << "/" << id;
        return control;
    }
    // Counts exact matches only, so blended pixels at the edges of text do not count. rgb() leaves
    // transparency out of the comparison.
    static int Pixels(const QImage& image, QColor colour) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y).rgb() == colour.rgb();
        return count;
    }
    // Smallest rectangle around all pixels of that colour. Uniting an empty QRect with a pixel
    // gives the pixel's own rectangle, so without a match the result stays empty, and a stray
    // pixel outside the picture would widen it.
    static QRect Bounds(const QImage& image, QColor colour) {
        QRect bounds;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).rgb() == colour.rgb())
                    bounds |= QRect(x, y, 1, 1);
        return bounds;
    }

    CKalveroDB conn;
    QTemporaryDir dir;
    IniFile profile{dir.filePath("profile.ini")};
    QString savedLogo;
    std::optional<QColor> chosenColour;
    std::vector<QColor> offered;
    std::optional<QString> chosenFile;
    std::vector<OpenFileRequest> requests;
};

// Tabs and Cancel carry their language texts; the clean-up buttons are there for the
// administrator alone.
TEST_F(SettingsWindowTest, TabsCaptionsAndTheCleanUpButtonsForTheAdministratorOnly) {
    CKalveroDB raceAdmin;
    ASSERT_TRUE(raceAdmin.Open(m_Db.CreateUser("RACE", "pw", true), "pw"));
    // Both users go through the same checks; only the visibility of the clean-up buttons may
    // differ.
    for (CKalveroDB* db : {&conn, &raceAdmin}) {
        const bool admin = db == &conn;
        SCOPED_TRACE(admin ? "ADMIN" : "race administrator");
        GeneralSettingsModel model(db, &profile);
        GeneralSettingsSheet sheet(nullptr, model, {});
        auto* tabs = sheet.findChild<QTabWidget*>();
        // Language text numbers in tab order, so two swapped tabs fail on their own pages.
        const int titles[] = {157, 312, 313, 314, 315, 233, 179, 407, 526, 815};
        ASSERT_EQ(tabs->count(), 10);
        for (int page = 0; page < 10; ++page)
            EXPECT_EQ(tabs->tabText(page), CMiString::GetLangString(titles[page]));
        bool cancelFound = false;
        for (QPushButton* button : sheet.findChildren<QPushButton*>())
            cancelFound |= button->text() == CMiString::GetLangString(228);
        EXPECT_TRUE(cancelFound);
        for (const auto& [id, text] : {std::pair{1038, 309}, {1040, 310}, {1171, 311}, {1172, 216}}) {
            auto* button = On<QPushButton>(sheet, 5, id);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), CMiString::GetLangString(text));
            // The sheet is not shown in this test, so isVisible would be false for both users;
            // isHidden reflects the button's own state.
            EXPECT_EQ(!button->isHidden(), admin) << id;
        }
    }
}

TEST_F(SettingsWindowTest, ChosenColoursAreStoredAtOnceAndShownOnTheirButtons) {
    const std::vector<std::pair<int, QString>> buttons = {{1039, "TEXTCOLORRGB"},
                                                          {1040, "TEXTCOLORBKRGB"},
                                                          {1099, "TEXTCOLORFIXEDRGB"},
                                                          {1042, "TEXTCOLORFIXEDBKRGB"}};
    GeneralSettingsModel model(&conn, &profile);
    GeneralSettingsSheet sheet(nullptr, model, {});
    sheet.show();
    // The dialog starts from the stored colour: the text colour's default is yellow.
    chosenColour.reset();
    On<QPushButton>(sheet, 6, 1039)->click();
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0], QColor(255, 255, 0));
    EXPECT_EQ(profile.GetProfileInt("TEXTCOLORRGB", "RED", -1), -1) << "a cancelled dialog stores nothing";

    chosenColour = QColor(1, 2, 3);
    for (const auto& [id, section] : buttons) {
        SCOPED_TRACE(section.toStdString());
        QPushButton* button = On<QPushButton>(sheet, 6, id);
        ASSERT_NE(button, nullptr);
        // No pixel of the chosen colour before the click and more than 100 after it ties the
        // change to the choice. The loose limit leaves room for how the style draws the button.
        EXPECT_EQ(Pixels(button->grab().toImage(), QColor(1, 2, 3)), 0);
        button->click();
        EXPECT_EQ(profile.GetProfileInt(section, "RED", -1), 1);
        EXPECT_EQ(profile.GetProfileInt(section, "GREEN", -1), 2);
        EXPECT_EQ(profile.GetProfileInt(section, "BLUE", -1), 3);
        EXPECT_GT(Pixels(button->grab().toImage(), QColor(1, 2, 3)), 100);
    }
    // Cancelling the sheet must not take back the colours, which were already stored by the
    // clicks.
    sheet.reject();
    EXPECT_EQ(profile.GetProfileInt("TEXTCOLORFIXEDBKRGB", "BLUE", -1), 3);
    EXPECT_TRUE(boxes->boxes.empty());
}

// readable selects the real picture or the broken file; ok closes the sheet with accept, otherwise
// with reject.
struct LogoCase {
    const char* name;
    bool readable;
    bool ok;
};

TEST_F(SettingsWindowTest, ChosenLogoFillsThePathIsDrawnFittedAndSavedOnOk) {
    // The plain red area lets Bounds find the drawn logo. 800 by 200 has to shrink to 375 by 93 to
    // fit the logo box.
    QImage wide(800, 200, QImage::Format_RGB32);
    wide.fill(Qt::red);
    ASSERT_TRUE(wide.save(dir.filePath("wide.png")));
    QFile broken(dir.filePath("broken.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The extension matches the filter but the content cannot be decoded, so the path is taken
    // over while nothing is drawn.
    broken.write("not a picture");
    broken.close();
    const LogoCase cases[] = {
        {"readable, OK", true, true},
        {"readable, Cancel", true, false},
        {"unreadable, OK", false, true},
    };
    for (const LogoCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with an empty path, so a path found at its end was stored by that case.
        SetValueGeneralSettings(9, "", nullptr);
        requests.clear();
        chosenFile = dir.filePath(c.readable ? "wide.png" : "broken.png");
        GeneralSettingsModel model(&conn, &profile);
        GeneralSettingsSheet sheet(nullptr, model, {});
        sheet.show();
        auto* button = On<QPushButton>(sheet, 7, 1275);
        QWidget* logo = sheet.findChild<QWidget*>("logo");
        ASSERT_NE(logo, nullptr);
        // Reference for the unreadable file, after which the logo area has to look exactly as
        // before.
        const QImage before = logo->grab().toImage();
        button->click();
        ASSERT_EQ(requests.size(), 1u);
        // The filter must consist of a single entry that lists a pattern for each image format Qt
        // can read here.
        const QStringList names = SaveFilterNames(requests[0].filter);
        ASSERT_EQ(names.size(), 1);
        EXPECT_TRUE(names[0].startsWith("Alla bilder (")) << names[0].toStdString();
        for (const QByteArray& format : QImageReader::supportedImageFormats())
            EXPECT_TRUE(names[0].contains("*." + QString::fromLatin1(format))) << format.toStdString();
        EXPECT_EQ(On<QLineEdit>(sheet, 7, 1277)->text(), *chosenFile);
        const QImage after = logo->grab().toImage();
        if (c.readable)
            EXPECT_EQ(Bounds(after, Qt::red), QRect(10, 50, 375, 93));
        else
            EXPECT_EQ(after, before) << "nothing is drawn";
        EXPECT_EQ(GetValueFromGeneralSettings(9, nullptr), "") << "kept only on OK";
        if (c.ok)
            sheet.accept();
        else
            sheet.reject();
        // OK stores the path even when the picture cannot be read; after Cancel the setting is
        // still empty.
        EXPECT_EQ(GetValueFromGeneralSettings(9, nullptr), c.ok ? *chosenFile : QString());
    }
    // A path typed into the edit is drawn once the edit is left.
    GeneralSettingsModel model(&conn, &profile);
    GeneralSettingsSheet sheet(nullptr, model, {});
    sheet.show();
    auto* path = On<QLineEdit>(sheet, 7, 1277);
    // The last case stored the path of the broken file, so the old text is selected first and the
    // typing replaces it instead of adding to it.
    path->selectAll();
    QTest::keyClicks(path, dir.filePath("wide.png"));
    // QLineEdit reports the end of editing on Return just as on losing the focus, so the key
    // stands for leaving the edit.
    QTest::keyClick(path, Qt::Key_Return);
    EXPECT_EQ(Bounds(sheet.findChild<QWidget*>("logo")->grab().toImage(), Qt::red), QRect(10, 50, 375, 93));
    sheet.accept();
    EXPECT_EQ(GetValueFromGeneralSettings(9, nullptr), dir.filePath("wide.png"));
    EXPECT_TRUE(boxes->boxes.empty());
}

// Cancel keeps every setting as it was, after the user changed controls on several tabs;
// what the sheet writes at once (the shown day's reset, a chosen colour) stays written.
TEST_F(SettingsWindowTest, CancelWritesNothingBeyondWhatIsWrittenAtOnce) {
    // Each starting value differs from what the edits below would store: 45 is typed over 600, and
    // a click flips a box from its stored 1 or 0.
    SetDbSetting(21, "600");
    SetDbSetting(41, "1");
    SetDbSetting(63, "0");
    SetValueGeneralSettings(18, 0, nullptr);
    SetValueGeneralSettings(13, 1, nullptr);
    MiCDateTime old;
    ASSERT_TRUE(old.SetAsDateTime("2020-05-04", MiCDateTime::DateOnly));
    DateToShow::Instance().SetDate(old);
    chosenColour = QColor(4, 5, 6);
    {
        GeneralSettingsModel model(&conn, &profile);
        GeneralSettingsSheet sheet(nullptr, model, {});
        sheet.show();
        // With setting 18 at 0, opening the sheet alone brings the shown day back to today, before
        // a tab is touched.
        EXPECT_TRUE(DateToShow::Instance().IsToday());
        QLineEdit* idle = On<QLineEdit>(sheet, 1, 1102);
        idle->selectAll();
        QTest::keyClicks(idle, "45");
        // The model already holds the typed 45 while the sheet is open, so the check of setting 21
        // below shows that Cancel does not save it.
        EXPECT_EQ(model.Value(1, 1102), "45");
        On<QCheckBox>(sheet, 1, 1103)->click();
        On<QCheckBox>(sheet, 1, 1113)->click();
        On<QCheckBox>(sheet, 9, 1350)->click();
        On<QPushButton>(sheet, 6, 1040)->click();
        // Sheet and model are destroyed at the end of this block, so the checks after it would
        // also catch a write made while they close.
        sheet.reject();
    }
    EXPECT_EQ(GetValueFromGeneralSettings(21, &conn), "600");
    EXPECT_EQ(GetValueFromGeneralSettings(41, &conn), "1");
    EXPECT_EQ(GetValueFromGeneralSettings(63, &conn), "0");
    EXPECT_EQ(GetValueFromGeneralSettings(13, nullptr), "1");
    // The green part of the chosen colour 4, 5, 6 is still stored after Cancel.
    EXPECT_EQ(profile.GetProfileInt("TEXTCOLORBKRGB", "GREEN", -1), 5);
    EXPECT_TRUE(DateToShow::Instance().IsToday());
    EXPECT_TRUE(boxes->boxes.empty());
}

} // namespace
