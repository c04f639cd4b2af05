/*
 * Builds the settings window from the model's control list and keeps the two in step. A user's
 * action goes to the model through SetValue or Clicked, and Sync then copies the page's values,
 * visibility and enabled state back to the widgets, since one change can alter its neighbours.
 * Widgets hold no settings of their own, and OK closes the sheet only when the model could save.
 * RunSettingsSheet is the way in and hands over to an installed runner if there is one.
 */
#include "quorlap/dialog/generalsettingssheet.h"

#include "keldra/db/progresswindow.h"
#include "keldra/util/cmistring.h"
#include "keldra/util/colorref.h"
#include "keldra/widgets/colorchooser.h"
#include "quorlap/dialog/generalsettingsmodel.h"
#include "quorlap/service/openfilechooser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

using Model = GeneralSettingsModel;

QString Text(int id) {
    return id ? CMiString::GetLangString(id) : QString();
}

// The chosen logo drawn where the printed header will fit it.
class LogoView : public QWidget {
public:
    // Only a reference is kept, so the model must outlive the sheet.
    LogoView(QWidget* parent, const Model& model) : QWidget(parent), m_Model(model) {
        setObjectName(QStringLiteral("logo"));
        setMinimumSize(400, 220);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // The path is read from the model and the file loaded at each paint, so update() is enough
        // after a change. A blank path or an unreadable picture leaves the area empty.
        const QString path = m_Model.Value(Model::kLogoPage, 1277);
        if (path.isEmpty())
            return;
        const QImage image(path);
        if (image.isNull())
            return;
        QPainter painter(this);
        painter.drawImage(Model::LogoRect(image.size()), image);
    }

private:
    const Model& m_Model;
};

// A swatch on the button, so the colour shows whatever the style draws around it.
void ShowColour(QWidget* widget, COLORREF colour) {
    auto* button = qobject_cast<QPushButton*>(widget);
    if (!button)
        return;
    QPixmap swatch(32, 16);
    swatch.fill(QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)));
    button->setIconSize(swatch.size());
    button->setIcon(QIcon(swatch));
}

// The one filter in the chooser's "Name|patterns||" form.
QString LogoChooserFilter() {
    // Takes the patterns from between the brackets and joins them with semicolons: "Alla bilder
    // (*.bmp *.png)" becomes "Alla bilder (*.bmp *.png)|*.bmp;*.png||".
    const QString name = Model::LogoFilter();
    const qsizetype open = name.indexOf(QLatin1Char('('));
    const QString patterns = name.mid(open + 1, name.lastIndexOf(QLatin1Char(')')) - open - 1);
    return name + QLatin1Char('|') + patterns.split(QLatin1Char(' ')).join(QLatin1Char(';')) +
           QStringLiteral("||");
}

SettingsSheetRunner& Runner() {
    static SettingsSheetRunner runner;
    return runner;
}

} // namespace

GeneralSettingsSheet::GeneralSettingsSheet(QWidget* parent, GeneralSettingsModel& model,
                                           std::function<void()> reloadAll)
    : QDialog(parent), m_Model(model), m_ReloadAll(std::move(reloadAll)) {
    auto* layout = new QVBoxLayout(this);
    m_pTabs = new QTabWidget(this);
    layout->addWidget(m_pTabs);
    for (int page = 0; page < Model::kPages; ++page)
        m_pTabs->addTab(MakePage(page), Text(Model::kTabTitles[page]));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(Text(228));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(m_pTabs, &QTabWidget::currentChanged, this, [this](int page) {
        m_Model.Visit(page);
        Sync(page);
    });
    // QTabWidget emits currentChanged when its first tab is added, but that was before the handler
    // was connected, so page 0 has to be visited and shown by hand.
    m_Model.Visit(0);
    Sync(0);
}

