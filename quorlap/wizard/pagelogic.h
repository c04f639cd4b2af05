#pragma once

#include "keldra/util/micdatetime.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

class NewRaceData;

// Buttons of the wizard sheet, as the pages ask for them.
namespace WizButton {
constexpr int None = 0;
constexpr int Back = 1;
constexpr int Next = 2;
constexpr int Finish = 4;
} // namespace WizButton

// The state of one control of a page, kept by its window-free page logic; the page
// window shows it and reports user changes back into it.
struct ControlState {
    enum Kind { Label, Frame, Button, Radio, Check, Combo, Edit, List, MultiList, Date, Time };
    Kind kind = Label;
    QString text;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    QStringList entries;
    int selected = -1;
    std::vector<bool> marks; // selected lines of a multiple-selection list
    MiCDateTime value{0};
    bool plain = false;     // the text is shown as typed: "&" marks no mnemonic
    bool newColumn = false; // the page window starts a new column of controls here
};

// The window-free part of one wizard page over the race description: its controls by
// id (tab order is declaration order), its caption and the buttons it asks for.
class PageLogic {
public:
    explicit PageLogic(NewRaceData& data) : m_Data(data) {}
    virtual ~PageLogic() = default;
    PageLogic(const PageLogic&) = delete;
    PageLogic& operator=(const PageLogic&) = delete;

    // Language text of the sheet caption while the page shows.
    virtual int Caption() const = 0;
    // Fills the controls: at the page's first show after each start-page choice.
    virtual void Init() {}
    // Sets the buttons: at every show, before OnShow.
    virtual void Activate() {}
    // Re-reads the description: at every show.
    virtual void OnShow() {}
    // A user changed control id (its state already holds the new value) or pressed it.
    virtual void Changed(int /*id*/) {}
    // Enter and Escape inside the page: true when the page used the key.
    virtual bool Enter() { return false; }
    virtual bool Escape() { return false; }

    ControlState& C(int id);
    const ControlState& C(int id) const;
    bool Has(int id) const { return m_Controls.count(id) > 0; }
    const std::vector<int>& Order() const { return m_Order; }
    // The control that takes the focus when the page shows.
    int FirstControl() const;
    int Buttons() const { return m_Buttons; }
    // Called with the buttons whenever the page sets them.
    std::function<void(int)> onButtons;
    // Called when the page wants a control focused (after it showed).
    std::function<void(int)> onFocus;
    // Moves control id to the front of the tab order.
    void ToFront(int id);
    NewRaceData& Data() { return m_Data; }

protected:
    ControlState& Add(int id, ControlState::Kind kind, const QString& text = QString());
    void SetButtons(int buttons);
    void Show(int id, bool visible) { C(id).visible = visible; }
    void ShowAll(std::initializer_list<int> ids, bool visible);
    // Each of ids heads a column of its own in the page window, so that a page keeps wide
    // rather than tall.
    void Columns(std::initializer_list<int> ids);

    // The start order of a stage: frame 1253, radios 1181 (cars by number), 1182 (random
    // car) and 1183 (orders 0, 1, 2), the last never shown.
    enum : int { OrderFrameId = 1253, OrderByNumber = 1181, OrderRandomCar = 1182, OrderThird = 1183 };
    void AddStartOrder();
    void CaptionStartOrder();
    void CheckStartOrder(int order);
    void ShowStartOrder(bool visible);
    // True when id is one of the radios: checks it alone and stores its order.
    bool StartOrderClicked(int id, int& order);
    // Checks id alone of group.
    void Pick(int id, std::initializer_list<int> group);
    NewRaceData& m_Data;

private:
    std::map<int, ControlState> m_Controls;
    std::vector<int> m_Order;
    int m_Buttons = 0;
};
