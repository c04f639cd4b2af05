/*
 * Shows a serial port's line settings as six groups of radio buttons and writes the choice back on
 * OK. A table describes the groups, and a button's position in its group is the index that Load
 * and accept convert to and from port values. Load parses the port's settings string when the
 * dialog is built; accept composes a new one. A value without a button leaves its group unchecked,
 * and accept then falls back on what the port has.
 */
#include "quorlink/commsettingsdlg.h"

#include "keldra/util/textexception.h"
#include "quorlink/serialport.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
struct GroupDefinition {
    const char* title;
    int firstId;
    QStringList choices;
};

// Grid place of each group: Baud, ComPort, DataBits, FlowControl, Parity, StopBits.
const GroupDefinition& Definition(int group) {
    // Indexed by the Group enum, so both orders must stay the same. The place of a text in choices
    // is also its meaning: Load and accept calculate with it.
    static const GroupDefinition definitions[] = {
        {"&Baud Rate", CommSettingsDlg::IDC_BAUD, {"300", "600", "1200", "2400", "4800", "9600"}},
        {"&Com Port",
         CommSettingsDlg::IDC_COMPORT,
         {"Com1", "Com2", "Com3", "Com4", "Com5", "Com6", "Com7", "Com8"}},
        {"&Data Bits", CommSettingsDlg::IDC_DATABITS, {"7", "8"}},
        {"&Flow Control", CommSettingsDlg::IDC_FLOWCONTROL, {"None", "Xon/Xoff", "RTS", "Xon/RTS"}},
        {"&Parity", CommSettingsDlg::IDC_PARITY, {"None", "Odd", "Even"}},
        {"&Stop Bits", CommSettingsDlg::IDC_STOPBITS, {"1", "2"}},
    };
    return definitions[group];
}

// The baud buttons are 300 doubled 0 to 5 times, up to 9600; a new rate must continue that series.
constexpr int kLowestBaud = 300;
constexpr int kBaudButtons = 6;

// How often 300 must be doubled to reach the baud; 0 for 300 and below.
int BaudIndex(int64_t baud) {
    int index = 0;
    // 1200 gives 2, and 1000 is rounded up to the same button. 19200 gives 6, which has no button,
    // and the index bound stops the loop at 7 for anything higher.
    for (int64_t b = kLowestBaud; b < baud && index <= kBaudButtons; b *= 2)
        ++index;
    return index;
}

QChar At(const QString& text, int i) {
    // Outside the text this is a null character, which has no digit value and matches no parity
    // letter, so a short settings string just leaves groups unchecked.
    return i >= 0 && i < text.size() ? text[i] : QChar();
}
} // namespace

// Keeps a reference to the port, which must outlive the dialog.
CommSettingsDlg::CommSettingsDlg(SerialPort* port, QWidget* parent)
    : QDialog(parent),
      m_Port(port ? *port : throw TextException(QStringLiteral("CommGeneral  was not initialized"))) {
    setObjectName(QString::number(IDD));
    setWindowTitle(QStringLiteral("Communication Settings"));
    auto* grid = new QGridLayout;
    for (int g = 0; g < GroupCount; ++g) {
        const GroupDefinition& d = Definition(g);
        auto* box = new QGroupBox(QString::fromLatin1(d.title), this);
        auto* column = new QVBoxLayout(box);
        m_Groups[g] = new QButtonGroup(this);
        for (int i = 0; i < d.choices.size(); ++i) {
            auto* button = new QRadioButton(d.choices[i], box);
            // Two numberings: the object name carries the control id that Button searches for, the
            // group id is the plain index.
            button->setObjectName(QString::number(d.firstId + i));
            m_Groups[g]->addButton(button, i);
            column->addWidget(button);
        }
        column->addStretch();
        // Two rows of three: Parity, group 4, lands in row 1, column 1.
        grid->addWidget(box, g / 3, g % 3);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CommSettingsDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CommSettingsDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
    // Needs all groups filled, as it checks their buttons.
    Load();
}

int CommSettingsDlg::Index(Group group) const {
    return m_Groups[group]->checkedId();
}

// An index without a button, such as -1, clears the group.
void CommSettingsDlg::SetIndex(Group group, int index) {
    QButtonGroup* g = m_Groups[group];
    if (QAbstractButton* b = g->button(index)) {
        b->setChecked(true);
        return;
    }
    // An exclusive group cannot uncheck its last button by itself.
    g->setExclusive(false);
    for (QAbstractButton* b : g->buttons())
        b->setChecked(false);
    g->setExclusive(true);
}

QAbstractButton* CommSettingsDlg::Button(int controlId) const {
    return findChild<QAbstractButton*>(QString::number(controlId));
}

void CommSettingsDlg::Load() {
    // Read by fixed places after the first comma: in "9600,N,8,1" the comma is at 4, parity at 5,
    // data bits at 7 and stop bits at 9. Blanks after a comma would shift them. Without a comma
    // the whole text is taken as the baud and the other three stay unchecked.
    const QString settings = m_Port.Settings();
    const int comma = settings.indexOf(',');
    // Text that is no number reads as 0 and so checks 300.
    const int64_t baud = settings.left(comma < 0 ? settings.size() : comma).trimmed().toLongLong();
    SetIndex(Baud, BaudIndex(baud));
    int parity = -1;
    switch (At(settings, comma < 0 ? -1 : comma + 1).toUpper().toLatin1()) {
    case 'N':
        parity = 0;
        break;
    case 'O':
        parity = 1;
        break;
    case 'E':
        parity = 2;
        break;
    default:
        break;
    }
    SetIndex(Parity, parity);
    const int data = comma < 0 ? -1 : At(settings, comma + 3).digitValue();
    // 8 becomes index 1; 5 becomes -2, which clears the group.
    SetIndex(DataBits, data < 0 ? -1 : data - 7);
    const int stop = comma < 0 ? -1 : At(settings, comma + 5).digitValue();
    SetIndex(StopBits, stop < 0 ? -1 : stop - 1);
    SetIndex(ComPort, m_Port.CommPort() - 1);
    SetIndex(FlowControl, m_Port.Handshaking());
}

void CommSettingsDlg::accept() {
    // A group with no button checked (a baud above 9600, five data bits) keeps the port's value.
    const SerialLineSettings& current = m_Port.LineSettings();
    // Index 5 gives 300 << 5, which is 9600.
    const int baud = Index(Baud) >= 0 ? kLowestBaud << Index(Baud) : current.baud;
    const int parity = Index(Parity) >= 0 ? Index(Parity) : current.parity;
    const int dataBits = Index(DataBits) >= 0 ? Index(DataBits) + 7 : current.dataBits;
    // The port's stop bits value is one below the digit in the settings string.
    const int stopDigit = Index(StopBits) >= 0 ? Index(StopBits) + 1 : current.stopBits + 1;
    // Same order as the parity choices. A kept parity outside these three is written as N.
    const char letters[] = {'N', 'O', 'E'};
    m_Port.SetSettings(QStringLiteral("%1,%2,%3,%4")
                           .arg(baud)
                           .arg(QChar(letters[parity >= 0 && parity <= 2 ? parity : 0]))
                           .arg(dataBits)
                           .arg(stopDigit));
    // Flow control and port number are not part of the string; unchecked, their setters are not
    // called at all.
    if (Index(FlowControl) >= 0)
        m_Port.SetHandshaking(Index(FlowControl));
    if (Index(ComPort) >= 0)
        m_Port.SetCommPort(Index(ComPort) + 1);
    QDialog::accept();
}
