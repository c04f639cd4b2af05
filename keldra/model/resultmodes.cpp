/*
 * Translates between a row of the result-mode list and the mode name with its lap count. Texts,
 * FromIndex and ToIndex each build the same order on their own, so a change to one needs the
 * others changed too. The same activity and withNumberOfLaps must be passed to all three, because
 * both shift the rows.
 */
#include "keldra/model/resultmodes.h"

#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"

namespace {
struct PointMode {
    int text;
    const char* mode;
};
// The order is the list order: entry 0 is row 1, as "Position" takes row 0.
constexpr PointMode kPointModes[] = {{801, "Point"},
                                     {583, "PointBestTime"},
                                     {631, "PointRandom"},
                                     {582, "PointStartPos"},
                                     {825, "PointPriority"}};
constexpr int kMaxLaps = 5;

bool HasChildren(const Activity* a) {
    return a && a->HasChild();
}

bool Herring(const Activity* a) {
    return a && a->AllowHerringBoneCalculateResult();
}

// Index of "DiffTime"; the lap modes follow it.
int Base(bool withNumberOfLaps, const Activity* a) {
    // Row 0 plus the five points modes put "DiffTime" at 6 when there are heats below, and
    // withNumberOfLaps then has no effect. Otherwise it is at 2 or 1.
    if (HasChildren(a))
        return 1 + static_cast<int>(std::size(kPointModes));
    return withNumberOfLaps ? 2 : 1;
}

// The language text with its number in place of the first "%d"; the text comes from a
// file, so it is never used as a format.
QString WithCount(int textId, int count) {
    QString text = CMiString::GetLangString(textId);
    const int at = text.indexOf(QLatin1String("%d"));
    if (at >= 0)
        text.replace(at, 2, QString::number(count));
    return text;
}
} // namespace

QStringList ResultModes::Texts(bool withNumberOfLaps, const Activity* activity) {
    QStringList texts{CMiString::GetLangString(434)};
    if (HasChildren(activity)) {
        for (const PointMode& m : kPointModes)
            texts << CMiString::GetLangString(m.text);
    } else if (withNumberOfLaps) {
        texts << CMiString::GetLangString(360);
    }
    texts << CMiString::GetLangString(383) << CMiString::GetLangString(135);
    const bool herring = Herring(activity);
    if (herring)
        texts << CMiString::GetLangString(617);
    // Starts at 2 because the one-lap texts were added above without a count.
    for (int n = 2; n <= kMaxLaps; ++n) {
        texts << WithCount(433, n);
        if (herring)
            texts << WithCount(618, n);
    }
    return texts;
}

void ResultModes::FromIndex(int index, QString& mode, int& laps, bool withNumberOfLaps,
                            const Activity* activity) {
    // Set first so that the modes returning early have a lap count of 1.
    laps = 1;
    if (index == 0) {
        mode = QStringLiteral("Position");
        return;
    }
    const bool children = HasChildren(activity);
    if (children && index <= static_cast<int>(std::size(kPointModes))) {
        mode = QString::fromLatin1(kPointModes[index - 1].mode);
        return;
    }
    if (!children && withNumberOfLaps && index == 1) {
        mode = QStringLiteral("NumberOfLaps");
        return;
    }
    const int base = Base(withNumberOfLaps, activity);
    if (index == base) {
        mode = QStringLiteral("DiffTime");
        return;
    }
    // Rows after "DiffTime" alternate when herring-bone is allowed: c = 3 is "BestLap" over 2 laps
    // and c = 4 is "BestLapHerring" over 2. Otherwise c is the lap count itself.
    const int c = index - base;
    if (Herring(activity)) {
        mode = c % 2 ? QStringLiteral("BestLap") : QStringLiteral("BestLapHerring");
        laps = (c + 1) / 2;
    } else {
        mode = QStringLiteral("BestLap");
        laps = c;
    }
}

int ResultModes::ToIndex(const QString& mode, int laps, bool withNumberOfLaps, const Activity* activity) {
    if (mode == QLatin1String("Position"))
        return 0;
    const bool children = HasChildren(activity);
    if (children)
        for (size_t i = 0; i < std::size(kPointModes); ++i)
            if (mode == QLatin1String(kPointModes[i].mode))
                return static_cast<int>(i) + 1;
    if (!children && withNumberOfLaps && mode == QLatin1String("NumberOfLaps"))
        return 1;
    const int base = Base(withNumberOfLaps, activity);
    if (mode == QLatin1String("DiffTime"))
        return base;
    // Reverses the alternation: 2 laps give 3 for "BestLap" and 4 for another mode. Without
    // herring-bone the mode name is not looked at, so any name not matched above lands on the row
    // of its lap count.
    int n = laps == 0 ? 1 : laps;
    if (Herring(activity))
        n = mode == QLatin1String("BestLap") ? 2 * n - 1 : 2 * n;
    return base + n;
}
