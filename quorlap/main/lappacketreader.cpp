/*
 * Drains the queue of received packets into laps and builds the reset packet that goes the other
 * way. ReadPackets pops each packet before parsing it, so one that is no lap or throws a
 * std::exception is gone and the loop goes on with the next.
 */
#include "quorlap/main/lappacketreader.h"

#include "keldra/db/currentracerecord.h"
#include "keldra/model/lap.h"
#include "keldra/net/lappacketparse.h"
#include "keldra/util/debuglog.h"
#include "quorlap/main/activitymanager.h"

#include <cstdlib>
#include <memory>
#include <tinyxml.h>

Lap* LapPacketReader::ParseLapPacket(const std::string& packet, int& activityId, int& participantId) {
    return ParseLapPacketText(packet, activityId, participantId);
}

bool LapPacketReader::ReadPackets(std::deque<std::string>& packets, CKalveroDB* db, const AddLap& addLap) {
    bool added = false;
    while (!packets.empty()) {
        const std::string packet = packets.front();
        packets.pop_front();
        KELDRA_TRACE("KalveroListenClient::GotMessage " + QString::fromStdString(packet));
        try {
            int activityId = 0, participantId = 0;
            std::unique_ptr<Lap> lap(ParseLapPacket(packet, activityId, participantId));
            if (!lap)
                continue;
            if (!static_cast<int>(*lap))
                return false;
            CCurrentRaceRecord refresh(db);
            refresh.SetRefreshItem(QStringLiteral("LAP"), lap->realTime);
            if (activityId <= 0 || participantId <= 0)
                continue;
            // release() gives up ownership before the call, so nothing here frees the lap
            // afterwards; the callback has to free a lap it refuses.
            if (!addLap(activityId, participantId, lap.release())) {
                KELDRA_TRACE(QStringLiteral("Didn't get lap"));
                continue;
            }
            added = true;
            // Only a lap added as the queue runs empty gets here, so five good laps waiting
            // together cause one call and not five.
            if (packets.empty())
                refresh.RefreshItemExist(QString::fromLatin1(ActivityManager::Reader), QStringLiteral("LAP"));
        } catch (const std::exception& e) {
            KELDRA_TRACE(QString::fromUtf8(e.what()));
        }
    }
    return added;
}

std::string LapPacketReader::ResetPacket() {
    TiXmlDocument document;
    // LinkEndChild hands each node to its parent, so the document frees the whole tree when it
    // goes out of scope.
    document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    auto* root = new TiXmlElement("root");
    root->LinkEndChild(new TiXmlText("RESETPASSSINGS"));
    document.LinkEndChild(root);
    TiXmlPrinter printer;
    printer.SetIndent("\t");
    document.Accept(&printer);
    return printer.Str();
}
