#pragma once

#include <functional>

class QDialog;

// Runs a dialog modally and returns its result code. Tests install a runner that drives the
// dialog and returns, so that no test waits for a person.
using ModalRunner = std::function<int(QDialog& dialog)>;
// An empty runner restores the modal run.
void InstallModalRunner(ModalRunner runner);
int RunModal(QDialog& dialog);
