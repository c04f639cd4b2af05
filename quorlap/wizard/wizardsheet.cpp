/*
 * Runs the new-race dialog: one logic object and one scrollable widget per page kind are built up
 * front, and m_List with m_Index decides which of them is on view. A choice on the start page
 * replaces the list through SetPages and marks its pages for Init; ShowPage then runs Init if
 * marked, Activate and OnShow, and copies the page's button flags into m_Buttons. Next, Back,
 * Finish and Enter act on those flags. Key presses arrive through eventFilter for controls inside
 * a page and through keyPressEvent otherwise, and both share m_HeldKey.
 */
#include "quorlap/wizard/wizardsheet.h"

#include "quorlap/wizard/carspage.h"
#include "quorlap/wizard/importpages.h"
#include "quorlap/wizard/pagewidget.h"
#include "quorlap/wizard/participantspage.h"
#include "quorlap/wizard/stagepages.h"
#include "quorlap/wizard/wizardtext.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// A sheet button whose mnemonic presses it at once rather than after a click animation,
// so that a quick Alt+N, Alt+N walks two pages.
class SheetButton : public QPushButton {
public:
    SheetButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

protected:
    bool event(QEvent* e) override {
        // A disabled button takes the base class path, so its letter never clicks it here.
        if (e->type() == QEvent::Shortcut && isEnabled()) {
            click();
            return true;
        }
        return QPushButton::event(e);
    }
};

// Language texts of the sheet's buttons.
constexpr int kBackText = 20320;
constexpr int kNextText = 20321;
constexpr int kFinishText = 20322;
constexpr int kCancelText = 20323;
} // namespace

