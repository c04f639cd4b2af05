#pragma once

#include "keldra/grid/gridprint.h"

#include <QFile>
#include <QPrinter>
#include <QRegularExpression>
#include <QString>
#include <functional>

// The number of pages of a PDF file written by the print tests; -1 when there is none.
inline int PdfPages(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return int(QString::fromLatin1(f.readAll()).count(QRegularExpression("/Type\\s*/Page[^s]")));
}

// The printer choice of print tests: the job goes to a PDF file, or is cancelled while answer
// is false; the chooser counts its calls, keeps the job's document name and runs a step while
// it is open.
class PdfPrinting {
protected:
    PdfPrinting() = default;
    ~PdfPrinting() { InstallGridPrinterChooser({}); }
    PdfPrinting(const PdfPrinting&) = delete;
    PdfPrinting& operator=(const PdfPrinting&) = delete;

    void InstallPdfChooser(const QString& pdf) {
        InstallGridPrinterChooser([this, pdf](QPrinter* printer, QWidget*) {
            ++chooserCalls;
            if (duringChoice)
                duringChoice();
            if (!answer)
                return false;
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(pdf);
            docName = printer->docName();
            return true;
        });
    }

    int chooserCalls = 0;
    bool answer = true;
    QString docName;
    std::function<void()> duringChoice;
};
