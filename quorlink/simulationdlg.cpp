/*
 * Runs the dialog in which simulated cars drive laps. StartSimulate gives each car that takes part
 * a repeating timer; each tick goes through OnTimer to CarLap, which counts the lap, decides
 * whether the race is over and hands a passing to the host. Every so often the cars are halted for
 * a pause, and EndPause starts them again with new jitter. Lap counts, delays and enable boxes
 * have no copy in members: the controls themselves hold them, so what the user types takes part at
 * the next read. The status timer runs apart from the race, from construction until the dialog
 * closes.
 */
#include "quorlink/simulationdlg.h"

#include "keldra/util/debuglog.h"
#include "keldra/util/inifile.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {
const QString kSection = QStringLiteral("SIMULATE");
// The platform raised shorter timer periods to this.
constexpr int kShortestPeriodMs = 10;

QLineEdit* NewEdit(QWidget* parent, int id, int width) {
    auto* edit = new QLineEdit(parent);
    // The object name is the control's only link to its id: Edit, Check and Button search for it,
    // so each id must be unique among controls of the same kind.
    edit->setObjectName(QString::number(id));
    edit->setMaximumWidth(width);
    return edit;
}

QPushButton* NewButton(QWidget* parent, int id, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::number(id));
    // Without this, Enter in one of the edits would press a button of the dialog.
    button->setAutoDefault(false);
    return button;
}
} // namespace

SimulationDlg::SimulationDlg(SimulationHost& host, IniFile& ini, QWidget* parent, Clock clock,
                             Periods periods)
    : QDialog(parent), m_Host(host), m_Ini(ini),
      m_Clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })),
      m_Periods(periods) {
    setObjectName(QString::number(IDD));
    setWindowTitle(QStringLiteral("Simulate"));
    // Must come before Load, which writes into the controls found by their ids.
    BuildControls();
    for (int n = 1; n <= Cars; ++n) {
        m_CarTimers[n - 1] = new QTimer(this);
        // The name equals that of the car's delay edit. The lookups still find the edit because
        // findChild also matches the type.
        m_CarTimers[n - 1]->setObjectName(QString::number(IDC_DELAY + n));
        connect(m_CarTimers[n - 1], &QTimer::timeout, this, [this, n] { OnTimer(IDC_DELAY + n); });
    }
    m_NewJitterTimer = new QTimer(this);
    connect(m_NewJitterTimer, &QTimer::timeout, this, [this] { OnTimer(TimerNewJitter); });
    m_StatusTimer = new QTimer(this);
    connect(m_StatusTimer, &QTimer::timeout, this, [this] { OnTimer(TimerStatus); });
    // The pause of timer 100 is a timer of its own, so that the window thread keeps serving the
    // lap server, the decoder and the heat ends meanwhile.
    m_PauseTimer = new QTimer(this);
    m_PauseTimer->setSingleShot(true);
    connect(m_PauseTimer, &QTimer::timeout, this, [this] { EndPause(); });
    Load();
    m_StatusTimer->start(std::max(kShortestPeriodMs, m_Periods.statusMs));
}

SimulationDlg::~SimulationDlg() = default;

