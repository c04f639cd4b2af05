/*
 * Writes window places straight into a profile file and checks the rectangle that WindowProfile
 * reads back. Sizes below the minimum are raised first, then the position is moved back until the
 * far edge fits into an int.
 */
#include "keldra/util/inifile.h"
#include "quorlap/views/programprofile.h"
#include "tests/support/tempdir.h"

#include <climits>
#include <gtest/gtest.h>

namespace {
struct StoredPlace {
    const char* what;
    int x, y, width, height;
    QRect expected;
};

class HostileProfile : public ::testing::TestWithParam<StoredPlace> {};

// A profile edited by hand or damaged may hold any number: the window keeps at least its
// smallest size and a rectangle whose far edge does not wrap past the int range.
TEST_P(HostileProfile, PlaceStaysAWholeRectangle) {
    const StoredPlace& c = GetParam();
    TempDir dir;
    IniFile ini(dir.File("QUORLAP.INI"));
    ini.WriteProfileInt("LAPLIST", "X", c.x);
    ini.WriteProfileInt("LAPLIST", "Y", c.y);
    ini.WriteProfileInt("LAPLIST", "WIDHT", c.width);
    ini.WriteProfileInt("LAPLIST", "HEIGHT", c.height);
    // The default rectangle differs from every expected one, so falling back to it would fail the
    // test.
    const QRect place = WindowProfile(&ini, "LAPLIST").GetRect(QRect(12, 12, 788, 588));
    EXPECT_EQ(place, c.expected) << c.what;
    EXPECT_GE(place.right(), place.left()) << c.what;
    EXPECT_GE(place.bottom(), place.top()) << c.what;
}

// In the fourth place the size 10 by 10 becomes 30 by 25, and x goes back to INT_MAX - 30 to leave
// room for it. In the last only y moves, as x 40 with width 640 fits.
INSTANTIATE_TEST_SUITE_P(Places, HostileProfile,
                         ::testing::Values(StoredPlace{"as stored", 40, 60, 640, 480,
                                                       QRect(40, 60, 640, 480)},
                                           StoredPlace{"too small", 40, 60, 3, -7, QRect(40, 60, 30, 25)},
                                           StoredPlace{"far out, huge", INT_MAX, INT_MAX, INT_MAX, INT_MAX,
                                                       QRect(0, 0, INT_MAX, INT_MAX)},
                                           StoredPlace{"far out, small", INT_MAX, INT_MAX - 5, 10, 10,
                                                       QRect(INT_MAX - 30, INT_MAX - 25, 30, 25)},
                                           StoredPlace{"far down", 40, INT_MAX - 100, 640, 480,
                                                       QRect(40, INT_MAX - 480, 640, 480)}));
} // namespace
