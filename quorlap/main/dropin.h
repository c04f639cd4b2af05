#pragma once

#include "quorlap/wizard/newracerunner.h"

class MiCDateTime;

// A drop-in session of kind 1, 2 or 3 for the shown date, built in one transaction: its
// length and name text come from general settings 1/42, 2/43 and 19/44. Needs an open
// database and a race administrator; other kinds do nothing. A failure is shown with
// the stop icon and leaves nothing written. Returns the new session's id or 0.
int MakeDropIn(int kind, CKalveroDB* db, const MiCDateTime& shownDate, Prompter& prompter,
               CGeneralKalveroDialog* mainWindow, const NewRaceServices& services = {});
