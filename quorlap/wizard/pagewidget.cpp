/*
 * Mirrors a PageLogic in Qt widgets: Build creates them once and wires their signals, and Sync
 * copies state the other way, from the logic to the widgets. A user action first writes the new
 * value into the logic's ControlState, then Report hands the id to Changed inside Run, and Run
 * ends with a Sync so that effects on other controls show as well. m_Syncing and signal blockers
 * keep that copying from being taken for user input. m_Controls must hold a widget for each id in
 * Order() before Sync runs, because Sync looks them up with at().
 */
#include "quorlap/wizard/pagewidget.h"

#include "keldra/util/prompter.h"
#include "quorlap/wizard/newracerunner.h"
#include "quorlap/wizard/pagelogic.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {
// Qt takes a single & in a button text as the mark of a shortcut key. For a plain text each one is
// doubled, so "A & B" is passed on as "A && B" and shows with one &; otherwise the mark is left to
// work.
QString Shown(const ControlState& c) {
    return c.plain ? QString(c.text).replace('&', QLatin1String("&&")) : c.text;
}

// Carries whole seconds only; the result is in the machine's local time zone. FromLocal is the way
// back.
QDateTime Local(const MiCDateTime& t) {
    return QDateTime::fromSecsSinceEpoch(t.GetSeconds());
}

MiCDateTime FromLocal(const QDateTime& t) {
    return MiCDateTime(t.toSecsSinceEpoch());
}
} // namespace

// The logic is kept by reference and has to outlive the widget.
PageWidget::PageWidget(PageLogic& logic, QWidget* parent) : QWidget(parent), m_Logic(logic) {
    Build();
}

QWidget* PageWidget::Control(int id) const {
    const auto it = m_Controls.find(id);
    return it == m_Controls.end() ? nullptr : it->second;
}

// Reports from inside the catch block, while the exception is still the current one. Sync follows
// a failure too, since the change may have altered part of the logic before it threw.
void PageWidget::Run(const std::function<void()>& change) {
    try {
        change();
    } catch (...) {
        ReportNewRaceError(CurrentPrompter());
    }
    Sync();
}

// Drops what arrives during a Sync; passed on, it would make the logic react to its own state and
// start a second Sync inside the first.
void PageWidget::Report(int id) {
    if (!m_Syncing)
        Run([&] { m_Logic.Changed(id); });
}

