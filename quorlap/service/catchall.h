#pragma once

#include "keldra/db/errorreport.h"
#include "keldra/util/prompter.h"

#include <QString>
#include <functional>

class CDBException;

// Runs a handler's work so that nothing it throws leaves the handler: a database error is
// logged and shown, a text is shown titled "Error", any other exception by its own text.
// Nothing is shown once the user cancelled the reconnection (SetErrorsQuiet). True when the
// work ended normally.
bool CatchAll(const std::function<void()>& work);

// Shows a database error's text, unless it comes of a reconnection the user cancelled.
void ShowDatabaseError(const CDBException& e, int flags = MessageBox::MB_OK,
                       const QString& title = QString());
