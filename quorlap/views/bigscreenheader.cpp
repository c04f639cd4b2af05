/*
 * Composes the header line of a big screen and fits its font to the one cell that shows it. The
 * text object is stepped once per call and picks its message from the counter, while the cell
 * object writes the text, measures it when needed and asks FittedHeaderFont for a better size. The
 * cell remembers what it last measured, so a call that changes nothing costs neither a measurement
 * nor a repaint.
 */
#include "quorlap/views/bigscreenheader.h"

#include "keldra/grid/gridctrl.h"
#include "keldra/grid/gridtypes.h"
#include "keldra/model/activity.h"
#include "keldra/util/cmistring.h"
#include "keldra/widgets/fontconv.h"
#include "quorlap/views/raceheader.h"

#include <QFontMetrics>
#include <cstdlib>

namespace {
constexpr int kLapsCaption = 146;
constexpr int kTimeCaption = 127;
constexpr int kHeavy = 900;
constexpr unsigned kCentred = TextFormat::DT_CENTER | TextFormat::DT_VCENTER | TextFormat::DT_SINGLELINE |
                              TextFormat::DT_NOCLIP | TextFormat::DT_NOPREFIX;

bool SameFont(const LOGFONT& a, const LOGFONT& b) {
    // A cell height and a character height of one size draw the same here.
    return a.lfFaceName == b.lfFaceName && a.lfWeight == b.lfWeight &&
           std::abs(a.lfHeight) == std::abs(b.lfHeight);
}
} // namespace

BigScreenHeaderText::BigScreenHeaderText(QString title, std::function<QString()> fifthLine)
    : m_Title(std::move(title)), m_FifthLine(std::move(fifthLine)) {}

QString BigScreenHeaderText::Next(const Activity& activity) {
    // Raised before the phase is read. For a "Lap" heat, counts 1 to 14 show the laps, 15 to 29
    // the time left while it runs, 30 to 39 the fifth line, and 40 starts over.
    ++m_Counter;
    const int phase = Phase();
    const RaceHeaderTexts texts = RaceHeaderTexts::Of(activity);
    const QString name = QString::fromStdString(activity.name);
    if (phase >= 6) {
        const QString line = m_FifthLine ? m_FifthLine() : QString();
        if (line.isEmpty())
            return " " + name;
        // A line of 14 characters still gets the title in front; from 15 on the title is dropped
        // to leave room.
        return (line.size() < kLongNotice ? m_Title : QString()) + " " + line;
    }
    QString text = m_Title + " " + name;
    if (activity.GetWhoToFinish() != QLatin1String("Lap"))
        return text;
    if (phase >= 3 && activity.IsRunning())
        return text + " " + CMiString::GetLangString(kTimeCaption) + " " + texts.timeLeft;
    return text + " " + CMiString::GetLangString(kLapsCaption) + " " + texts.laps;
}

std::optional<LOGFONT> FittedHeaderFont(const LOGFONT& current, QSize extent, int c, int r) {
    if (extent.width() <= 0 || extent.height() <= 0)
        return std::nullopt;
    const double widthRatio = double(c) / extent.width();
    const double heightRatio = double(r) / extent.height();
    // A width ratio from 1.0 to 1.6 keeps the font unless the cell is lower than 0.65 of the text,
    // so small changes in text length do not make the size jump.
    const bool rebuild = heightRatio < 0.65 || widthRatio < 1.0 || (heightRatio > 0.9 && widthRatio > 1.6);
    if (!rebuild)
        return std::nullopt;
    LOGFONT font;
    font.lfFaceName = current.lfFaceName;
    font.lfWeight = kHeavy;
    font.lfCharSet = LogFontValue::DefaultCharSet;
    // Too wide a text scales the current height, sign included: 800 pixels in a cell of 400 turn
    // -80 into -39, the 0.98 leaving a small margin. Otherwise the font takes the full cell
    // height.
    font.lfHeight = widthRatio < 1.0 ? int(current.lfHeight * widthRatio * 0.98) : r;
    // A short text in a roomy cell asks for a rebuild each time it is measured; this stops it from
    // setting the font it already has.
    if (SameFont(font, current))
        return std::nullopt;
    return font;
}

void BigScreenHeaderCell::Show(const QString& text) {
    if (!m_pGrid || m_pGrid->GetRowCount() < 1 || m_pGrid->GetColumnCount() < 1)
        return;
    // The tick repaints only when the cell shows something else than before.
    bool repaint = m_pGrid->GetItemText(0, 0) != text || m_pGrid->GetItemFormat(0, 0) != kCentred;
    m_pGrid->SetItemText(0, 0, text);
    m_pGrid->SetItemFormat(0, 0, kCentred);
    const QSize cell(m_pGrid->GetColumnWidth(0), m_pGrid->GetRowHeight(0));
    const LOGFONT font = LogFontFromFont(m_pGrid->font());
    if (!m_Fitted || text != m_Text || cell != m_Cell || !SameFont(font, m_Font)) {
        ++m_Measurements;
        LOGFONT shown = font;
        const QFontMetrics metrics(m_pGrid->font());
        const QSize extent(metrics.horizontalAdvance(text), text.isEmpty() ? 0 : metrics.height());
        if (const auto fitted = FittedHeaderFont(font, extent, cell.width(), cell.height())) {
            m_pGrid->setFont(FontFromLogFont(*fitted));
            // Read back from the grid instead of keeping the requested font, so the next call
            // compares like with like and does not measure again because of its own change.
            shown = LogFontFromFont(m_pGrid->font());
            ++m_FontChanges;
        }
        m_Text = text;
        m_Cell = cell;
        m_Font = shown;
        m_Fitted = true;
        repaint = true;
    }
    if (repaint)
        m_pGrid->Refresh();
}
