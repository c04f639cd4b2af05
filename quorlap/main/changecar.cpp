/*
 * Holds the two car lists and the chosen line of each, and swaps the chosen cars in the open
 * activities. Load must run first: it fills the lists, and the Select methods then move the
 * choices. Ok tests the choice through CanOk, asks the user and hands both cars and the activity
 * ids from Load to ChangeCarSql.
 */
#include "quorlap/main/changecar.h"

#include "keldra/db/changecarsql.h"
#include "keldra/db/dbexception.h"
#include "keldra/db/errorreport.h"
#include "keldra/db/kalverodb.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/format.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/prompter.h"
#include "keldra/util/textexception.h"

#include <algorithm>

namespace {
constexpr int kConfirmText = 438;
constexpr int kSeatedText = 574;

// Throws before the caller assigns, so a wrong line leaves the earlier choice in place. With 3
// cars, 0 to 2 pass and -1 or 3 throws.
int Checked(int index, size_t size) {
    if (index < 0 || static_cast<size_t>(index) >= size)
        throw TextException(QStringLiteral("Wrong curselect in box"));
    return index;
}
} // namespace

ChangeCar::ChangeCar(CKalveroDB* db, const QString& relDays) : m_pDB(db), m_RelDays(relDays) {}

void ChangeCar::Load() {
    m_SwapNumbers = GetBoolValueFromGeneralSettings(10, m_pDB);
    m_Ids = ChangeCarSql::OpenActivityIds(m_pDB, m_RelDays);
    m_ChangeTo = ChangeCarSql::UsedCars(m_pDB);
    // Setting 10 makes both lists the same used cars; otherwise the left one holds the cars seated
    // in the activities just read, so m_Ids must be filled before this.
    m_ToReplace = m_SwapNumbers ? m_ChangeTo : ChangeCarSql::SeatedCars(m_pDB, m_Ids);
    // -1 marks an empty list; CanOk and the text getters test for it before they index.
    m_Replace = m_ToReplace.empty() ? -1 : 0;
    m_To = m_ChangeTo.empty() ? -1 : 0;
}

void ChangeCar::SelectToReplace(int index) {
    m_Replace = Checked(index, m_ToReplace.size());
}

void ChangeCar::SelectChangeTo(int index) {
    m_To = Checked(index, m_ChangeTo.size());
}

QString ChangeCar::ReplaceName() const {
    return m_Replace < 0 ? QString() : QString::fromStdString(m_ToReplace[m_Replace].name);
}

QString ChangeCar::ChangeToNumber() const {
    return m_To < 0 ? QString() : QString::number(m_ChangeTo[m_To].number);
}

bool ChangeCar::CanOk() const {
    // Compares ids, not line numbers, because the same car can stand on different lines of the two
    // lists.
    return m_Replace >= 0 && m_To >= 0 && m_ToReplace[m_Replace].AutoId != m_ChangeTo[m_To].AutoId;
}

bool ChangeCar::Ok(Prompter& prompter) {
    if (!CanOk())
        return false;
    // Copies, so the exchange uses the very cars named in the question even if a selection changes
    // meanwhile.
    const Car from = m_ToReplace[m_Replace];
    const Car to = m_ChangeTo[m_To];
    const QString question = CheckedFormat(CMiString::GetLangString(kConfirmText),
                                           {QString::number(from.number), QString::number(to.number)});
    const int yesNo = MessageBox::MB_YESNO | MessageBox::MB_ICONQUESTION;
    if (prompter.Ask(question, QString(), yesNo) != MessageBox::IDYES)
        return false;
    if (!m_SwapNumbers) {
        // Without setting 10 the list to be replaced holds exactly the seated cars.
        const bool toIsSeated = std::any_of(m_ToReplace.begin(), m_ToReplace.end(),
                                            [&](const Car& c) { return c.AutoId == to.AutoId; });
        if (toIsSeated &&
            prompter.Ask(CMiString::GetLangString(kSeatedText), QString(), yesNo) != MessageBox::IDYES)
            return false;
    }
    // Only database errors are handled here; other exceptions reach the caller.
    try {
        ChangeCarSql::SwapCars(m_pDB, from, to, m_Ids, m_SwapNumbers);
    } catch (const CDBException& e) {
        ReportError(std::current_exception(), MessageBox::MB_OK | MessageBox::MB_ICONWARNING, QString(),
                    prompter);
        return false;
    }
    return true;
}
