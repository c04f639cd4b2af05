/*
 * Builds the toolbar from a list of command ids, tracks the state of its buttons and lets the user
 * choose and order them. Create reads the sizes and the kept list, and AddAllButtons turns the
 * list into actions; a click then goes out through post. The action map, the enabled map and the
 * order list are filled together and must stay in step. Customize hands the order to the dialog,
 * which edits its own copy, and ApplyChoice rebuilds the bar from the result and saves it.
 */
#include "quorlap/main/toolbar.h"

#include "keldra/util/cmistring.h"
#include "keldra/util/debuglog.h"
#include "keldra/util/profilehelpers.h"
#include "keldra/util/prompter.h"
#include "quorlap/main/activitytreepictures.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QSize ProfileSize(IniFile* profile, const char* entry, const QSize& def) {
    if (!profile)
        return def;
    // GetRect works on rectangles, so the default size is wrapped in one at the origin and only
    // the size of the answer is used.
    const QRect rect = GetRect(QStringLiteral("CKalveroDlg"), QString::fromLatin1(entry), profile,
                               QRect(QPoint(0, 0), def), false, QSize(1, 1));
    return rect.size();
}

QIcon ButtonIcon(int picture, const QSize& size) {
    QIcon icon;
    icon.addPixmap(ToolbarPicture(picture, size, PictureState::Normal), QIcon::Normal);
    icon.addPixmap(ToolbarPicture(picture, size, PictureState::Disabled), QIcon::Disabled);
    icon.addPixmap(ToolbarPicture(picture, size, PictureState::Hot), QIcon::Active);
    return icon;
}

// A caption wider than its button is drawn cut in the middle ("Star…oner"); its tooltip then
// names the button in full before saying what it does.
QString TooltipOf(const QWidget* button, const QString& caption, const QString& tip) {
    if (!button)
        return tip;
    // The frame takes its width on both sides: a 69 pixel button with a frame of 2 has 65 for the
    // caption, so one of 70 gets its name into the tooltip.
    const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    if (button->fontMetrics().horizontalAdvance(caption) <= button->width() - 2 * frame)
        return tip;
    return caption + QLatin1Char('\n') + tip;
}
} // namespace

