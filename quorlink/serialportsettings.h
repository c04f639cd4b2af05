#pragma once

#include <QString>

class IniFile;
class SerialPort;

// The serial settings in the profile, in a section named after the decoder type (the value of
// "System", "System"). The section name is read once for loading and once for saving and kept for
// the rest of the run, as stored files expect.
class SerialPortProfile {
public:
    explicit SerialPortProfile(IniFile& profile) : m_Profile(profile) {}

    // Properties from the profile, and the devices of ports 1-8 from "System", "COM1" to "COM8".
    void Load(SerialPort& port);
    void Save(const SerialPort& port);

private:
    QString SectionName() const;

    IniFile& m_Profile;
    QString m_LoadSection;
    QString m_SaveSection;
};
