/*
 * Saves the input as a per-process temporary profile, reads a window's place, flags and font from
 * it, and traps when a size or font name is out of bounds.
 */
#include "keldra/util/inifile.h"
#include "keldra/util/profilehelpers.h"
#include "quorlap/views/programprofile.h"

#include <QDir>
#include <QFile>
#include <cstdint>
#include <unistd.h>

// Arbitrary bytes as the timing program's profile, read as a window reads its place, size,
// flags and font when it opens.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString path = QDir::tempPath() + QStringLiteral("/profile_fuzz_%1.ini").arg(getpid());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    f.write(reinterpret_cast<const char*>(data), qint64(size));
    f.close();
    IniFile ini(path);
    const WindowProfile profile(&ini, QStringLiteral("LAPLIST"));
    const QRect place = profile.GetRect(QRect(12, 12, 788, 588));
    // The default is 788 by 588, so a smaller size can only come from the profile's values.
    if (place.width() < 30 || place.height() < 25)
        __builtin_trap();
    (void)profile.IsSettingsLocked();
    (void)profile.IsExternPrint(false);
    (void)profile.IsShowAllways(true);
    LOGFONT font;
    SetDefaultFont(&font);
    // Copied before the call, because font is overwritten while the defaults must stay as they
    // were.
    const LOGFONT defaults = font;
    GetProfileFont(QStringLiteral("LAPLISTFONT"), &font, &ini, &defaults);
    if (font.lfFaceName.size() >= LOGFONT::FaceSize)
        __builtin_trap();
    return 0;
}