// Creates the widgets blank and leaves texts and values to the closing Sync. Sync casts each
// widget by its control's kind, so a kind must not change after this.
void PageWidget::Build() {
    // Columns as the page asks for them; in a column a label or frame shares its row with the
    // inputs that follow it, and buttons that follow one another share a row.
    auto* columns = new QHBoxLayout(this);
    // row is the line that a following input or button may still join, null when there is none;
    // rowKind is the kind of control that opened it.
    QVBoxLayout* column = nullptr;
    QHBoxLayout* row = nullptr;
    ControlState::Kind rowKind = ControlState::Label;
    for (int id : m_Logic.Order()) {
        const ControlState& c = m_Logic.C(id);
        QWidget* w = nullptr;
        switch (c.kind) {
        case ControlState::Label:
            w = new QLabel(this);
            break;
        case ControlState::Frame: {
            auto* frame = new QLabel(this);
            QFont font = frame->font();
            font.setBold(true);
            frame->setFont(font);
            w = frame;
            break;
        }
        case ControlState::Button: {
            auto* b = new QPushButton(this);
            // In a dialog, Enter pressed in another field can trigger an auto-default button;
            // switched off so that it sets off no page action.
            b->setAutoDefault(false);
            connect(b, &QPushButton::clicked, this, [this, id] { Report(id); });
            w = b;
            break;
        }
        case ControlState::Radio: {
            auto* r = new QRadioButton(this);
            // The logic keeps each group exclusive; a click always chooses.
            r->setAutoExclusive(false);
            // Without auto-exclusion Qt unchecks a chosen button when it is clicked again. Writing
            // true, whatever the button now shows, lets the Sync after the report set the mark
            // again.
            connect(r, &QRadioButton::clicked, this, [this, id] {
                m_Logic.C(id).checked = true;
                Report(id);
            });
            w = r;
            break;
        }
        case ControlState::Check: {
            auto* b = new QCheckBox(this);
            connect(b, &QCheckBox::clicked, this, [this, id](bool on) {
                m_Logic.C(id).checked = on;
                Report(id);
            });
            w = b;
            break;
        }
        case ControlState::Combo: {
            auto* b = new QComboBox(this);
            // Sized by its entries before it first shows, so that the sheet can fit the page.
            b->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            // This signal also fires for changes made by code, so the guard must come before the
            // write; the check in Report would be too late to keep selected from being
            // overwritten.
            connect(b, &QComboBox::currentIndexChanged, this, [this, id](int index) {
                if (m_Syncing)
                    return;
                m_Logic.C(id).selected = index;
                Report(id);
            });
            w = b;
            break;
        }
        case ControlState::Edit: {
            auto* e = new QLineEdit(this);
            // textEdited fires for typing but not for setText, so no guard is needed before the
            // write.
            connect(e, &QLineEdit::textEdited, this, [this, id](const QString& text) {
                m_Logic.C(id).text = text;
                Report(id);
            });
            w = e;
            break;
        }
        case ControlState::List:
        case ControlState::MultiList: {
            auto* l = new QListWidget(this);
            if (c.kind == ControlState::MultiList) {
                l->setSelectionMode(QAbstractItemView::MultiSelection);
                connect(l, &QListWidget::itemSelectionChanged, this, [this, id, l] {
                    if (m_Syncing)
                        return;
                    auto& marks = m_Logic.C(id).marks;
                    // Rebuilt for all rows, so marks fits the list whatever size it had before:
                    // with rows 0 and 2 of three selected it becomes true, false, true.
                    marks.assign(static_cast<size_t>(l->count()), false);
                    for (int i = 0; i < l->count(); ++i)
                        marks[static_cast<size_t>(i)] = l->item(i)->isSelected();
                    Report(id);
                });
            } else {
                connect(l, &QListWidget::currentRowChanged, this, [this, id](int row) {
                    if (m_Syncing)
                        return;
                    m_Logic.C(id).selected = row;
                    Report(id);
                });
            }
            w = l;
            break;
        }
        case ControlState::Date:
        case ControlState::Time: {
            // Both widgets are handled through their common base, so one handler serves dates and
            // times.
            QDateTimeEdit* e = c.kind == ControlState::Date ? static_cast<QDateTimeEdit*>(new QDateEdit(this))
                                                            : new QTimeEdit(this);
            if (c.kind == ControlState::Time)
                e->setDisplayFormat(QStringLiteral("HH:mm:ss"));
            connect(e, &QDateTimeEdit::dateTimeChanged, this, [this, id, e](const QDateTime&) {
                if (m_Syncing)
                    return;
                // Takes from the widget only the half it edits and keeps the other half of the
                // stored value: choosing 5 March for a stored 2 March 14:30 gives 5 March 14:30.
                const QDateTime old = Local(m_Logic.C(id).value);
                const QDateTime now = m_Logic.C(id).kind == ControlState::Date
                                          ? QDateTime(e->date(), old.time())
                                          : QDateTime(old.date(), e->time());
                m_Logic.C(id).value = FromLocal(now);
                Report(id);
            });
            w = e;
            break;
        }
        }
        w->setObjectName(QString::number(id));
        m_Controls[id] = w;
        // The first control opens a column even without asking for one. The stretch pushes the
        // finished column's controls to the top, and dropping row keeps an input from joining a
        // line in the previous column.
        if (!column || c.newColumn) {
            if (column)
                column->addStretch();
            column = new QVBoxLayout;
            columns->addLayout(column);
            row = nullptr;
        }
        const bool input = c.kind == ControlState::Combo || c.kind == ControlState::Edit ||
                           c.kind == ControlState::Date || c.kind == ControlState::Time;
        const bool heading = c.kind == ControlState::Label || c.kind == ControlState::Frame;
        // Joining leaves row and rowKind alone, so a label followed by two edits puts all three on
        // one line. A button after a label does not match and opens its own row.
        if (row && ((input && (rowKind == ControlState::Label || rowKind == ControlState::Frame)) ||
                    (c.kind == ControlState::Button && rowKind == ControlState::Button))) {
            row->addWidget(w, input ? 1 : 0);
        } else if (heading || c.kind == ControlState::Button) {
            row = new QHBoxLayout;
            row->addWidget(w);
            column->addLayout(row);
            rowKind = c.kind;
        } else {
            // Takes the full width and ends the row, so an input that comes next gets a line of
            // its own.
            column->addWidget(w);
            row = nullptr;
        }
    }
    if (column)
        column->addStretch();
    // Gives the logic its way to move the focus. The hook captures this, so it may be called only
    // while the widget exists.
    m_Logic.onFocus = [this](int id) { Focus(id); };
    Sync();
}

