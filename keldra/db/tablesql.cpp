/*
 * Turns one list of column definitions into the statements with which a table view reads, saves,
 * deletes and adds rows. Columns, values and row texts belong together by index alone, so a caller
 * has to keep all three in the same order. Values travel as bound parameters, while table names,
 * field names and conditions go into the text as they stand. Where a row cannot be addressed or
 * nothing is to be set, the SQL comes back empty.
 */
#include "keldra/db/tablesql.h"

#include "keldra/db/sqltext.h"
#include "keldra/db/transaction.h"

#include <QRegularExpression>

namespace {
QString Qualified(const TableColumnDef& c) {
    if (c.table.isEmpty() || c.field.contains('.'))
        return c.field;
    return c.table + "." + c.field;
}

// A SET target takes no table: the field alone, lower-case and quoted. A field that carries
// its own quotes (a column named by a number) keeps them as they are.
QString SetTarget(const QString& field) {
    // The part after the last dot is taken, or the whole field without one: CAR.NAME becomes
    // "name". PostgreSQL matches quoted names by exact case and folds unquoted ones to lower case,
    // hence the lowering.
    const QString bare = field.section('.', -1);
    if (bare.startsWith('"'))
        return bare;
    return "\"" + bare.toLower() + "\"";
}

QString EditedValue(const QString& table) {
    // PERSON keeps its stamp as text.
    if (table.compare("PERSON", Qt::CaseInsensitive) == 0)
        return QStringLiteral("to_char(clock_timestamp(),'YYYY-MM-DD HH24:MI:SS.US')");
    return QString::fromLatin1(SqlNow);
}
} // namespace

QString BoundSql::Bind(const std::optional<QString>& value) {
    // Appending comes before counting because places start at $1; the order of the calls therefore
    // fixes the numbering.
    params.push_back(value);
    return "$" + QString::number(params.size());
}

void ExecuteInTransaction(CKalveroDB* db, const std::vector<BoundSql>& statements) {
    RunInTransaction(db, [&] {
        for (const auto& s : statements)
            db->ExecuteSQL(s.sql, s.params);
    });
}

QString TableSelectList(const std::vector<TableColumnDef>& columns) {
    QStringList list;
    for (const auto& c : columns)
        list << Qualified(c);
    return list.join(',');
}

QString TableSelectSql(const std::vector<TableColumnDef>& columns, const QString& from, const QString& where,
                       const QString& orderBy) {
    QString sql = "SELECT " + TableSelectList(columns) + " FROM " + from;
    if (!where.isEmpty())
        sql += " WHERE " + where;
    if (!orderBy.isEmpty())
        sql += " " + orderBy;
    return sql;
}

QString TableKeyCondition(const std::vector<TableColumnDef>& columns, const QString& table,
                          const std::vector<QString>& rowTexts, BoundSql& into) {
    QStringList parts;
    for (size_t i = 0; i < columns.size(); ++i) {
        const auto& c = columns[i];
        if (!c.key || c.table.compare(table, Qt::CaseInsensitive) != 0)
            continue;
        // A key column without a row text still adds its comparison. Dropping it would widen the
        // condition to more rows than the one meant.
        const QString text = i < rowTexts.size() ? rowTexts[i] : QString();
        parts << Qualified(c) + "=" + into.Bind(text);
    }
    return parts.join(" AND ");
}

bool TableHasEdited(const QString& table) {
    static const QStringList tables{"PARTICIPANT", "COUNTRY", "PERSON", "CLUB", "LAP", "RULE"};
    return tables.contains(table, Qt::CaseInsensitive);
}

