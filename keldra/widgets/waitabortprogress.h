#pragma once

#include "keldra/db/progresswindow.h"

// The progress windows a program with a screen installs: the wait window with its Cancel
// button, shown while the connection reconnects or the schema is upgraded.
class WaitAbortProgressWindows : public ProgressWindowFactory {
public:
    std::unique_ptr<ProgressWindow> Create() override;
};