void SimulationDlg::BuildControls() {
    auto* cars = new QGridLayout;
    const QStringList headings = {QString(), QStringLiteral("Transponder"), QStringLiteral("Laptime (ms)"),
                                  QStringLiteral("Laps"), QString()};
    for (int c = 0; c < headings.size(); ++c)
        cars->addWidget(new QLabel(headings[c], this), 0, c);
    for (int n = 1; n <= Cars; ++n) {
        QPushButton* passing = NewButton(this, IDC_PASSING + n, QStringLiteral("Passing"));
        connect(passing, &QPushButton::clicked, this,
                [this, n] { Guarded("passing", [this, n] { CarLap(n); }); });
        auto* enable = new QCheckBox(this);
        enable->setObjectName(QString::number(IDC_ENABLE + n));
        cars->addWidget(passing, n, 0);
        cars->addWidget(NewEdit(this, IDC_TRANSPONDER + n, 90), n, 1);
        cars->addWidget(NewEdit(this, IDC_DELAY + n, 90), n, 2);
        cars->addWidget(NewEdit(this, IDC_LAPS + n, 60), n, 3);
        cars->addWidget(enable, n, 4);
    }
    auto* all = new QCheckBox(this);
    all->setObjectName(QString::number(IDC_ENABLE));
    // Works in one direction only: changing a single car's box leaves this one as it is. Load
    // doesn't set it either, so it starts clear even when all the cars are ticked.
    connect(all, &QCheckBox::toggled, this, [this](bool on) {
        for (int n = 1; n <= Cars; ++n)
            Check(IDC_ENABLE + n)->setChecked(on);
    });
    cars->addWidget(all, Cars + 1, 4);

    // The inner lambda copies member, since the connection outlives this function and its local
    // variables.
    const auto action = [this](int id, const QString& text, auto member) {
        QPushButton* b = NewButton(this, id, text);
        connect(b, &QPushButton::clicked, this,
                [this, member] { Guarded("button", [member] { member(); }); });
        return b;
    };
    auto* side = new QVBoxLayout;
    side->addWidget(action(IDC_ALLCARS, QStringLiteral("Passing all Cars"), [this] { AllCarsLap(); }));
    side->addWidget(action(IDC_START, QStringLiteral("Start Simulate"), [this] { StartSimulate(); }));
    side->addWidget(action(IDC_STOP, QStringLiteral("Stop Simulate"), [this] { StopSimulate(); }));
    side->addWidget(new QLabel(QStringLiteral("Max Laps"), this));
    side->addWidget(NewEdit(this, IDC_MAXLAPS, 120));
    side->addWidget(new QLabel(QStringLiteral("Laptime"), this));
    auto* plusMinus = new QHBoxLayout;
    plusMinus->addWidget(action(IDC_LONGER, QStringLiteral("+"), [this] { ChangeLapTimes(true); }));
    plusMinus->addWidget(action(IDC_SHORTER, QStringLiteral("-"), [this] { ChangeLapTimes(false); }));
    side->addLayout(plusMinus);
    side->addWidget(action(IDC_RESETLAP, QStringLiteral("Reset Lap"), [this] { ResetLaps(); }));
    side->addWidget(new QLabel(QStringLiteral("Total"), this));
    side->addWidget(NewEdit(this, IDC_TOTAL, 120));
    side->addStretch();
    QPushButton* quit = NewButton(this, IDC_QUIT, QStringLiteral("Quit"));
    connect(quit, &QPushButton::clicked, this, &SimulationDlg::accept);
    side->addWidget(quit);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(cars);
    layout->addLayout(side);
}

// Gives null for an id that BuildControls didn't create or that belongs to another kind of
// control; the callers here use the result unchecked.
QLineEdit* SimulationDlg::Edit(int controlId) const {
    return findChild<QLineEdit*>(QString::number(controlId));
}

QCheckBox* SimulationDlg::Check(int controlId) const {
    return findChild<QCheckBox*>(QString::number(controlId));
}

QAbstractButton* SimulationDlg::Button(int controlId) const {
    return findChild<QAbstractButton*>(QString::number(controlId));
}

// Keeps exceptions from leaving a slot and reaching Qt's event loop. It undoes nothing: what the
// action changed before it threw stays changed.
template <class F> void SimulationDlg::Guarded(const char* what, F action) {
    try {
        action();
    } catch (const std::exception& e) {
        KELDRA_ERROR(
            QStringLiteral("CommunicationError.txt"),
            QStringLiteral("Simulation %1: %2").arg(QLatin1String(what), QString::fromUtf8(e.what())), 0);
    } catch (...) {
        KELDRA_ERROR(QStringLiteral("CommunicationError.txt"),
                     QStringLiteral("Simulation %1: unknown error").arg(QLatin1String(what)), 0);
    }
}

