#pragma once

#include <functional>

class CGeneralKalveroDialog;
class CKalveroDB;

// The main window's commands on the participants of the heat selected in the tree.

// Add cars at the start (command 390): the heat's drivers give up their cars.
void AddCarAtStartCommand(CGeneralKalveroDialog* mainWindow, CKalveroDB* db);
// Add a participant (command 405): the add-driver dialog for the heat; openDialog replaces
// the modal dialog (tests).
void AddParticipantCommand(CGeneralKalveroDialog* mainWindow, CKalveroDB* db,
                           const std::function<void(int activityId)>& openDialog = {});