void PageWidget::Sync() {
    m_Syncing = true;
    QWidget* previous = nullptr;
    for (int id : m_Logic.Order()) {
        const ControlState& c = m_Logic.C(id);
        QWidget* w = m_Controls.at(id);
        // Lasts for one turn of the loop, so the widget's signals work again before the next
        // control is handled.
        const QSignalBlocker block(w);
        switch (c.kind) {
        case ControlState::Label:
        case ControlState::Frame:
            static_cast<QLabel*>(w)->setText(c.text);
            break;
        case ControlState::Button:
            static_cast<QPushButton*>(w)->setText(Shown(c));
            break;
        case ControlState::Radio:
        case ControlState::Check: {
            auto* b = static_cast<QAbstractButton*>(w);
            b->setText(Shown(c));
            b->setChecked(c.checked);
            break;
        }
        case ControlState::Combo: {
            auto* b = static_cast<QComboBox*>(w);
            QStringList now;
            for (int i = 0; i < b->count(); ++i)
                now << b->itemText(i);
            // Refilled only when the texts differ, so a Sync after an unrelated change leaves the
            // items alone. The index is set afterwards because filling an empty combo makes Qt
            // choose the first entry itself.
            if (now != c.entries) {
                b->clear();
                b->addItems(c.entries);
            }
            b->setCurrentIndex(c.selected);
            break;
        }
        case ControlState::Edit: {
            auto* e = static_cast<QLineEdit*>(w);
            // setText moves the cursor to the end, so an equal text is left alone; otherwise each
            // letter typed in the middle would throw the cursor out of place.
            if (e->text() != c.text)
                e->setText(c.text);
            break;
        }
        case ControlState::List:
        case ControlState::MultiList: {
            auto* l = static_cast<QListWidget*>(w);
            QStringList now;
            for (int i = 0; i < l->count(); ++i)
                now << l->item(i)->text();
            if (now != c.entries) {
                l->clear();
                l->addItems(c.entries);
            }
            if (c.kind == ControlState::List) {
                l->setCurrentRow(c.selected);
            } else {
                // Stops at the shorter of list and marks; rows beyond the marks keep the selection
                // they have.
                for (int i = 0; i < l->count() && i < static_cast<int>(c.marks.size()); ++i)
                    l->item(i)->setSelected(c.marks[static_cast<size_t>(i)]);
            }
            break;
        }
        case ControlState::Date:
        case ControlState::Time:
            static_cast<QDateTimeEdit*>(w)->setDateTime(Local(c.value));
            break;
        }
        w->setVisible(c.visible);
        w->setEnabled(c.enabled);
        // Chains each input to the one before it, so that Tab follows the logic's order; labels
        // and frames are passed over.
        if (c.kind != ControlState::Label && c.kind != ControlState::Frame) {
            if (previous)
                QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }
    m_Syncing = false;
}

void PageWidget::Focus(int id) {
    // An id without a widget yields null here, and the focus stays where it is.
    if (QWidget* w = Control(id ? id : m_Logic.FirstControl()))
        w->setFocus(Qt::OtherFocusReason);
}
