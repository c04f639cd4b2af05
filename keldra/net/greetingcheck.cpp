/*
 * Parses a packet and accepts it by its root text and database name; an empty DBN element counts
 * as an empty name, not a missing one, so acceptWithoutName does not help it.
 */
#include "keldra/net/greetingcheck.h"

#include "keldra/util/xmltext.h"

#include <cstring>
#include <tinyxml.h>

bool IsGreetingOfDatabase(const std::string& packet, const QString& databaseName, bool acceptWithoutName) {
    TiXmlDocument document;
    if (!ParseXmlText(document, packet))
        return false;
    const TiXmlElement* root = document.FirstChildElement();
    if (!root || !root->GetText() || std::strcmp(root->GetText(), "ZENDOR") != 0)
        return false;
    const TiXmlElement* dbn = root->FirstChildElement("DBN");
    if (!dbn)
        return acceptWithoutName;
    const char* name = dbn->GetText() ? dbn->GetText() : "";
    return databaseName.toStdString() == name;
}