// Creates the widgets empty, for hidden controls too; values and visibility arrive with the first
// Sync of the page. All pages are built up front, but their settings are read only when a tab is
// opened.
QWidget* GeneralSettingsSheet::MakePage(int page) {
    auto* widget = new QWidget(m_pTabs);
    auto* layout = new QVBoxLayout(widget);
    for (const Model::Control& control : Model::Controls()) {
        if (control.page != page)
            continue;
        const int id = control.id;
        QWidget* made = nullptr;
        switch (control.kind) {
        case Model::Check: {
            auto* box = new QCheckBox(Text(control.textId), widget);
            // clicked comes from the user and not from setChecked, so Sync can't call back into
            // the model. Sync is needed here because a box may lock or fill another control.
            connect(box, &QCheckBox::clicked, this, [this, page, id](bool on) {
                m_Model.SetValue(page, id, on ? "1" : "0");
                Sync(page);
            });
            made = box;
            break;
        }
        case Model::Radio: {
            auto* radio = new QRadioButton(Text(control.textId), widget);
            // The model keeps the pairs opposite. With Qt's own exclusion on, setChecked(false)
            // would not clear the checked button of a group. With it off, a click on a checked
            // button unchecks it, and the Sync after SetValue checks it again.
            radio->setAutoExclusive(false);
            connect(radio, &QRadioButton::clicked, this, [this, page, id] {
                m_Model.SetValue(page, id, "1");
                Sync(page);
            });
            made = radio;
            break;
        }
        case Model::Edit: {
            if (control.textId)
                layout->addWidget(new QLabel(Text(control.textId), widget));
            auto* edit = new QLineEdit(widget);
            connect(edit, &QLineEdit::textEdited, this,
                    [this, page, id](const QString& text) { m_Model.SetValue(page, id, text); });
            // A typed logo path is drawn once the edit is left.
            if (page == Model::kLogoPage)
                connect(edit, &QLineEdit::editingFinished, this, [this, page] { Sync(page); });
            made = edit;
            break;
        }
        case Model::Combo: {
            layout->addWidget(new QLabel(Text(control.textId), widget));
            auto* combo = new QComboBox(widget);
            combo->addItems({Text(528), Text(529)});
            connect(combo, &QComboBox::activated, this,
                    [this, page, id](int index) { m_Model.SetValue(page, id, QString::number(index)); });
            made = combo;
            break;
        }
        case Model::DayPicker: {
            auto* picker = new QDateEdit(widget);
            picker->setCalendarPopup(true);
            // Unlike clicked or textEdited, dateChanged also fires when the date is set by code,
            // which is why Sync blocks signals.
            connect(picker, &QDateEdit::dateChanged, this, [this, page, id](const QDate& day) {
                m_Model.SetValue(page, id, day.toString(Qt::ISODate));
            });
            made = picker;
            break;
        }
        case Model::Button: {
            auto* button = new QPushButton(Text(control.textId), widget);
            // In a dialog push buttons are auto-default, so Enter in an edit could otherwise press
            // one of these, such as a clean-up button, instead of OK.
            button->setAutoDefault(false);
            connect(button, &QPushButton::clicked, this, [this, page, id] { Clicked(page, id); });
            made = button;
            break;
        }
        case Model::Label:
            made = new QLabel(Text(control.textId), widget);
            break;
        }
        made->setObjectName(QString::number(id));
        layout->addWidget(made);
        // The page is part of the key because ids repeat; with the id alone, 1040 on the colour
        // page would replace 1040 on the clean-up page.
        m_Controls[{page, id}] = made;
    }
    if (page == Model::kLogoPage) {
        m_pLogo = new LogoView(widget, m_Model);
        layout->addWidget(m_pLogo);
    }
    layout->addStretch();
    return widget;
}

