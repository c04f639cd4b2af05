/*
 * Applies two commands to the activity that pGetSelectedActivity(0) returns and does nothing
 * without a main window or a selection. One passes the work to the model; the other opens a modal
 * dialog, unless a replacement function is given.
 */
#include "quorlap/main/participantcommands.h"

#include "keldra/model/activity.h"
#include "quorlap/main/adddriverdlg.h"
#include "quorlap/service/generalkalverodialog.h"

void AddCarAtStartCommand(CGeneralKalveroDialog* mainWindow, CKalveroDB* db) {
    if (Activity* activity = mainWindow ? mainWindow->pGetSelectedActivity(0) : nullptr)
        activity->AddCarAtStart(db);
}

void AddParticipantCommand(CGeneralKalveroDialog* mainWindow, CKalveroDB* db,
                           const std::function<void(int activityId)>& openDialog) {
    Activity* activity = mainWindow ? mainWindow->pGetSelectedActivity(0) : nullptr;
    if (!activity)
        return;
    if (openDialog) {
        openDialog(activity->AutoId);
        return;
    }
    AddDriverDlg dialog(mainWindow, activity->AutoId, db);
    dialog.exec();
}
