/*
 * Checks that the toolbar pictures, tree pictures and window icons can be loaded, have the
 * requested size and differ from one another. The first three tests gather a name and an image per
 * index and hand both maps to ExpectOwnPictures once a set is complete. A further test points
 * KELDRA_DATA_DIR at an empty temporary folder to show that pictures are looked up there at run
 * time. The last one opens real windows through the grids fixture and compares the icon they carry
 * with the one WindowIcon returns.
 */
#include "quorlap/main/activitytreepictures.h"
#include "quorlap/main/kalverodlg.h"
#include "quorlap/main/toolbartable.h"
#include "quorlap/views/passingdlg.h"
#include "quorlap/views/pictures.h"
#include "quorlap/views/registerwindows.h"
#include "quorlap/views/resultwindows.h"
#include "quorlap/views/startgridgraphicdlg.h"
#include "quorlap/views/startlistracingdlg.h"
#include "quorlap/views/statisticswindows.h"
#include "tests/quorlap/grids_harness.h"
#include "tests/support/tempdir.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <functional>
#include <set>

namespace {

// The picture indexes of the tree's picture table: heats by status, groups, participants,
// each with its selected picture.
const int kTreeIndexes[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  12, 13, 14, 15,
                            17, 18, 19, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35};
// The large icons of the program and its windows.
const int kWindowIcons[] = {101, 174, 207, 216, 228, 368, 371, 372};

// Buttons that share a picture fold into one entry, so an index is tested once and a button added
// to the table is covered without a change here.
std::set<int> ToolbarIndexes() {
    std::set<int> indexes;
    for (const ToolbarTable::Button& b : ToolbarTable::Buttons())
        indexes.insert(b.picture);
    return indexes;
}

// A drawn picture: of the asked size, with something on it, and more than one colour.
void ExpectDrawn(const QPixmap& pixmap, const QSize& size, const QString& what) {
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // check.
    ASSERT_FALSE(pixmap.isNull()) << what.toStdString();
    EXPECT_EQ(pixmap.size(), size) << what.toStdString();
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int covered = 0;
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128) {
                ++covered;
                // Alpha is forced to opaque before counting, so one colour at two opacities, as on
                // a smoothed edge, doesn't pass for two colours.
                colours.insert(image.pixel(x, y) | 0xff000000);
            }
    // More than an eighth of the area must be covered: 32 by 32 is 1024 pixels, an eighth is 128,
    // so at least 129 are needed.
    EXPECT_GT(covered, image.width() * image.height() / 8) << what.toStdString();
    EXPECT_GE(colours.size(), 2u) << what.toStdString();
}

// Fully transparent pixels are skipped because their colour can't be seen. An empty picture would
// therefore count as grey, which is why ExpectDrawn runs on the same pixmap beforehand.
bool AllGrey(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) > 0 && (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p)))
                return false;
        }
    return true;
}

// Every index has a file of its own and the pictures differ from each other.
void ExpectOwnPictures(const std::map<int, QString>& names, const std::map<int, QImage>& images) {
    std::set<QString> files;
    for (const auto& [index, name] : names) {
        EXPECT_FALSE(name.isEmpty()) << index;
        EXPECT_TRUE(QFile::exists(PictureFile(name))) << name.toStdString();
        EXPECT_TRUE(files.insert(name).second) << "shared by two indexes: " << name.toStdString();
    }
    // The inner loop starts after the outer one, so a pair is compared once; the 27 tree indexes
    // give 27 * 26 / 2 = 351 comparisons.
    for (auto a = images.begin(); a != images.end(); ++a)
        for (auto b = std::next(a); b != images.end(); ++b)
            EXPECT_NE(a->second, b->second) << "indexes " << a->first << " and " << b->first;
}

TEST(PicturesTest, EveryToolbarIndexHasItsOwnPictureInThreeStatesAtEverySize) {
    const std::set<int> indexes = ToolbarIndexes();
    // The 40 by 30 entry isn't square, so a picture that took its side from one dimension alone
    // would fail the size check.
    for (const QSize size : {QSize(32, 32), QSize(16, 16), QSize(24, 24), QSize(48, 48), QSize(40, 30)}) {
        std::map<int, QString> names;
        std::map<int, QImage> images;
        for (int index : indexes) {
            const QString what = QStringLiteral("toolbar %1 at %2").arg(index).arg(size.width());
            names[index] = ToolbarPictureName(index);
            const QPixmap normal = ToolbarPicture(index, size, PictureState::Normal);
            const QPixmap disabled = ToolbarPicture(index, size, PictureState::Disabled);
            const QPixmap hot = ToolbarPicture(index, size, PictureState::Hot);
            ExpectDrawn(normal, size, what);
            ExpectDrawn(disabled, size, what + " disabled");
            ExpectDrawn(hot, size, what + " hot");
            // Without this check a picture that is grey to begin with would make the disabled
            // check below meaningless.
            EXPECT_FALSE(AllGrey(normal)) << what.toStdString();
            EXPECT_TRUE(AllGrey(disabled)) << what.toStdString();
            EXPECT_NE(hot.toImage(), normal.toImage()) << what.toStdString();
            images[index] = normal.toImage();
        }
        ExpectOwnPictures(names, images);
    }
}

