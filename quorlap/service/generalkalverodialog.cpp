/*
 * Holds the connection and fonts that the program's windows borrow through raw pointers, and the
 * defaults for taking a lap and reporting a failed print.
 */
#include "quorlap/service/generalkalverodialog.h"

#include "keldra/db/kalverodb.h"
#include "keldra/model/lap.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/prompter.h"

CGeneralKalveroDialog::CGeneralKalveroDialog(QWidget* parent, std::unique_ptr<CKalveroDB> db)
    : QDialog(parent), m_pDB(db ? std::move(db) : std::make_unique<CKalveroDB>()),
      m_pCommonFont(std::make_unique<QFont>()), m_pPrinterFont(std::make_unique<QFont>()),
      m_pPrinterHeaderFont(std::make_unique<QFont>()), m_pPrinterFooterFont(std::make_unique<QFont>()) {}

// The connection goes last, after the fonts. Child widgets are deleted later still, by the Qt base
// class, so their destructors must not use either.
CGeneralKalveroDialog::~CGeneralKalveroDialog() {
    KELDRA_TRACE("CGeneralKalveroDialog::~CGeneralKalveroDialog");
    m_pCommonFont.reset();
    m_pPrinterHeaderFont.reset();
    m_pPrinterFooterFont.reset();
    m_pPrinterFont.reset();
    m_pDB.reset();
}

// The lap is gone when this returns, even though the answer is false, so the caller must not touch
// or delete it.
bool CGeneralKalveroDialog::AddLap(int, int, Lap* lap) {
    // Ownership passed: a window that does not keep the lap must not leak it.
    delete lap;
    return false;
}

void CGeneralKalveroDialog::PrintFailed(const QString& docName) {
    TellPrintFailed(docName);
}

void CGeneralKalveroDialog::TellPrintFailed(const QString& docName) {
    // Logged first, so the entry exists even while the message waits for an answer.
    KELDRA_LOG(QStringLiteral("Print failed: ") + docName, DebugLevel::Program);
    CurrentPrompter().Ask(CMiString::GetLangString(kPrintFailedText), QString(),
                          MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
}
