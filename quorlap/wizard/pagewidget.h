#pragma once

#include <QWidget>
#include <map>

class PageLogic;

// The window of one wizard page: a control per control of its logic, named by its id,
// showing the logic's state and reporting each user change back to it.
class PageWidget : public QWidget {
public:
    PageWidget(PageLogic& logic, QWidget* parent);
    PageLogic& Logic() { return m_Logic; }
    // Shows the logic's state in the controls.
    void Sync();
    // Focuses the control of id, or the page's first control for 0.
    void Focus(int id = 0);
    QWidget* Control(int id) const;
    // Runs a change of the logic, showing what it throws instead of letting it out.
    void Run(const std::function<void()>& change);

private:
    void Build();
    void Report(int id);
    PageLogic& m_Logic;
    std::map<int, QWidget*> m_Controls;
    bool m_Syncing = false;
};