TEST(PicturesTest, EveryRowOfTheTreeTableHasItsOwnPicture) {
    for (const QSize size : {QSize(16, 16), QSize(32, 32)}) {
        std::map<int, QString> names;
        std::map<int, QImage> images;
        for (int index : kTreeIndexes) {
            names[index] = TreePictureName(index);
            const QPixmap picture = TreePicture(index, size);
            ExpectDrawn(picture, size, QStringLiteral("tree %1").arg(index));
            images[index] = picture.toImage();
        }
        ExpectOwnPictures(names, images);
    }
}

TEST(PicturesTest, EveryWindowIconHasItsOwnPicture) {
    std::map<int, QString> names;
    std::map<int, QImage> images;
    for (int resource : kWindowIcons) {
        names[resource] = WindowIconName(resource);
        const QIcon icon = WindowIcon(resource);
        ASSERT_FALSE(icon.isNull()) << resource;
        // QIcon may hand back a smaller pixmap than requested, so the exact size check shows that
        // the icon really serves all three sides.
        for (int side : {16, 32, 48})
            ExpectDrawn(icon.pixmap(side, side), QSize(side, side), QStringLiteral("icon %1").arg(resource));
        images[resource] = icon.pixmap(32, 32).toImage();
    }
    ExpectOwnPictures(names, images);
}

TEST(PicturesTest, PicturesAreReadFromTheInstallationFolder) {
    TempDir install;
    // The environment belongs to the whole process, so the old value is kept here and put back on
    // the last line.
    const QByteArray old = qgetenv("KELDRA_DATA_DIR");
    qputenv("KELDRA_DATA_DIR", install.Path().toLocal8Bit());
    // An installation without the pictures shows none rather than failing.
    EXPECT_TRUE(ToolbarPicture(13, QSize(32, 32)).isNull());
    EXPECT_TRUE(TreePicture(8, QSize(16, 16)).isNull());

    // QFile::copy doesn't create folders, so the path has to exist first.
    QDir(install.Path()).mkpath(QStringLiteral("pictures/toolbar"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KELDRA_SOURCE_DATA_DIR "/pictures/toolbar/start-heat.svg"),
                            install.Path() + QStringLiteral("/pictures/toolbar/start-heat.svg")));
    // The same index and size gave a null pixmap above, so an earlier miss must not be remembered
    // once the file is there.
    ExpectDrawn(ToolbarPicture(13, QSize(32, 32)), QSize(32, 32), QStringLiteral("installed"));
    qputenv("KELDRA_DATA_DIR", old);
}

class WindowIconsTest : public GridsTest {
protected:
    // The profile is set before the main window adds the new window, so it is already in place for
    // whatever happens while adding.
    template <class Window> QWidget* Open() {
        auto* window = new Window(&m_Main, m_Conn);
        window->SetProfile(&m_Ini);
        m_Main.AddAndCreatThisDialog(window);
        return window;
    }
};

TEST_F(WindowIconsTest, WindowsShowTheirIcon) {
    // Wrapping Open in functions lets one table hold different window types, and a window is built
    // when its row is reached.
    const std::pair<int, std::function<QWidget*()>> windows[] = {
        {372, [&] { return Open<StartGridGraphicDlg>(); }},
        {371, [&] { return Open<StartListRacingDlg>(); }},
        {207, [&] { return Open<RaceResultDlg>(); }},
        {368, [&] { return Open<SecretaryDlg>(); }},
        {216, [&] { return Open<QualifyDlg>(); }},
        {228, [&] { return Open<PassingDlg>(); }},
        {174, [&] { return Open<CarDlg>(); }},
    };
    for (const auto& [resource, open] : windows) {
        QWidget* window = open();
        EXPECT_EQ(window->property("iconResource").toInt(), resource);
        // QIcon has no equality operator, so the icons are compared through their rendered images.
        EXPECT_EQ(window->windowIcon().pixmap(32, 32).toImage(),
                  WindowIcon(resource).pixmap(32, 32).toImage())
            << resource;
    }
}

} // namespace
