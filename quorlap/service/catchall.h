#pragma once

#include "keldra/util/prompter.h"

#include <QString>
#include <functional>

class CDBException;

// Runs a handler's work so that nothing it throws leaves the handler: a database error is
// logged and shown, a text is shown titled "Error", any other exception by its own text.
// True when the work ended normally.
bool CatchAll(const std::function<void()>& work);

// While set, what reaches CatchAll is logged but not shown: the user cancelled the
// reconnection, and the log-off that follows says once what happened.
void SetHandlerErrorsQuiet(bool quiet);

// Shows a database error's text, unless it comes of a reconnection the user cancelled.
void ShowDatabaseError(const CDBException& e, int flags = MessageBox::MB_OK,
                       const QString& title = QString());
