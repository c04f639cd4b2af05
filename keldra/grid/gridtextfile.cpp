// The grid as a delimited text file: one line per row, fixed rows included.
#include "keldra/grid/gridctrl.h"
#include "keldra/util/prompter.h"

#include <QFile>

namespace {

void ReportOpenFailure(const QFile& file) {
    KMessageBox(QStringLiteral("%1: %2").arg(file.fileName(), file.errorString()),
                MessageBox::MB_OK | MessageBox::MB_ICONERROR);
}

} // namespace

bool CGridCtrl::Save(const QString& fileName, char separator) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ReportOpenFailure(file);
        return false;
    }
    // Texts go out as they are: a separator or line break inside a text is not escaped.
    const QChar sep = QLatin1Char(separator);
    QString line;
    for (int row = 0; row < m_nRows; ++row) {
        line.clear();
        for (int col = 0; col < m_nCols; ++col) {
            line += GetItemText(row, col);
            line += col + 1 < m_nCols ? sep : QLatin1Char('\n');
        }
        if (file.write(line.toUtf8()) < 0) {
            KMessageBox(QStringLiteral("Unable to save grid list"));
            return false;
        }
    }
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        KMessageBox(QStringLiteral("Unable to save grid list"));
        return false;
    }
    return true;
}

bool CGridCtrl::Load(const QString& fileName, char separator) {
    if (m_bVirtualMode)
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ReportOpenFailure(file);
        return false;
    }
    DeleteAllItems();

    const QChar sep = QLatin1Char(separator);
    // Whole lines of any length; the field after the last separator counts even when empty,
    // so that what Save wrote comes back with all its columns.
    auto readFields = [&file, sep](QStringList* fields) {
        QByteArray bytes = file.readLine();
        if (bytes.isEmpty())
            return false;
        if (bytes.endsWith('\n'))
            bytes.chop(1);
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        *fields = QString::fromUtf8(bytes).split(sep);
        return true;
    };

    QStringList fields;
    bool ok = true;
    if (readFields(&fields)) {
        for (const QString& heading : fields)
            InsertColumn(heading, TextFormat::DT_CENTER | TextFormat::DT_VCENTER | TextFormat::DT_SINGLELINE,
                         -1);
        while (readFields(&fields)) {
            const int row = InsertRow(fields.value(0));
            if (row < 0) {
                ok = false;
                break;
            }
            for (int col = 1; col < fields.size() && col < m_nCols; ++col)
                SetItemText(row, col, fields[col]);
        }
    }
    if (!ok || file.error() != QFileDevice::NoError) {
        KMessageBox(QStringLiteral("Unable to load grid data"));
        return false;
    }
    AutoSizeColumns(unsigned(GetAutoSizeStyle()));
    return true;
}
