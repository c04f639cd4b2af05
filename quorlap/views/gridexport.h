#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

class Activity;
class CKalveroGrid;

// Saving a list view's grid as a web page, a text file or a tab-separated spreadsheet file.
namespace GridExport {

enum class Kind { None, Html, Text, Xls };

// ".html" after the first character wins over ".txt", which wins over ".xls".
Kind KindOfPath(const QString& path);

// The grid columns that are written: not a column whose record is hidden or is a live
// comparison or mark column, not a column narrower than one pixel.
std::vector<int> WrittenColumns(const CKalveroGrid& view);
// Every grid row, header rows included, of the written columns as the grid shows them.
std::vector<QStringList> WrittenRows(const CKalveroGrid& view);

// The file contents, UTF-8 with CR LF line ends.
QByteArray AsHtml(const std::vector<QStringList>& rows, const QString& title, const QString& footer);
QByteArray AsText(const std::vector<QStringList>& rows, const QString& title, const QString& footer);
QByteArray AsXls(const std::vector<QStringList>& rows, const QString& title, const QString& footer);

// Creates path anew and writes bytes. A file that cannot be created reports the system's
// error text through the prompter; a failed write reports "Unable to save grid list".
bool WriteFile(const QString& path, const QByteArray& bytes);

// The organiser's line; with an activity followed by its date and its stop time.
QString Footer(const QString& organiserLine, const Activity* activity);

bool SaveAsHtml(const CKalveroGrid& view, const QString& path, const QString& title, const QString& footer);
bool SaveAsText(const CKalveroGrid& view, const QString& path, const QString& title, const QString& footer);
bool SaveAsXls(const CKalveroGrid& view, const QString& path, const QString& title, const QString& footer);
// By the kind of the path; false and nothing written for none.
bool SaveByPath(const CKalveroGrid& view, const QString& path, const QString& title, const QString& footer);

} // namespace GridExport