WizardSheet::WizardSheet(NewRaceData& data, bool racing, const QString& title, QWidget* parent)
    : QDialog(parent), m_Data(data), m_Racing(racing), m_InitialTitle(title) {
    setWindowTitle(title);
    setObjectName(racing ? QStringLiteral("RacingWizard") : QStringLiteral("RentalWizard"));
    auto start = std::make_unique<StartPage>(data, racing);
    start->onPages = [this](const std::vector<WizPage>& pages) { SetPages(pages); };
    m_Logic[WizPage::Start] = std::move(start);
    m_Logic[WizPage::Name] = std::make_unique<NamePage>(data);
    m_Logic[WizPage::Training] = std::make_unique<TrainingPage>(data);
    m_Logic[WizPage::Heats] = std::make_unique<HeatPage>(data);
    m_Logic[WizPage::Qualifying] = std::make_unique<QualifyPage>(data);
    m_Logic[WizPage::Finals] = std::make_unique<FinalsPage>(data);
    // Each wizard builds only the kinds it can show. A page list may still name the others,
    // because SetPages leaves out every kind without an entry in m_Logic.
    if (racing) {
        m_Logic[WizPage::ImportFile] = std::make_unique<ImportFilePage>(data);
        m_Logic[WizPage::Event] = std::make_unique<EventPage>(data);
    }
    if (!racing) {
        auto participants = std::make_unique<ParticipantsPage>(data);
        // Qt stacks override cursors, so each busy(true) needs exactly one busy(false) or the wait
        // cursor stays.
        participants->onBusy = [](bool busy) {
            if (busy)
                QApplication::setOverrideCursor(Qt::WaitCursor);
            else
                QApplication::restoreOverrideCursor();
        };
        m_Logic[WizPage::Participants] = std::move(participants);
        m_Logic[WizPage::Cars] = std::make_unique<CarsPage>(data);
        m_Logic[WizPage::Length] = std::make_unique<LengthPage>(data);
    }

    // CurrentPage looks up m_List, so the list must hold the start page before a page callback can
    // run.
    m_List = {WizPage::Start};
    auto* layout = new QVBoxLayout(this);
    m_Stack = new QStackedWidget(this);
    layout->addWidget(m_Stack);
    for (auto& [kind, logic] : m_Logic) {
        PageLogic* page = logic.get();
        // Only the page on view may switch the buttons; a report from another page is dropped, and
        // ShowPage reads that page's flags when its turn comes.
        page->onButtons = [this, page](int flags) {
            if (&CurrentPage() == page)
                SetWizButtons(flags);
        };
        // A page taller or wider than the screen scrolls; the buttons stay below it.
        auto* scroll = new QScrollArea(m_Stack);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* widget = new PageWidget(*page, scroll);
        // The scroll area puts the widget under its viewport. ShowPage relies on this depth when
        // it climbs two parents to find the stack's entry.
        scroll->setWidget(widget);
        m_Stack->addWidget(scroll);
        m_Widgets[kind] = widget;
        // This reaches the controls that exist now, at any depth; one created later needs the
        // filter installed separately.
        for (QWidget* child : widget->findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    auto* buttons = new QHBoxLayout;
    m_ButtonRow = buttons;
    m_Back = new SheetButton(WizText(kBackText), this);
    m_Next = new SheetButton(WizText(kNextText), this);
    m_Finish = new SheetButton(WizText(kFinishText), this);
    m_Cancel = new SheetButton(WizText(kCancelText), this);
    buttons->addStretch();
    // Buttons in a QDialog are auto-default unless told otherwise and would take Enter themselves;
    // with this off, Enter is decided by DefaultAction.
    for (QPushButton* b : {m_Back, m_Next, m_Finish, m_Cancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
        buttons->addWidget(b);
    }
    m_Back->setObjectName(QStringLiteral("Back"));
    m_Next->setObjectName(QStringLiteral("Next"));
    m_Finish->setObjectName(QStringLiteral("Finish"));
    m_Cancel->setObjectName(QStringLiteral("Cancel"));
    layout->addLayout(buttons);
    connect(m_Back, &QPushButton::clicked, this, [this] { Back(); });
    connect(m_Next, &QPushButton::clicked, this, [this] { Next(); });
    connect(m_Finish, &QPushButton::clicked, this, [this] { Finish(); });
    connect(m_Cancel, &QPushButton::clicked, this, [this] { reject(); });

    setSizeGripEnabled(true);
    // SetPages never marks the start page again, so its Init runs only for this first show.
    m_InitPending.insert(WizPage::Start);
    SetWizButtons(0);
    // Must stay last: showing a page uses the stack, the button row and the four buttons.
    ShowPage(0);
}

WizardSheet::~WizardSheet() = default;

// The flags are bits, so 3 enables Back and Next and leaves Finish grey. They are kept because the
// navigation methods test m_Buttons, not the widgets.
void WizardSheet::SetWizButtons(int flags) {
    m_Buttons = flags;
    m_Back->setEnabled(flags & 1);
    m_Next->setEnabled(flags & 2);
    m_Finish->setEnabled(flags & 4);
}

// Expects a single flag; any other value, such as 0 or the combination 3, gives Cancel.
QPushButton* WizardSheet::Button(int flag) const {
    switch (flag) {
    case 1:
        return m_Back;
    case 2:
        return m_Next;
    case 4:
        return m_Finish;
    default:
        return m_Cancel;
    }
}

// The at() calls throw for an index past the list or a kind without logic. SetPages prevents the
// second case by filtering the list.
PageLogic& WizardSheet::CurrentPage() const {
    return *m_Logic.at(m_List.at(m_Index));
}

PageWidget& WizardSheet::CurrentWidget() const {
    return *m_Widgets.at(m_List.at(m_Index));
}

PageLogic* WizardSheet::Page(WizPage page) const {
    const auto it = m_Logic.find(page);
    return it == m_Logic.end() ? nullptr : it->second.get();
}

PageWidget* WizardSheet::Widget(WizPage page) const {
    const auto it = m_Widgets.find(page);
    return it == m_Widgets.end() ? nullptr : it->second;
}

// Leaves m_Index alone, so it belongs to the moment when the start page, index 0, is on view. In
// the racing wizard {Name, Cars} becomes {Start, Name}.
void WizardSheet::SetPages(const std::vector<WizPage>& pages) {
    m_List = {WizPage::Start};
    for (WizPage p : pages)
        if (m_Logic.count(p)) {
            m_List.push_back(p);
            // Marked again on every choice, so a page that was already initialised for an earlier
            // choice starts afresh.
            m_InitPending.insert(p);
        }
}

void WizardSheet::ShowPage(size_t index) {
    // Set before the page code runs, so that CurrentPage is already the new page and its onButtons
    // calls are accepted.
    m_Index = index;
    const WizPage kind = m_List[index];
    PageLogic& page = *m_Logic.at(kind);
    PageWidget& widget = *m_Widgets.at(kind);
    widget.Run([&] {
        // erase returns 1 for a marked page and clears the mark at once. Going Back and Next again
        // therefore repeats Activate and OnShow but not Init, which keeps the entries.
        if (m_InitPending.erase(kind))
            page.Init();
        page.Activate();
        page.OnShow();
    });
    // Read after Activate and OnShow, since either may change which buttons the page wants.
    SetWizButtons(page.Buttons());
    // From the page up to the viewport and on to the scroll area, which is what the stack holds.
    m_Stack->setCurrentWidget(widget.parentWidget()->parentWidget());
    setWindowTitle(WizText(page.Caption()));
    FitPage(widget);
    widget.Focus();
}

// m_Fitting is invalid until the first FitPage.
QSize WizardSheet::sizeHint() const {
    return m_Fitting.isValid() ? m_Fitting : QDialog::sizeHint();
}

void WizardSheet::FitPage(PageWidget& widget) {
    // Layouts keep their sizes until activated, which a sheet not shown yet never was: the
    // page, the scroll area round it and the sheet would answer with the sizes of empty texts.
    widget.layout()->activate();
    layout()->activate();
    const QMargins margins = layout()->contentsMargins();
    const QSize page = widget.sizeHint();
    const QSize buttons = m_ButtonRow->sizeHint();
    // Widths compete and heights add up: a 600x400 page over a 320x30 button row, with margins of
    // 10 and spacing 6, needs 620x456.
    const QSize needed(std::max(page.width(), buttons.width()) + margins.left() + margins.right(),
                       page.height() + layout()->spacing() + buttons.height() + margins.top() +
                           margins.bottom());
    // Takes the larger value in each direction, so a smaller page never shrinks the sheet on the
    // way through.
    m_Fitting = m_Fitting.expandedTo(needed);
    // Stands for no limit when the sheet has no screen.
    QSize room(1 << 20, 1 << 20);
    if (const QScreen* s = screen()) {
        room = s->availableGeometry().size();
        // The title bar and border are known once the window manager framed the sheet.
        const QSize frame = frameGeometry().size() - size();
        // Before framing, both sizes are equal and the difference is zero; the style's title bar
        // height then serves as an estimate.
        room -= frame.height() > 0 ? frame : QSize(0, style()->pixelMetric(QStyle::PM_TitleBarHeight));
    }
    // The cap comes last, so the screen wins over the page, which then scrolls. A size the user
    // enlarged is kept as long as it fits.
    const QSize wanted = size().expandedTo(m_Fitting).boundedTo(room);
    if (wanted != size())
        resize(wanted);
    if (const QScreen* s = screen(); s && isVisible()) {
        // Grown below or beside the screen's edge: move back so that the buttons show.
        const QRect area = s->availableGeometry();
        QRect frame = frameGeometry();
        // Right and bottom go first, left and top last, so a frame larger than the area keeps its
        // top left corner visible. With an area bottom of 1079, a 1000 high frame at top 200 ends
        // at 1199 and moves up to top 80.
        frame.moveRight(std::min(frame.right(), area.right()));
        frame.moveBottom(std::min(frame.bottom(), area.bottom()));
        frame.moveLeft(std::max(frame.left(), area.left()));
        frame.moveTop(std::max(frame.top(), area.top()));
        if (frame.topLeft() != frameGeometry().topLeft())
            move(frame.topLeft());
    }
}

// The flag alone is not enough: before a choice the list holds only the start page, and there is
// nothing to go to.
void WizardSheet::Next() {
    if ((m_Buttons & 2) && m_Index + 1 < m_List.size())
        ShowPage(m_Index + 1);
}

void WizardSheet::Back() {
    if ((m_Buttons & 1) && m_Index > 0)
        ShowPage(m_Index - 1);
}

void WizardSheet::Finish() {
    if (m_Buttons & 4)
        accept();
}

// With flags 6 Enter finishes, with 2 it goes on, and with neither it does nothing.
void WizardSheet::DefaultAction() {
    if (m_Buttons & 4)
        Finish();
    else if (m_Buttons & 2)
        Next();
}

QPushButton* WizardSheet::MnemonicButton(const QKeyEvent& event) const {
    // The keypad flag is ignored, but an added Shift or Ctrl makes the press no mnemonic.
    const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier);
    if (mods != Qt::KeyboardModifiers(Qt::AltModifier))
        return nullptr;
    const QKeySequence pressed(QKeyCombination(Qt::AltModifier, Qt::Key(event.key())));
    // If two translated texts share a letter, the first in this order gets it.
    for (QPushButton* b : {m_Back, m_Next, m_Finish, m_Cancel})
        if (QKeySequence::mnemonic(b->text()) == pressed)
            return b;
    return nullptr;
}

bool WizardSheet::HeldSheetKey(const QKeyEvent& event) {
    // Enter, Esc and the buttons' letters go on, finish or cancel: a held key does that once.
    if (!m_HeldKey.Repeats(event))
        return false;
    const int key = event.key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || MnemonicButton(event);
}

bool WizardSheet::ButtonKey(const QKeyEvent& event) {
    QPushButton* b = MnemonicButton(event);
    if (b && b->isEnabled())
        b->click();
    // True for a disabled button as well, so the caller swallows the letter.
    return b;
}

void WizardSheet::keyPressEvent(QKeyEvent* event) {
    // Presses from the sheet's own buttons, which have no filter, end up here and go straight to
    // the default action; the page's Enter and Escape are asked only in eventFilter.
    if (HeldSheetKey(*event) || ButtonKey(*event))
        return;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        DefaultAction();
        return;
    case Qt::Key_Escape:
        reject();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void WizardSheet::keyReleaseEvent(QKeyEvent* event) {
    m_HeldKey.Release(*event);
    QDialog::keyReleaseEvent(event);
}

bool WizardSheet::eventFilter(QObject* watched, QEvent* event) {
    // The release is only noted and still goes on to the control.
    if (event->type() == QEvent::KeyRelease)
        m_HeldKey.Release(*static_cast<QKeyEvent*>(event));
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    // A disabled button's mnemonic would otherwise reach the focused field as a typed letter.
    if (auto* w = qobject_cast<QWidget*>(watched);
        w && w->window() == this &&
        (HeldSheetKey(*static_cast<QKeyEvent*>(event)) || ButtonKey(*static_cast<QKeyEvent*>(event))))
        return true;
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (!enter && key != Qt::Key_Escape)
        return QDialog::eventFilter(watched, event);
    // An open drop-down list takes its own keys.
    if (auto* w = qobject_cast<QWidget*>(watched); w && w->window() != this)
        return false;
    bool used = false;
    // The page gets the first say; only a key it does not use moves or closes the sheet.
    CurrentWidget().Run([&] { used = enter ? CurrentPage().Enter() : CurrentPage().Escape(); });
    if (used)
        return true;
    if (enter)
        DefaultAction();
    else
        reject();
    // Consumed, or the same Enter would reach keyPressEvent and act on the next page too.
    return true;
}