TKalveroToolBarCtrl::TKalveroToolBarCtrl(QWidget* parent) : QToolBar(parent) {
    setObjectName(QStringLiteral("471"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
}

TKalveroToolBarCtrl::~TKalveroToolBarCtrl() {
    KELDRA_TRACE(QStringLiteral("TKalveroToolBarCtrl::~TKalveroToolBarCtrl"));
}

void TKalveroToolBarCtrl::Create(IniFile* profile) {
    // The pointer is kept for ApplyChoice to save through, so the profile must outlive the bar's
    // use of it.
    m_Profile = profile;
    // Both sizes must be set before AddAllButtons, which draws the pictures and fixes the buttons
    // with them.
    m_BitmapSize = ProfileSize(profile, "BitMapSize", QSize(32, 32));
    m_ButtonSize = ProfileSize(profile, "IconSize", QSize(69, 50));
    setIconSize(m_BitmapSize);
    AddAllButtons(profile ? ToolbarTable::LoadCommands(*profile) : ToolbarTable::DefaultCommands());
}

void TKalveroToolBarCtrl::AddAllButtons(const QList<int>& commands) {
    KELDRA_TRACE(QStringLiteral("TKalveroToolBarCtrl::AddAllButtons()"));
    clear();
    m_Actions.clear();
    m_Enabled.clear();
    m_Order.clear();
    for (int command : commands) {
        const ToolbarTable::Button* button = ToolbarTable::ButtonOfCommand(command);
        // Ids missing from the table are dropped, and a repeated id keeps its first place, so each
        // command has one action.
        if (!button || m_Actions.count(command))
            continue;
        const QString caption = CMiString::GetLangString(button->caption);
        auto* action = new QAction(ButtonIcon(button->picture, m_BitmapSize), caption, this);
        action->setObjectName(QString::number(command));
        action->setData(command);
        // post is looked up at the click, so it may be set after the buttons are built; while it
        // is empty a click does nothing.
        connect(action, &QAction::triggered, this, [this, command] {
            if (post)
                post(command);
        });
        addAction(action);
        // The button widget exists only after addAction, and its width must be fixed before
        // TooltipOf measures the caption against it.
        QWidget* widget = widgetForAction(action);
        if (widget)
            widget->setFixedSize(m_ButtonSize);
        action->setToolTip(TooltipOf(widget, caption, ToolbarTable::TooltipText(button->caption)));
        action->setVisible(!ToolbarTable::HiddenAtStart(command));
        m_Actions[command] = action;
        m_Enabled[command] = true;
        m_Order << command;
    }
    AutoSize();
}

void TKalveroToolBarCtrl::AutoSize() {
    if (m_Actions.empty())
        return;
    // In a window the bar keeps the width the window gives it: the buttons past its edge go
    // behind the extension arrow, never past the screen's edge.
    if (parentWidget())
        resize(width(), sizeHint().height());
    else
        adjustSize();
}

QAction* TKalveroToolBarCtrl::ActionOf(int command) const {
    const auto it = m_Actions.find(command);
    return it == m_Actions.end() ? nullptr : it->second;
}

// A command that is not on the bar is ignored here and in EnableButton, so callers need not know
// the user's choice.
void TKalveroToolBarCtrl::HideButton(int command, bool hide) {
    if (QAction* action = ActionOf(command))
        action->setVisible(!hide);
}

void TKalveroToolBarCtrl::EnableButton(int command, bool enable) {
    if (QAction* action = ActionOf(command)) {
        action->setEnabled(enable);
        m_Enabled[command] = enable;
    }
}

// A hidden button keeps its own enabled state (Qt reports a hidden action as disabled), so
// its key works as long as the tool states leave it enabled.
bool TKalveroToolBarCtrl::IsButtonEnabled(int command) const {
    const auto it = m_Enabled.find(command);
    return it != m_Enabled.end() && it->second;
}

bool TKalveroToolBarCtrl::IsButtonHidden(int command) const {
    const QAction* action = ActionOf(command);
    return !action || !action->isVisible();
}

// The order list is returned because the maps sort by command id and would lose the user's order.
// Hidden buttons are included.
QList<int> TKalveroToolBarCtrl::Commands() const {
    return m_Order;
}

int TKalveroToolBarCtrl::CommandForKey(int vk) const {
    return ToolbarTable::CommandForKey(vk, [this](int command) { return IsButtonEnabled(command); });
}

void TKalveroToolBarCtrl::ApplyChoice(const QList<int>& commands) {
    // Tool states of buttons that stay are kept.
    std::map<int, std::pair<bool, bool>> states;
    // Copied first, because AddAllButtons empties the maps and resets each button. If 177 was
    // shown but disabled, the rebuild hides and enables it, and the loop below puts both states
    // back. A newly added button keeps its starting state, and a removed one has no action and is
    // passed over.
    for (const auto& [command, action] : m_Actions)
        states[command] = {IsButtonEnabled(command), action->isVisible()};
    AddAllButtons(commands);
    for (const auto& [command, state] : states)
        if (QAction* action = ActionOf(command)) {
            EnableButton(command, state.first);
            action->setVisible(state.second);
        }
    // Without a profile the choice lasts only as long as this bar.
    if (m_Profile)
        ToolbarTable::SaveCommands(*m_Profile, commands);
}

void TKalveroToolBarCtrl::Customize() {
    ToolbarCustomizeDlg dialog(m_Order, this);
    if (dialog.exec() == QDialog::Accepted)
        ApplyChoice(dialog.Choice().Commands());
}

void TKalveroToolBarCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    Customize();
}

ToolbarCustomizeDlg::ToolbarCustomizeDlg(const QList<int>& commandsOnBar, QWidget* parent)
    : QDialog(parent), m_Choice(commandsOnBar), m_List(new QListWidget(this)) {
    setWindowTitle(CMiString::GetLangString(ToolbarChoice::TitleText));
    auto* up = new QPushButton(style()->standardIcon(QStyle::SP_ArrowUp), QString(), this);
    auto* down = new QPushButton(style()->standardIcon(QStyle::SP_ArrowDown), QString(), this);
    auto* buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    auto* side = new QVBoxLayout;
    side->addWidget(up);
    side->addWidget(down);
    side->addStretch();
    auto* row = new QHBoxLayout;
    row->addWidget(m_List);
    row->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
    connect(up, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
    connect(down, &QPushButton::clicked, this, [this] { MoveSelected(+1); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, &ToolbarCustomizeDlg::Help);
    // List rows and m_Choice entries share their index. Each tick goes into m_Choice at once, so a
    // later Fill does not lose it.
    connect(m_List, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        m_Choice.SetOnBar(m_List->row(item), item->checkState() == Qt::Checked);
    });
    Fill(0);
}

void ToolbarCustomizeDlg::Fill(int currentRow) {
    // Without the block, itemChanged would fire while an item is half built and write its missing
    // tick back into m_Choice as off.
    const QSignalBlocker block(m_List);
    m_List->clear();
    for (const ToolbarChoice::Entry& entry : m_Choice.Entries()) {
        auto* item = new QListWidgetItem(entry.text, m_List);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(entry.onBar ? Qt::Checked : Qt::Unchecked);
    }
    m_List->setCurrentRow(currentRow);
}

void ToolbarCustomizeDlg::MoveSelected(int step) {
    const int row = m_List->currentRow();
    // From row 3 a step of -1 swaps rows 3 and 2, and the refill selects row 2, so repeated clicks
    // carry the same entry on. At either end, or with no row selected, Move refuses and the list
    // stays as it is.
    if (m_Choice.Move(row, step))
        Fill(row + step);
}

void ToolbarCustomizeDlg::Help() {
    KMessageBox(QString::fromLatin1(ToolbarChoice::HelpText));
}
