/*
 * Opens the settings dialog on a SerialPort, clicks its buttons and checks what OK or Cancel
 * leaves in the port. Baud, parity, data bits and stop bits travel in one comma-separated text,
 * while port number and handshaking are separate values. A stored value without a button leaves
 * its group unchecked, and OK then keeps that value.
 */
#include "keldra/util/inifile.h"
#include "keldra/util/textexception.h"
#include "quorlink/commsettingsdlg.h"
#include "quorlink/serialport.h"
#include "quorlink/serialportsettings.h"
#include "tests/support/tempdir.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {
using Dlg = CommSettingsDlg;

// Ids of the checked button of every group, in group order; 0 for a group with none checked.
std::vector<int> CheckedIds(const Dlg& dlg) {
    // Indexed by Dlg::Group, so the entries must stay in the order of that enum. Adding the index
    // to the first id works because the ids within a group are consecutive.
    const int first[] = {Dlg::IDC_BAUD,        Dlg::IDC_COMPORT, Dlg::IDC_DATABITS,
                         Dlg::IDC_FLOWCONTROL, Dlg::IDC_PARITY,  Dlg::IDC_STOPBITS};
    std::vector<int> ids;
    for (int g = 0; g < Dlg::GroupCount; ++g) {
        const int i = dlg.Index(Dlg::Group(g));
        ids.push_back(i < 0 ? 0 : first[g] + i);
    }
    return ids;
}

// Clicks the real button, so the dialog's own OK handling runs. It has finished when click
// returns, and no event loop is needed.
void PressOk(Dlg& dlg) {
    dlg.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}
} // namespace

TEST(CommSettingsDlg, OpensWithThePortsSettingsAndOkWritesThemBackInCapitals) {
    SerialPort port;
    port.SetSettings("9600,n,8,1");
    port.SetCommPort(3);
    port.SetHandshaking(2);
    Dlg dlg(&port);
    EXPECT_EQ(dlg.windowTitle(), "Communication Settings");
    // 9600, Com3, 8 data bits, RTS, no parity, one stop bit.
    EXPECT_EQ(CheckedIds(dlg), (std::vector<int>{1015, 1052, 1021, 1062, 1040, 1022}));
    EXPECT_EQ(dlg.Button(1015)->text(), "9600");
    PressOk(dlg);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(port.Settings(), "9600,N,8,1");
    EXPECT_EQ(port.CommPort(), 3);
    EXPECT_EQ(port.Handshaking(), 2);
}

TEST(CommSettingsDlg, ClickedButtonsBecomeThePortsSettings) {
    SerialPort port;
    Dlg dlg(&port);
    // In group order: 1200 baud, Com8, seven data bits, handshaking 1, parity E and two stop bits.
    for (int id : {1012, 1057, 1020, 1061, 1042, 1023})
        dlg.Button(id)->click();
    PressOk(dlg);
    EXPECT_EQ(port.Settings(), "1200,E,7,2");
    EXPECT_EQ(port.CommPort(), 8);
    EXPECT_EQ(port.Handshaking(), 1);
    // Reopened, the dialog shows what was written.
    Dlg again(&port);
    EXPECT_EQ(CheckedIds(again), (std::vector<int>{1012, 1057, 1020, 1061, 1042, 1023}));
}

// A baud without its own button can still check one: 110 checks 1010, the button of 300, and 1000
// checks 1012, that of 1200. Rates above 9600, the highest button, check none.
TEST(CommSettingsDlg, BaudButtonFromTheStoredBaud) {
    const struct {
        const char* settings;
        int button; // 0: none
    } cases[] = {
        {"300,N,8,1", 1010},  {"110,N,8,1", 1010}, {"600,N,8,1", 1011}, {"1000,N,8,1", 1012},
        {"4800,O,7,1", 1014}, {"19200,N,8,1", 0},  {"115200,N,8,1", 0},
    };
    for (const auto& c : cases) {
        SerialPort port;
        port.SetSettings(c.settings);
        Dlg dlg(&port);
        EXPECT_EQ(CheckedIds(dlg)[0], c.button) << c.settings;
    }
}

TEST(CommSettingsDlg, OkWithNoBaudButtonKeepsTheStoredBaud) {
    TempDir dir;
    IniFile ini(dir.File("Quorlink.INI"));
    ini.WriteProfileString("szAMB20", "Settings", "19200,o,7,2");
    SerialPortProfile profile(ini);
    SerialPort port;
    profile.Load(port);
    Dlg dlg(&port);
    // The rest of the test means nothing if a baud button is checked, so it stops here in that
    // case.
    ASSERT_EQ(dlg.Index(Dlg::Baud), -1);
    PressOk(dlg);
    profile.Save(port);
    EXPECT_EQ(ini.GetProfileString("szAMB20", "Settings"), "19200,O,7,2");
    // A baud button chosen afterwards replaces it.
    Dlg again(&port);
    // Button 1013 is 2400. Only the baud part changes; parity, data bits and stop bits stay as
    // loaded.
    again.Button(1013)->click();
    PressOk(again);
    EXPECT_EQ(port.Settings(), "2400,O,7,2");
}

TEST(CommSettingsDlg, GroupsWithoutAButtonForTheStoredValueKeepIt) {
    SerialPort port;
    port.SetSettings("9600,N,5,3"); // five data bits, stop-bit code 2
    Dlg dlg(&port);
    EXPECT_EQ(dlg.Index(Dlg::DataBits), -1);
    EXPECT_EQ(dlg.Index(Dlg::StopBits), -1);
    PressOk(dlg);
    EXPECT_EQ(port.Settings(), "9600,N,5,3");
}

TEST(CommSettingsDlg, CancelChangesNothing) {
    SerialPort port;
    port.SetSettings("4800,E,7,2");
    port.SetCommPort(2);
    Dlg dlg(&port);
    // One click in each group. The port must stay untouched by the clicks themselves, as only OK
    // writes to it; handshaking was not set above, so 0 is its initial value.
    for (int id : {1015, 1050, 1021, 1063, 1040, 1022})
        dlg.Button(id)->click();
    dlg.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(port.Settings(), "4800,E,7,2");
    EXPECT_EQ(port.CommPort(), 2);
    EXPECT_EQ(port.Handshaking(), 0);
}

TEST(CommSettingsDlg, NoPortIsAnError) {
    // The constructor itself has to throw; FAIL is reached only if it returns. The message is
    // compared exactly, including its two spaces in a row.
    try {
        Dlg dlg(nullptr);
        FAIL() << "no error";
    } catch (const TextException& e) {
        EXPECT_EQ(e.text(), "CommGeneral  was not initialized");
    }
}