// Safe to repeat, as it only copies from the model. A page that was not loaded gives empty values,
// which show as cleared boxes and blank edits.
void GeneralSettingsSheet::Sync(int page) {
    for (const auto& [key, widget] : m_Controls) {
        if (key.first != page)
            continue;
        const int id = key.second;
        widget->setVisible(m_Model.Visible(page, id));
        widget->setEnabled(m_Model.Enabled(page, id));
        const QString value = m_Model.Value(page, id);
        QSignalBlocker block(widget);
        // The order of the tests matters: a push button is a QAbstractButton too, but not
        // checkable, so it falls through to the colour branch. An edit is set only when its text
        // differs, as setText would move the cursor.
        if (auto* box = qobject_cast<QAbstractButton*>(widget); box && box->isCheckable())
            box->setChecked(value == QLatin1String("1"));
        else if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && edit->text() != value)
            edit->setText(value);
        else if (auto* combo = qobject_cast<QComboBox*>(widget))
            combo->setCurrentIndex(value.toInt());
        else if (auto* picker = qobject_cast<QDateEdit*>(widget))
            picker->setDate(QDate::fromString(value, Qt::ISODate));
        else if (page == Model::kColourPage)
            ShowColour(widget, m_Model.Colour(id));
    }
    if (page == Model::kLogoPage && m_pLogo)
        m_pLogo->update();
}

void GeneralSettingsSheet::Clicked(int page, int id) {
    // The page is tested before the id, since 1040 means 31 days of clean-up here but a colour on
    // page 6.
    if (page == Model::kCleanUpPage) {
        bool removed = false;
        {
            // The block destroys the progress window before the views reload. The pump handles
            // waiting events, so that the window can repaint while the clean-up runs.
            const std::unique_ptr<ProgressWindow> progress = CreateProgressWindow();
            progress->BringToTop();
            removed = m_Model.CleanUp(id, *progress, [] { QCoreApplication::processEvents(); });
        }
        if (removed && m_ReloadAll)
            m_ReloadAll();
    } else if (page == Model::kColourPage) {
        const COLORREF old = m_Model.Colour(id);
        const std::optional<QColor> chosen =
            ChooseColor(QColor(GetRValue(old), GetGValue(old), GetBValue(old)), this);
        // Cancelling the chooser gives no colour and leaves the old one. A chosen colour is stored
        // at once, so the sheet's Cancel does not undo it.
        if (chosen && chosen->isValid())
            m_Model.SetColour(id, RGB(chosen->red(), chosen->green(), chosen->blue()));
    } else if (page == Model::kLogoPage) {
        OpenFileRequest request;
        request.initialName = m_Model.Value(page, 1277);
        request.filter = LogoChooserFilter();
        const std::optional<QString> path = ChooseOpenFile(request, this);
        if (path && !path->isEmpty())
            m_Model.SetValue(page, 1277, *path);
    }
    Sync(page);
}

void GeneralSettingsSheet::accept() {
    // When a number is refused the sheet stays open with the typed values, so the user can correct
    // them.
    if (m_Model.Save())
        QDialog::accept();
}

ToolSettingsSheet::ToolSettingsSheet(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Text(273));
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget(this);
    auto* page = new QWidget(tabs);
    auto* pageLayout = new QVBoxLayout(page);
    auto add = [&](QWidget* widget, int id) {
        widget->setObjectName(QString::number(id));
        pageLayout->addWidget(widget);
    };
    add(new QPushButton(Text(610), page), 1340);
    auto* first = new QRadioButton(Text(612), page);
    // Both radio buttons share the page as parent, so Qt keeps them exclusive and no code has to
    // clear the other one.
    first->setChecked(true);
    add(first, 1181);
    add(new QRadioButton(Text(613), page), 1220);
    add(new QLabel(Text(187), page), 1337);
    add(new QDateEdit(page), 1338);
    add(new QLabel(Text(131), page), 1341);
    add(new QLineEdit(page), 1342);
    add(new QLabel(Text(354), page), 1343);
    add(new QComboBox(page), 1260);
    tabs->addTab(page, Text(610));
    layout->addWidget(tabs);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(Text(228));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void InstallSettingsSheetRunner(SettingsSheetRunner runner) {
    Runner() = std::move(runner);
}

bool RunSettingsSheet(GeneralSettingsModel* model, QWidget* parent, const std::function<void()>& reloadAll) {
    // An installed runner takes over both kinds of sheet, so it must cope with a null model. An
    // empty std::function tests false and leads to the modal windows.
    if (Runner())
        return Runner()(model, parent, reloadAll);
    if (!model)
        return ToolSettingsSheet(parent).exec() == QDialog::Accepted;
    return GeneralSettingsSheet(parent, *model, reloadAll).exec() == QDialog::Accepted;
}
