// Local times read as MiCDateTime against mktime on every one, in zones whose clocks jump
// and repeat by whole and by half hours, on the days they do and on random days: the
// same seconds in the same order, the repeated hour included.
#include "keldra/util/micdatetime.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {
// Sets TZ for one test and puts the old one back.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            m_Old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        if (m_Old)
            setenv("TZ", m_Old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> m_Old;
};

struct Day {
    int year, month, day;
};

struct Wall {
    int year, month, day, hour, minute, second;
};

// mktime starts from its last answer; both runs start from the same one.
void SameStart() {
    std::tm parts{};
    parts.tm_year = 126;
    parts.tm_mon = 0;
    parts.tm_mday = 15;
    parts.tm_hour = 12;
    parts.tm_isdst = -1;
    std::mktime(&parts);
}

std::vector<Wall> Times(std::mt19937& random, const std::vector<Day>& days) {
    std::vector<Wall> times;
    for (int i = 0; i < 4000; ++i) {
        const Day& d = days[random() % days.size()];
        Wall w{d.year, d.month, d.day, 0, 0, 0};
        if (random() % 3 == 0) {
            w.year = 2020 + int(random() % 10);
            w.month = 1 + int(random() % 12);
            w.day = 1 + int(random() % 31);
        }
        // Mostly the night hours in which clocks change, in runs as laps come.
        w.hour = random() % 4 ? int(random() % 5) : int(random() % 24);
        w.minute = int(random() % 60);
        w.second = int(random() % 60);
        const int run = 1 + int(random() % 6);
        for (int k = 0; k < run; ++k) {
            times.push_back(w);
            w.second = (w.second + 7) % 60;
        }
    }
    return times;
}
} // namespace

TEST(MiCDateTimeZones, SameSecondsAsMktimeOnEveryCall) {
    const struct {
        const char* zone;
        std::vector<Day> days; // days of clock changes
    } zones[] = {
        {"Europe/Stockholm", {{2026, 3, 29}, {2026, 10, 25}, {2024, 10, 27}}},
        {"America/New_York", {{2026, 3, 8}, {2026, 11, 1}}},
        {"Australia/Lord_Howe", {{2026, 4, 5}, {2026, 10, 4}}}, // half-hour changes
        {"America/St_Johns", {{2026, 3, 8}, {2026, 11, 1}}},    // half-hour offset
        {"UTC", {{2026, 6, 1}}},
    };
    std::mt19937 random(1234);
    for (const auto& z : zones) {
        ZoneScope scope(z.zone);
        const std::vector<Wall> times = Times(random, z.days);
        std::vector<int64_t> got;
        SameStart();
        for (const Wall& w : times) {
            MiCDateTime t(0);
            t.Set(w.year, w.month, w.day, w.hour, w.minute, w.second, 0, 250);
            got.push_back(t.GetSeconds());
            ASSERT_EQ(t.GetMillionOfSeconds(), 250);
        }
        SameStart();
        for (size_t i = 0; i < times.size(); ++i) {
            const Wall& w = times[i];
            std::tm parts{};
            parts.tm_year = w.year - 1900;
            parts.tm_mon = w.month - 1;
            parts.tm_mday = w.day;
            parts.tm_hour = w.hour;
            parts.tm_min = w.minute;
            parts.tm_sec = w.second;
            parts.tm_isdst = -1;
            ASSERT_EQ(got[i], int64_t(std::mktime(&parts)))
                << z.zone << " " << w.year << "-" << w.month << "-" << w.day << " " << w.hour << ":"
                << w.minute << ":" << w.second << " (call " << i << ")";
        }
    }
}

TEST(MiCDateTimeZones, ReadsFollowAChangedZone) {
    MiCDateTime t(0);
    {
        ZoneScope scope("UTC");
        t.Set(2026, 6, 1, 12, 0, 0, 0, 0);
        EXPECT_EQ(t.GetSeconds(), 1780315200);
    }
    ZoneScope scope("Europe/Stockholm");
    t.Set(2026, 6, 1, 12, 0, 0, 0, 0);
    EXPECT_EQ(t.GetSeconds(), 1780315200 - 2 * 3600);
}
