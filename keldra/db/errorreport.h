#pragma once

#include "keldra/util/prompter.h"

#include <QString>
#include <exception>

// Every error the programs show the user passes here. Once the user has cancelled the
// reconnection to a lost database nothing more is shown: the log-off that follows says once,
// in the user's language, what happened.
void SetErrorsQuiet(bool quiet);

// The text an error shows: a database error's own text, a text exception's text, another
// exception's what(); unknown for anything else.
QString ErrorText(const std::exception_ptr& error, const QString& unknown = QString());

// Whether the error stays unshown: the errors are quiet, or it is the error of a cancelled
// reconnection.
bool ErrorStaysUnshown(const std::exception_ptr& error);

// Shows the error's text through the prompter unless it stays unshown. The answer, or 0 when
// nothing was shown.
int ReportError(const std::exception_ptr& error, int flags, const QString& title = QString(),
                Prompter& prompter = CurrentPrompter(), const QString& unknown = QString());

// Shows a text the caller made of an error (a prefix, a line more) on the same terms.
int ReportErrorText(const std::exception_ptr& error, const QString& text, int flags,
                    const QString& title = QString(), Prompter& prompter = CurrentPrompter());
