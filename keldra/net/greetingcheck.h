#pragma once

#include <QString>
#include <string>

// The timing program keeps a link to the communication program only when the first
// packet is its greeting: an XML document whose first element has the text
// "ZENDOR" and a "DBN" child naming the client's own database, exactly. A greeting without
// "DBN" passes only when acceptWithoutName is set (the client's database has the default name).
bool IsGreetingOfDatabase(const std::string& packet, const QString& databaseName,
                          bool acceptWithoutName = false);
