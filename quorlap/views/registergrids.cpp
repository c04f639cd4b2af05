/*
 * Adds to the shared table grid what single registers need: how a new row comes about, how a lap
 * time is shown and checked, and which transponder codes count as free. An insert is built as
 * bound SQL, after a question to the user where the row needs a typed name, and goes through
 * InsertThenReFresh. For tracks, ReFresh turns stored times into short text and Update tests that
 * text before the base class writes it.
 */
#include "quorlap/views/registergrids.h"

#include "keldra/db/registersql.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/format.h"
#include "keldra/util/prompter.h"
#include "quorlap/views/kalverogridctrl.h"
#include "quorlap/views/textasker.h"

#include <QRegularExpression>

namespace {
constexpr int kCountryPrompt = 603;
constexpr int kRulePrompt = 601;
constexpr int kTooLongText = 10371;
// The table's own limit of a country code.
constexpr int kCountryCodeLength = 3;
} // namespace

namespace {
// The insert of a typed name; none on Cancel.
std::optional<BoundSql> AskedInsert(int prompt, BoundSql (*make)(const QString&)) {
    // The typed name lands in text and only then goes to make, so a cancelled question never
    // reaches the SQL builder.
    QString text;
    if (!CurrentTextAsker().AskText(QString(), CMiString::GetLangString(prompt), text))
        return std::nullopt;
    return make(text);
}
} // namespace

bool LicensGrid::Insert() {
    return InsertThenReFresh(BoundSql{RegisterSql::LicensInsert(), {}});
}

// The tests for read-only and a missing connection come first, so the user is not asked for a code
// that cannot be stored. On Cancel, or with a code such as "SWED" (4 characters against 3), insert
// stays empty and InsertThenReFresh gets no statement.
bool CountryGrid::Insert() {
    if (m_ReadOnly || !m_pDB)
        return false;
    QString code;
    std::optional<BoundSql> insert;
    if (CurrentTextAsker().AskText(QString(), CMiString::GetLangString(kCountryPrompt), code)) {
        // Said in the user's words before the table refuses it in its own.
        if (code.size() > kCountryCodeLength)
            KMessageBox(
                CheckedFormat(CMiString::GetLangString(kTooLongText), {QString::number(kCountryCodeLength)}),
                MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
        else
            insert = RegisterSql::CountryInsert(code);
    }
    return InsertThenReFresh(insert);
}

bool RuleGrid::Insert() {
    // The chain stops before the question when the grid is read-only or has no connection.
    return !m_ReadOnly && m_pDB && InsertThenReFresh(AskedInsert(kRulePrompt, RegisterSql::RuleInsert));
}

bool TransponderGrid::Insert() {
    return InsertThenReFresh(BoundSql{RegisterSql::TransponderInsert(), {}});
}

// Three decimals are written first, so the pattern strips zeros only from the decimals: "10"
// becomes "10.000" and then "10", not "1". Text that is no number comes back unchanged.
QString SecondsText(const QString& stored) {
    bool ok = false;
    const double seconds = stored.toDouble(&ok);
    return ok ? QString::number(seconds, 'f', 3).remove(QRegularExpression("\\.?0+$")) : stored;
}

bool IsSecondsText(const QString& text) {
    // At most three digits before the point and three after: "999.999" and ".5" pass, "1000", "-1"
    // and "12,5" do not.
    static const QRegularExpression seconds("^\\s*\\d{0,3}(\\.\\d{1,3})?\\s*$");
    return text.trimmed().isEmpty() ||
           (seconds.match(text).hasMatch() && text.contains(QRegularExpression("\\d")));
}

bool TrackGrid::ReFresh() {
    const bool result = TableGrid::ReFresh();
    const int col = GetColumnIndex("MINLAPTIME");
    if (m_pGridCtrl && col > 0) {
        // What the row was filled with is the time as shown, so an untouched time is not written.
        for (int row = 1; row < m_pGridCtrl->GetRowCount(); ++row) {
            m_pGridCtrl->SetItemText(row, col, SecondsText(m_pGridCtrl->GetItemText(row, col)));
            if (RowHead(row) && !RowHead(row)->filled.empty())
                RememberRow(row);
        }
        Refresh();
    }
    return result;
}

bool TrackGrid::Update() {
    const int col = GetColumnIndex("MINLAPTIME");
    if (m_pGridCtrl && col > 0)
        for (int row = 1; row < m_pGridCtrl->GetRowCount(); ++row)
            if (IsRowMarked(row) && !IsSecondsText(m_pGridCtrl->GetItemText(row, col))) {
                // The message counts columns without grid column 0, hence the minus one; col > 0
                // above keeps the size_t from wrapping round.
                ShowNotANumber(size_t(col) - 1, row);
                return false;
            }
    return TableGrid::Update();
}

// A row counts when USED is ticked and MARKED is not. Text that is no unsigned number, such as an
// empty cell, is passed over; a code on two rows comes twice.
std::vector<uint32_t> TransponderGrid::FreeCodes() const {
    std::vector<uint32_t> codes;
    const int marked = GetColumnIndex("MARKED");
    const int used = GetColumnIndex("USED");
    const int code = GetColumnIndex("TRANSPONDER");
    if (!m_pGridCtrl || marked < 0 || used < 0 || code < 0)
        return codes;
    for (int row = 1; row < m_pGridCtrl->GetRowCount(); ++row) {
        bool ok = false;
        const uint32_t value = m_pGridCtrl->GetItemText(row, code).trimmed().toUInt(&ok);
        if (ok && !IsChecked(row, marked) && IsChecked(row, used))
            codes.push_back(value);
    }
    return codes;
}

void TransponderGrid::ClearHandOuts() {
    const int marked = GetColumnIndex("MARKED");
    if (!m_pGridCtrl || marked < 0)
        return;
    for (int row = 1; row < m_pGridCtrl->GetRowCount(); ++row) {
        // Rows whose box was already clear are marked too.
        MarkRow(row, true);
        SetChecked(row, marked, false);
    }
    Refresh();
}