void SimulationDlg::Load() {
    for (int n = 1; n <= Cars; ++n) {
        Edit(IDC_TRANSPONDER + n)->setText(QString::number(n));
        // The key is built from the timer id, not the car number: car 1's delay is under
        // "TRANSPONDER3001", its box under "TRANSPONDERCHECK1". Store must use the same keys.
        // Transponders aren't stored and start again as 1 to 18.
        Edit(IDC_DELAY + n)
            ->setText(m_Ini.GetProfileString(kSection, QStringLiteral("TRANSPONDER%1").arg(IDC_DELAY + n),
                                             QStringLiteral("10000")));
        Check(IDC_ENABLE + n)
            ->setChecked(m_Ini.GetProfileInt(kSection, QStringLiteral("TRANSPONDERCHECK%1").arg(n), 1) != 0);
        Edit(IDC_LAPS + n)->setText(QStringLiteral("0"));
    }
    Edit(IDC_TOTAL)->setText(QStringLiteral("0"));
}

void SimulationDlg::Store() {
    for (int n = 1; n <= Cars; ++n) {
        m_Ini.WriteProfileString(kSection, QStringLiteral("TRANSPONDER%1").arg(IDC_DELAY + n),
                                 Edit(IDC_DELAY + n)->text());
        m_Ini.WriteProfileString(kSection, QStringLiteral("TRANSPONDERCHECK%1").arg(n),
                                 Enabled(n) ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

bool SimulationDlg::Enabled(int car) const {
    return Check(IDC_ENABLE + car)->isChecked();
}

int SimulationDlg::Laps(int car) const {
    // An empty or unreadable field counts as 0 laps.
    return Edit(IDC_LAPS + car)->text().toInt();
}

int SimulationDlg::MaxLaps() const {
    const int max = Edit(IDC_MAXLAPS)->text().toInt();
    // An empty or unreadable field reads as 0 too, and so means no limit.
    return max == 0 ? NoMaxLaps : max;
}

// Lap counts are left alone, so a new start carries on from the numbers shown unless ResetLaps ran
// first. The targets set here matter only once m_Finish is true; until then CarLap reads the limit
// from its edit at every lap.
void SimulationDlg::StartSimulate() {
    m_Finish = false;
    m_Target.fill(MaxLaps());
    // Seeding comes before ArmCarTimers, which already draws the first jitter from m_Random.
    m_Random.seed(quint32(m_Clock().toSecsSinceEpoch()));
    // A pause left from an earlier run would otherwise end during this one and arm the cars a
    // second time.
    m_PauseTimer->stop();
    ArmCarTimers();
    m_NewJitterTimer->start(std::max(kShortestPeriodMs, m_Periods.newJitterMs));
}

void SimulationDlg::StopSimulate() {
    m_NewJitterTimer->stop();
    // Without this a running pause would end later and set the cars driving again.
    m_PauseTimer->stop();
    StopCarTimers();
}

// Reads delays and boxes afresh, and each car then keeps its jittered interval until the next
// arming. A changed delay or a newly ticked box therefore waits for the next start or end of a
// pause, while a cleared box works at once because CarLap checks it.
void SimulationDlg::ArmCarTimers() {
    for (int n = 1; n <= Cars; ++n) {
        QTimer* timer = m_CarTimers[n - 1];
        const int delay = Edit(IDC_DELAY + n)->text().toInt();
        // A car that takes no part, or has no lap time, drives no laps.
        if (!Enabled(n) || delay <= 0) {
            timer->stop();
            continue;
        }
        timer->start(std::max(kShortestPeriodMs, Simulation::JitteredDelay(delay, m_Random)));
    }
}

void SimulationDlg::StopCarTimers() {
    for (QTimer* timer : m_CarTimers)
        timer->stop();
}

void SimulationDlg::StopAllTimers() {
    StopSimulate();
    m_StatusTimer->stop();
}

// Counts one lap for a car, whether from its timer or a button. With a limit of 5, suppose car 3
// completes lap 5 while car 1 has 4 laps and car 2 has 2. The targets become 5 for car 3, 5 for
// car 1 and 3 for car 2, so cars 1 and 2 each drive one more lap and further calls for them return
// early.
void SimulationDlg::CarLap(int car) {
    if (car < 1 || car > Cars || !Enabled(car))
        return;
    const int laps = Laps(car);
    int& target = m_Target[car - 1];
    if (m_Finish && target > 0 && laps >= target)
        return; // this car has finished
    Edit(IDC_LAPS + car)->setText(QString::number(laps + 1));
    if (!m_Finish && laps + 1 >= MaxLaps()) {
        // The first car home ends the race: it has finished, every other car finishes on its
        // next lap.
        for (int n = 1; n <= Cars; ++n)
            m_Target[n - 1] = n == car ? laps + 1 : Laps(n) + 1;
        m_Finish = true;
    }
    // Laps, targets and m_Finish must be settled before this call. A host such as SimulationLink
    // may run an event loop while the serial port drains, and other cars' timers can then enter
    // CarLap before it returns.
    MakePassing(car);
    UpdateTotal();
}

// The order decides a tie: with a limit of 5 and all cars enabled at 4 laps, car 1 ends the race
// and the others complete their last lap in the same loop.
void SimulationDlg::AllCarsLap() {
    for (int n = 1; n <= Cars; ++n)
        CarLap(n);
}

void SimulationDlg::MakePassing(int car) {
    // With the database closed the lap has still been counted; only the passing is left out.
    if (!m_Host.DatabaseOpen())
        return;
    const uint32_t transponder = Edit(IDC_TRANSPONDER + car)->text().toUInt();
    m_Host.SimulatedPassing(Simulation::MakePassing(transponder, m_Clock(), m_Random), false);
}

void SimulationDlg::UpdateTotal() {
    // Summed from the edits each time, so a total missed because the host threw is put right by
    // the next lap. The sum is 64-bit because eighteen int counts can exceed an int.
    int64_t total = 0;
    for (int n = 1; n <= Cars; ++n)
        total += Laps(n);
    Edit(IDC_TOTAL)->setText(QString::number(total));
}

// Each car gets its own random change. Only the edits change here; running timers take up the new
// delays at the next arming.
void SimulationDlg::ChangeLapTimes(bool longer) {
    for (int n = 1; n <= Cars; ++n) {
        QLineEdit* edit = Edit(IDC_DELAY + n);
        edit->setText(QString::number(Simulation::ChangedDelay(edit->text().toInt(), longer, m_Random)));
    }
}

// Leaves m_Finish and the targets as they are; StartSimulate is what resets those.
void SimulationDlg::ResetLaps() {
    for (int n = 1; n <= Cars; ++n)
        Edit(IDC_LAPS + n)->setText(QStringLiteral("0"));
    Edit(IDC_TOTAL)->setText(QStringLiteral("0"));
}

void SimulationDlg::OnTimer(int id) {
    Guarded("timer", [this, id] {
        if (id == TimerStatus) {
            m_Host.SimulatedPassing(Passing(), true);
        } else if (id == TimerNewJitter) {
            if (m_PauseTimer->isActive())
                return; // a pause longer than the period runs to its end
            // Only the car timers stop. The jitter timer keeps its period, and EndPause arms the
            // cars again.
            StopCarTimers();
            m_PauseTimer->start(std::max(kShortestPeriodMs, m_Periods.pauseMs));
        } else if (id > IDC_DELAY && id <= IDC_DELAY + Cars) {
            CarLap(id - IDC_DELAY);
        }
    });
}

bool SimulationDlg::CarTimerActive(int car) const {
    // The car must be 1 to 18; the index isn't checked.
    return m_CarTimers[car - 1]->isActive();
}

int SimulationDlg::CarTimerInterval(int car) const {
    return m_CarTimers[car - 1]->interval();
}

bool SimulationDlg::Pausing() const {
    return m_PauseTimer->isActive();
}

void SimulationDlg::EndPause() {
    // When called directly, the timer is still running and would otherwise arm the cars once more
    // when it ran out.
    m_PauseTimer->stop();
    Guarded("pause", [this] { ArmCarTimers(); });
}

// QDialog::accept goes on to done, which stops the timers. Escape reaches done without passing
// here, so edits are then not stored.
void SimulationDlg::accept() {
    Store();
    QDialog::accept();
}

void SimulationDlg::done(int result) {
    // Closing only hides the dialog, so its timers would go on making passings. Only the
    // constructor starts the status timer, so showing this same object again brings no more signs
    // of life.
    StopAllTimers();
    QDialog::done(result);
}
