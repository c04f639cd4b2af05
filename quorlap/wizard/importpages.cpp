/*
 * Runs two wizard pages that read a file on request and then set the wizard buttons from a check
 * of the participants. The driver page keeps its path in the general settings, and both choosing
 * and reading go through that setting rather than the label. The event page reads a fixed file
 * name in the install folder. Both pages start with Back alone, and Finish appears only after a
 * check that succeeds.
 */
#include "quorlap/wizard/importpages.h"

#include "keldra/db/kalverodb.h"
#include "keldra/util/generalsettings.h"
#include "keldra/util/inifile.h"
#include "keldra/util/paths.h"
#include "keldra/util/prompter.h"
#include "quorlap/service/openfilechooser.h"
#include "quorlap/views/programprofile.h"
#include "quorlap/wizard/eventfile.h"
#include "quorlap/wizard/newracedata.h"
#include "quorlap/wizard/participantimport.h"
#include "quorlap/wizard/wizardtext.h"

namespace {
// Setting number of the driver file path, written by OnChooseFile and read back by the other
// methods of that page.
constexpr unsigned kFileSetting = 53;
constexpr unsigned kEventSetting = 54;
constexpr int kReadText = 10333;
} // namespace

// A failed check takes away Back as well as Finish, so the page has to be read again with success
// to go on.
int ButtonsAfterCheck(NewRaceData& data) {
    return CheckImportedParticipants(data.GetDB(), data.participants, CurrentPrompter())
               ? WizButton::Back | WizButton::Finish
               : WizButton::None;
}

// ---- driver file

ImportFilePage::ImportFilePage(NewRaceData& data) : PageLogic(data) {
    Add(ChooseFile, ControlState::Button);
    Add(Read, ControlState::Button);
    Add(FileLabel, ControlState::Label).plain = true;
}

void ImportFilePage::Init() {
    C(ChooseFile).text = WizText(611);
    C(Read).text = WizText(kReadText);
    C(FileLabel).text = GetValueFromGeneralSettings(kFileSetting, m_Data.GetDB());
}

// Coming back to the page drops a Finish earned earlier; the file must be read again.
void ImportFilePage::Activate() {
    SetButtons(WizButton::Back);
}

void ImportFilePage::Changed(int id) {
    if (id == ChooseFile)
        OnChooseFile();
    else if (id == Read)
        OnRead();
}

// The last chosen file wins. Otherwise the default name is put behind the install path from the
// program profile, or behind an empty folder when there is no profile.
QString ImportFilePage::StartFile() const {
    const QString stored = GetValueFromGeneralSettings(kFileSetting, m_Data.GetDB());
    if (!stored.isEmpty())
        return stored;
    QString folder;
    if (IniFile* ini = ProgramProfile())
        folder = ini->GetProfileString(QStringLiteral("INSTALL"), QStringLiteral("PATH"), QString());
    return folder + "/" + DefaultFile;
}

void ImportFilePage::OnChooseFile() {
    OpenFileRequest request;
    request.defaultSuffix = QString::fromLatin1(DefaultFile);
    request.initialName = StartFile();
    request.filter = QString::fromLatin1(Filter);
    const std::optional<QString> path = ChooseOpenFile(request, nullptr);
    // A cancelled choice leaves the stored path and the label as they were.
    if (!path)
        return;
    SetValueGeneralSettings(kFileSetting, *path, m_Data.GetDB());
    C(FileLabel).text = *path;
}

// Because the path comes from the settings, a file chosen earlier can be read without choosing it
// again.
void ImportFilePage::OnRead() {
    const QString path = GetValueFromGeneralSettings(kFileSetting, m_Data.GetDB());
    const ImportReading reading = ReadDriverFile(path, m_Data.participants);
    // A message does not end the read: the check still runs on whatever the participant list holds
    // by then.
    if (!reading.message.isEmpty())
        KMessageBox(reading.message, MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
    SetButtons(ButtonsAfterCheck(m_Data));
}

// ---- event file

EventPage::EventPage(NewRaceData& data) : PageLogic(data) {
    Add(Read, ControlState::Button);
    Add(Source, ControlState::Edit);
}

void EventPage::Init() {
    C(Read).text = WizText(kReadText);
    C(Source).text = GetValueFromGeneralSettings(kEventSetting, m_Data.GetDB());
}

void EventPage::Activate() {
    SetButtons(WizButton::Back);
}

void EventPage::Changed(int id) {
    if (id != Read)
        return;
    C(Read).enabled = false;
    // The events are read as the file format asks, but nothing uses them yet.
    const EventReading reading = ReadEventFile(InstallFolder() + "/" + EventFile);
    // A failed read is only reported. The check below looks at the participants, which reading
    // events does not touch, so it runs either way.
    if (!reading.read)
        KMessageBox(reading.error, MessageBox::MB_OK | MessageBox::MB_ICONWARNING);
    C(Read).enabled = true;
    SetButtons(ButtonsAfterCheck(m_Data));
}
