/*
 * Moves serial port settings between a SerialPort object and the profile. Load reads the port
 * properties, with a default for each, and hands them to the port's setters; Save writes the
 * port's present values back under the same key names. Both take their section from SectionName at
 * first use and then keep it in a member. Save also records three holding states that Load doesn't
 * read, while the device names are only read here.
 */
#include "quorlink/serialportsettings.h"

#include "keldra/util/inifile.h"
#include "quorlink/serialport.h"

QString SerialPortProfile::SectionName() const {
    return m_Profile.GetProfileString(QStringLiteral("System"), QStringLiteral("System"),
                                      QStringLiteral("szAMB20"));
}

void SerialPortProfile::Load(SerialPort& port) {
    if (m_LoadSection.isEmpty())
        m_LoadSection = SectionName();
    const QString& s = m_LoadSection;
    for (int n = 1; n <= 8; ++n)
        port.SetDevice(n,
                       m_Profile.GetProfileString(QStringLiteral("System"), QStringLiteral("COM%1").arg(n)));
    port.SetCommPort(m_Profile.GetProfileInt(s, QStringLiteral("CommPort"), 1));
    port.SetDTREnable(m_Profile.GetProfileInt(s, QStringLiteral("DTREnable"), 1) != 0);
    port.SetHandshaking(m_Profile.GetProfileInt(s, QStringLiteral("Handshaking"), 0));
    port.SetSettings(m_Profile.GetProfileString(s, QStringLiteral("Settings"), QStringLiteral("9600,n,8,1")));
    port.SetRTSEnable(m_Profile.GetProfileInt(s, QStringLiteral("RTSEnable"), 0) != 0);
    // The stored number must lie within -32768 to 32767 to keep its value through the cast.
    port.SetRThreshold(int16_t(m_Profile.GetProfileInt(s, QStringLiteral("RThreshold"), 1)));
    port.SetSThreshold(int16_t(m_Profile.GetProfileInt(s, QStringLiteral("SThreshold"), 0)));
}

void SerialPortProfile::Save(const SerialPort& port) {
    // Loading and saving keep separate names, so if the "System" value changes between the first
    // Load and the first Save, settings read from the old section are written to the new one.
    if (m_SaveSection.isEmpty())
        m_SaveSection = SectionName();
    const QString& s = m_SaveSection;
    m_Profile.WriteProfileInt(s, QStringLiteral("CommPort"), port.CommPort());
    m_Profile.WriteProfileInt(s, QStringLiteral("DTREnable"), port.DTREnable());
    m_Profile.WriteProfileInt(s, QStringLiteral("Handshaking"), port.Handshaking());
    m_Profile.WriteProfileString(s, QStringLiteral("Settings"), port.Settings());
    m_Profile.WriteProfileInt(s, QStringLiteral("CTSHolding"), port.CTSHolding());
    m_Profile.WriteProfileInt(s, QStringLiteral("DSRHolding"), port.DSRHolding());
    m_Profile.WriteProfileInt(s, QStringLiteral("RThreshold"), port.RThreshold());
    m_Profile.WriteProfileInt(s, QStringLiteral("RTSEnable"), port.RTSEnable());
    m_Profile.WriteProfileInt(s, QStringLiteral("SThreshold"), port.SThreshold());
    m_Profile.WriteProfileInt(s, QStringLiteral("CDHolding"), port.CDHolding());
}
