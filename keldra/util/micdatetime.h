#pragma once

#include <QString>
#include <cstdint>

// A point in time: seconds since the epoch plus microseconds. Text forms and
// calendar parts use the machine's local zone, the same zone as the database session.
class MiCDateTime {
public:
    enum TypeOperation { DateAndTime = 0, DateOnly = 1, TimeOnly = 2 };

    MiCDateTime(); // now, microseconds 0
    explicit MiCDateTime(int64_t seconds, int microseconds = 0);

    bool operator==(const MiCDateTime& o) const { return m_Seconds == o.m_Seconds && m_Micro == o.m_Micro; }
    bool operator!=(const MiCDateTime& o) const { return !(*this == o); }
    bool operator<(const MiCDateTime& o) const;
    bool operator>(const MiCDateTime& o) const { return o < *this; }

    int64_t GetSeconds() const { return m_Seconds; }
    int GetMillionOfSeconds() const { return m_Micro; }
    void SetSeconds(int64_t seconds, int microseconds = 0);

    // Parts outside their range take this value's current local part; always true.
    bool Set(int year, int month, int day, int hour, int minute, int second, int ignored, int microseconds);
    bool SetAsDateTime(const QString& text, TypeOperation type);

    QString GetAsString() const;     // 2026-12-08 01:02:03.000045
    QString GetAsTimeString() const; // 01:02:03
    QString GetAsDateString() const; // 2026-12-08

    bool IsOtherDateLess(const MiCDateTime& other) const;
    bool IsOtherDateEqual(const MiCDateTime& other) const;

private:
    int64_t m_Seconds = 0;
    int m_Micro = 0;
};
