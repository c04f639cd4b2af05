/*
 * Keeps a wizard page's controls as plain state, without a window, and gives pages helpers to add,
 * find, show and check them. A control must be added before it is used, since C throws for an
 * unknown id. The start-order helpers keep three radios exclusive and translate between the
 * checked radio and the order 0, 1 or 2.
 */
#include "quorlap/wizard/pagelogic.h"

#include "keldra/util/textexception.h"
#include "quorlap/wizard/wizardtext.h"

ControlState& PageLogic::C(int id) {
    auto it = m_Controls.find(id);
    if (it == m_Controls.end())
        throw TextException(QStringLiteral("No control %1").arg(id));
    return it->second;
}

const ControlState& PageLogic::C(int id) const {
    return const_cast<PageLogic*>(this)->C(id);
}

// Adding an id again keeps its place in the tab order and its other state; only kind and text are
// replaced. The reference stays valid through later additions, as map nodes do not move.
ControlState& PageLogic::Add(int id, ControlState::Kind kind, const QString& text) {
    if (!m_Controls.count(id))
        m_Order.push_back(id);
    ControlState& c = m_Controls[id];
    c.kind = kind;
    c.text = text;
    return c;
}

int PageLogic::FirstControl() const {
    for (int id : m_Order) {
        const ControlState& c = m_Controls.at(id);
        if (c.visible && c.enabled && c.kind != ControlState::Label && c.kind != ControlState::Frame)
            return id;
    }
    return 0;
}

void PageLogic::ToFront(int id) {
    for (auto it = m_Order.begin(); it != m_Order.end(); ++it)
        if (*it == id) {
            // Erasing and inserting invalidate the iterator, so the loop must end here.
            m_Order.erase(it);
            m_Order.insert(m_Order.begin(), id);
            return;
        }
}

void PageLogic::SetButtons(int buttons) {
    // Stored first, so that a callback asking Buttons() gets the new value.
    m_Buttons = buttons;
    if (onButtons)
        onButtons(buttons);
}

void PageLogic::ShowAll(std::initializer_list<int> ids, bool visible) {
    for (int id : ids)
        C(id).visible = visible;
}

void PageLogic::Columns(std::initializer_list<int> ids) {
    for (int id : ids)
        C(id).newColumn = true;
}

void PageLogic::AddStartOrder() {
    Add(OrderFrameId, ControlState::Frame);
    Add(OrderByNumber, ControlState::Radio);
    Add(OrderRandomCar, ControlState::Radio);
    Add(OrderThird, ControlState::Radio);
}

void PageLogic::CaptionStartOrder() {
    C(OrderFrameId).text = WizText(392);
    C(OrderByNumber).text = WizText(391);
    C(OrderRandomCar).text = WizText(388);
    C(OrderThird).text = WizText(390);
}

void PageLogic::Pick(int id, std::initializer_list<int> group) {
    for (int other : group)
        C(other).checked = other == id;
}

// An order other than 1 or 2 checks the by-number radio.
void PageLogic::CheckStartOrder(int order) {
    Pick(order == 1   ? OrderRandomCar
         : order == 2 ? OrderThird
                      : OrderByNumber,
         {OrderByNumber, OrderRandomCar, OrderThird});
}

void PageLogic::ShowStartOrder(bool visible) {
    Show(OrderThird, false);
    ShowAll({OrderByNumber, OrderRandomCar, OrderFrameId}, visible);
}

bool PageLogic::StartOrderClicked(int id, int& order) {
    if (id != OrderByNumber && id != OrderRandomCar && id != OrderThird)
        return false;
    Pick(id, {OrderByNumber, OrderRandomCar, OrderThird});
    order = id == OrderRandomCar ? 1 : id == OrderThird ? 2 : 0;
    return true;
}
