#pragma once

#include "keldra/db/kalverodb.h"

// A connection that counts the statements it sends.
class CountingConnection : public CKalveroDB {
public:
    long statements = 0;

protected:
    PgResult RunStatement(const QString& sql) override {
        ++statements;
        return CKalveroDB::RunStatement(sql);
    }
};
