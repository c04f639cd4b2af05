/*
 * Writes the visible cells of a grid view to disk as a web page or as tab-separated text, the
 * latter also under a spreadsheet name. SaveByPath chooses the format from the path, and the
 * matching save function collects the cells with WrittenRows, builds the whole content in memory
 * and hands it to WriteFile. WriteFile tells the user about failures itself, so callers get a
 * plain true or false.
 */
#include "quorlap/views/gridexport.h"

#include "keldra/model/activity.h"
#include "keldra/util/prompter.h"
#include "quorlap/views/kalverogrid.h"
#include "quorlap/views/kalverogridctrl.h"

#include <QFile>

namespace GridExport {
namespace {

constexpr const char* kLineEnd = "\r\n";

bool NeverWrittenCaption(int id) {
    // Both ends of the ranges count: 375 and 377 are left out, 374 and 378 are written.
    return id == 242 || (id >= 375 && id <= 377) || (id >= 571 && id <= 573);
}

QString EscapeHtml(const QString& text) {
    QString out = text;
    // The ampersand goes first; done later, it would turn the &lt; made from < into &amp;lt;.
    // Quotes stay as they are, because the result is placed between tags and not in attributes.
    out.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    out.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    out.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return out;
}

QByteArray TabRows(const std::vector<QStringList>& rows, bool colonsToStops) {
    QByteArray out;
    for (const QStringList& row : rows) {
        for (QString cell : row) {
            if (colonsToStops)
                cell.replace(QLatin1Char(':'), QLatin1Char('.'));
            // Each cell is followed by a tab, the last one too, so cells a and b give a, tab, b,
            // tab and the line end. With colonsToStops, 1:02.5 becomes 1.02.5.
            out += cell.toUtf8() + '\t';
        }
        out += kLineEnd;
    }
    return out;
}

} // namespace

Kind KindOfPath(const QString& path) {
    // The order of the tests decides when a path holds several endings: a.html.txt is saved as a
    // web page. Searching from position 1 means a path that merely begins with .html does not
    // match here.
    if (path.indexOf(QStringLiteral(".html"), 1) > 0)
        return Kind::Html;
    if (path.contains(QStringLiteral(".txt")))
        return Kind::Text;
    if (path.contains(QStringLiteral(".xls")))
        return Kind::Xls;
    return Kind::None;
}

std::vector<int> WrittenColumns(const CKalveroGrid& view) {
    std::vector<int> columns;
    const CKalveroGridCtrl* grid = view.GetGridCtrl();
    if (!grid)
        return columns;
    const auto& records = view.GetColumns();
    for (int col = 0; col < grid->GetColumnCount(); ++col) {
        // A column narrowed to nothing is treated as hidden, even if its record says it is shown.
        if (grid->GetColumnWidth(col) < 1)
            continue;
        if (!records.empty()) {
            const int r = view.RecordOfColumn(col);
            // A column without a matching record has nothing to hide it, so it is written.
            if (r >= 0 && r < int(records.size())) {
                const ColumnRecord& record = records[size_t(r)];
                if (!record.show || NeverWrittenCaption(record.id))
                    continue;
            }
        }
        columns.push_back(col);
    }
    return columns;
}

std::vector<QStringList> WrittenRows(const CKalveroGrid& view) {
    std::vector<QStringList> rows;
    const CKalveroGridCtrl* grid = view.GetGridCtrl();
    if (!grid)
        return rows;
    const std::vector<int> columns = WrittenColumns(view);
    // Starts at row 0, so the heading row is exported as the first row. The column list is worked
    // out once, which gives every row the same number of cells.
    for (int row = 0; row < grid->GetRowCount(); ++row) {
        QStringList cells;
        for (int col : columns)
            cells << grid->GetItemText(row, col);
        rows.push_back(cells);
    }
    return rows;
}

QByteArray AsHtml(const std::vector<QStringList>& rows, const QString& title, const QString& footer) {
    QByteArray out;
    // The charset named here must agree with the toUtf8 calls that encode the title, cells and
    // footer.
    out += "<HTML>\r\n<head>\r\n"
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\r\n"
           "<meta name=\"description\" content=\"Quorlap\">\r\n</head>\r\n";
    out += "<H2 align=\"center\">" + EscapeHtml(title).toUtf8() + "</H2>";
    out += "<TABLE BORDER=2 CELLSPACING=0 CELLPADDING=2 align=\"center\">\r\n";
    for (const QStringList& row : rows) {
        out += "<tr>\r\n";
        for (const QString& cell : row)
            out += "<td>\r\n" + EscapeHtml(cell).toUtf8() + "</td>\r\n";
        out += "</tr>\r\n";
    }
    out += "</TABLE>\r\n<H3 align=\"center\">" + EscapeHtml(footer).toUtf8() + "</H3></HTML>\r\n";
    return out;
}

QByteArray AsText(const std::vector<QStringList>& rows, const QString& title, const QString& footer) {
    // A blank line follows the title and another comes before the footer; each row already ends
    // its own line.
    return title.toUtf8() + kLineEnd + kLineEnd + TabRows(rows, false) + kLineEnd + footer.toUtf8();
}

QByteArray AsXls(const std::vector<QStringList>& rows, const QString& title, const QString& footer) {
    // Unlike the text format this has no blank lines, and colons become stops in the cells but not
    // in the title or footer.
    return title.toUtf8() + kLineEnd + TabRows(rows, true) + footer.toUtf8();
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        KMessageBox(file.errorString(), MessageBox::MB_OK | MessageBox::MB_ICONERROR);
        return false;
    }
    // A full disk may only show when the buffered bytes reach it.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.close();
        KMessageBox(QStringLiteral("Unable to save grid list"), MessageBox::MB_OK | MessageBox::MB_ICONERROR);
        return false;
    }
    file.close();
    // Closing can still report an error, so success is decided only after it.
    if (file.error() != QFileDevice::NoError) {
        KMessageBox(QStringLiteral("Unable to save grid list"), MessageBox::MB_OK | MessageBox::MB_ICONERROR);
        return false;
    }
    return true;
}

QString Footer(const QString& organiserLine, const Activity* activity) {
    // Without an activity there is no date or stop time to add, and the organiser line stands
    // alone.
    if (!activity)
        return organiserLine;
    return organiserLine + QStringLiteral("    ") + activity->GetDate().GetAsDateString() +
           QStringLiteral("    ") + activity->GetStop().GetAsTimeString();
}

bool SaveAsHtml(const CKalveroGrid& view, const QString& path, const QString& title, const QString& footer) {
    return WriteFile(path, AsHtml(WrittenRows(view), title, footer));
}

bool SaveAsText(const CKalveroGrid& view, const QString& path, const QString& title, const QString& footer) {
    return WriteFile(path, AsText(WrittenRows(view), title, footer));
}

bool SaveAsXls(const CKalveroGrid& view, const QString& path, const QString& title, const QString& footer) {
    return WriteFile(path, AsXls(WrittenRows(view), title, footer));
}

bool SaveByPath(const CKalveroGrid& view, const QString& path, const QString& title, const QString& footer) {
    switch (KindOfPath(path)) {
    case Kind::Html:
        return SaveAsHtml(view, path, title, footer);
    case Kind::Text:
        return SaveAsText(view, path, title, footer);
    case Kind::Xls:
        return SaveAsXls(view, path, title, footer);
    case Kind::None:
        break;
    }
    // A path with no known ending writes nothing and shows no message; the caller learns of it
    // from the false.
    return false;
}

} // namespace GridExport
