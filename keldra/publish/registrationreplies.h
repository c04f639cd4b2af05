#pragma once

#include <QString>
#include <string>
#include <vector>

// What the timing program takes from the replies of the online registration service. A reply
// that is not JSON or holds no list of the kind asked for gives nothing; items without the
// fields that matter are skipped.

struct ServiceActivity {
    int id = 0;
    QString name;
    QString updated; // "YYYY-MM-DD HH:MM:SS" as the service sends it
};

struct ServicePerson {
    QString alias, email, lastName, mobile;
    int sendEmail = 0;
};

// The races of reply.activitys with a whole-number id.
std::vector<ServiceActivity> ReadServiceActivities(const std::string& reply);
// The persons of reply.persons that are objects.
std::vector<ServicePerson> ReadServicePersons(const std::string& reply);
