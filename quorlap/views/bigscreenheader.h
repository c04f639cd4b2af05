#pragma once

#include "keldra/util/logfont.h"

#include <QSize>
#include <QString>
#include <functional>
#include <optional>

class Activity;
class CGridCtrl;

// The rotating text of a big screen's header line: every call raises a counter, and every
// five calls the next of eight phases shows the heat's laps, its time left or the track's
// fifth header line.
class BigScreenHeaderText {
public:
    static constexpr int kCallsPerPhase = 5;
    static constexpr int kPhases = 8;
    static constexpr int kLongNotice = 15;

    // fifthLine is asked only in the phases that show it.
    BigScreenHeaderText(QString title, std::function<QString()> fifthLine);

    QString Next(const Activity& activity);
    int Phase() const { return (m_Counter / kCallsPerPhase) % kPhases; }

private:
    QString m_Title;
    std::function<QString()> m_FifthLine;
    int m_Counter = 0;
};

// The font a header cell of c by r pixels gets for a text of extent w by t in font current;
// nothing when the current one stays. No text (w or t 0) keeps the font.
std::optional<LOGFONT> FittedHeaderFont(const LOGFONT& current, QSize extent, int c, int r);

// The header grid's one cell: its text, centred on one line, and its font fitted to the text.
// The text is measured only when the text, the cell or the font changed, and a font is set
// only when it differs from the grid's.
class BigScreenHeaderCell {
public:
    explicit BigScreenHeaderCell(CGridCtrl* grid) : m_pGrid(grid) {}
    void Show(const QString& text);

    int Measurements() const { return m_Measurements; }
    int FontChanges() const { return m_FontChanges; }

private:
    CGridCtrl* m_pGrid;
    QString m_Text;
    QSize m_Cell;
    LOGFONT m_Font;
    bool m_Fitted = false;
    int m_Measurements = 0;
    int m_FontChanges = 0;
};
