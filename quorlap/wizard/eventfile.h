#pragma once

#include <QString>
#include <vector>

// One event of the event file.
struct EventEntry {
    QString name;
    QString date;
    QString eventClass;
};

// What reading the event file found: the parser's error text when it could not be read.
struct EventReading {
    bool read = false;
    QString error;
    std::vector<EventEntry> events;
};

// Reads the event file (XML, UTF-8): the events of its Events element, in file order.
EventReading ReadEventFile(const QString& path);