BoundSql TableUpdateSql(const std::vector<TableColumnDef>& columns, const QString& table,
                        const std::vector<std::optional<QString>>& values,
                        const std::vector<QString>& rowTexts) {
    BoundSql out;
    QStringList sets;
    for (size_t i = 0; i < columns.size(); ++i) {
        const auto& c = columns[i];
        if (c.key || (c.flags & TableColumnFlag::ReadOnly) ||
            c.table.compare(table, Qt::CaseInsensitive) != 0)
            continue;
        // The SET values are bound before the key: two set columns and one key give $1 and $2 here
        // and $3 in the WHERE. A column beyond the end of values is set to NULL.
        sets << SetTarget(c.field) + "=" + out.Bind(i < values.size() ? values[i] : std::nullopt);
    }
    // Tested before the stamp is added, so a row without a column to set is not updated merely to
    // change its stamp.
    if (sets.isEmpty())
        return {};
    if (TableHasEdited(table))
        sets << "\"edited\"=" + EditedValue(table);
    QString sql = "UPDATE DBA." + table + " SET " + sets.join(',');
    const QString key = TableKeyCondition(columns, table, rowTexts, out);
    // Without a key the UPDATE would reach the whole table, so an empty statement is returned,
    // with the values bound so far dropped.
    if (key.isEmpty())
        return {};
    out.sql = sql + " WHERE " + key;
    return out;
}

BoundSql TableDeleteSql(const std::vector<TableColumnDef>& columns, const QString& tableName,
                        const std::vector<QString>& rowTexts) {
    BoundSql out;
    // Cuts the four characters of "DBA." so that "DBA.CAR" matches columns qualified with CAR;
    // tableName must carry that prefix.
    const QString key = TableKeyCondition(columns, tableName.mid(4), rowTexts, out);
    if (key.isEmpty())
        return {};
    out.sql = "DELETE FROM " + tableName + " WHERE " + key;
    return out;
}

QString TableInsertSql(const std::vector<TableColumnDef>& columns, const QString& tableName) {
    // The first key column is enough: it is given DEFAULT, and the columns not named take their
    // defaults as well.
    for (const auto& c : columns)
        if (c.key)
            return "INSERT INTO " + tableName + " (" + c.field + ") VALUES (DEFAULT)";
    return QString();
}

BoundSql PersonParticipantsEditedSql(const std::vector<TableColumnDef>& columns,
                                     const std::vector<QString>& rowTexts, const QString& activityCondition) {
    BoundSql out;
    const QString key = TableKeyCondition(columns, QStringLiteral("PERSON"), rowTexts, out);
    // A blank activity condition would leave an empty WHERE in the subselect, which is a syntax
    // error.
    if (key.isEmpty() || activityCondition.trimmed().isEmpty())
        return {};
    out.sql = QStringLiteral("UPDATE DBA.PARTICIPANT P SET \"edited\"=") + SqlNow +
              " WHERE P.PERSON IN (SELECT AUTOID FROM DBA.PERSON WHERE " + key +
              ") AND P.ACTIVITY IN (SELECT AUTOID FROM DBA.ACTIVITY WHERE " + activityCondition + ")";
    return out;
}

TableCellValue TableValueOfCell(unsigned flags, const QString& text, bool checked,
                                const TableLookupMap* map) {
    // The order of the tests matters: lookups and check boxes are settled before the empty text
    // is, so an unchecked box gives "0" and not NULL.
    if (flags & TableColumnFlag::Lookup) {
        if (!map)
            return {std::nullopt, false};
        // A name that is not in the map, or has an empty id, is stored as NULL and still counts as
        // valid; only a missing map is an error.
        const auto found = map->find(text.toStdString());
        if (found == map->end() || found->second.empty())
            return {};
        return {QString::fromStdString(found->second)};
    }
    if (flags & TableColumnFlag::CheckBox)
        return {QString(checked ? "1" : "0")};
    if (text.isEmpty())
        return {};
    if (flags & TableColumnFlag::Number) {
        // Accepts " -1.5 " and returns it trimmed; "1,5", ".5" and "5." are refused.
        static const QRegularExpression number("^\\s*[-+]?\\d+(\\.\\d+)?\\s*$");
        if (!number.match(text).hasMatch())
            return {std::nullopt, false};
        return {text.trimmed()};
    }
    return {text};
}
