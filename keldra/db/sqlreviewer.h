#pragma once

#include <QString>
#include <memory>

class CKalveroDB;

// Shows a statement to the developer before it runs (debug level bit 4). The SQL
// console installs itself here; without a reviewer statements run unreviewed.
class SqlReviewer {
public:
    virtual ~SqlReviewer() = default;
    // May change the text; false when the developer cancelled.
    virtual bool Review(QString& sql, CKalveroDB* db) = 0;
};

void InstallSqlReviewer(std::shared_ptr<SqlReviewer> reviewer);
std::shared_ptr<SqlReviewer> CurrentSqlReviewer();
