#pragma once

#include <QDialog>
#include <array>

class QAbstractButton;
class QButtonGroup;
class SerialPort;

// Dialog 130 "Communication Settings": the serial line settings of the port as six groups of
// radio buttons. OK writes them back to the port; the caller saves them to the profile.
class CommSettingsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 130;
    // First control id of each group; the group's other buttons follow one by one.
    static constexpr int IDC_BAUD = 1010;
    static constexpr int IDC_DATABITS = 1020;
    static constexpr int IDC_STOPBITS = 1022;
    static constexpr int IDC_PARITY = 1040;
    static constexpr int IDC_COMPORT = 1050;
    static constexpr int IDC_FLOWCONTROL = 1060;

    enum Group { Baud, ComPort, DataBits, FlowControl, Parity, StopBits, GroupCount };

    // Throws TextException("CommGeneral  was not initialized") when there is no port.
    explicit CommSettingsDlg(SerialPort* port, QWidget* parent = nullptr);

    // The checked button's index in the group; -1 when none is checked.
    int Index(Group group) const;
    void SetIndex(Group group, int index);
    // The button with the given control id, or null.
    QAbstractButton* Button(int controlId) const;

public slots:
    void accept() override;

private:
    void Load();

    SerialPort& m_Port;
    std::array<QButtonGroup*, GroupCount> m_Groups{};
};
