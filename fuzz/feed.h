#pragma once

#include "keldra/net/socketpackets.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Copies bytes into a link's receive buffer in pieces of the given size, as a socket would
// deliver them, and cuts whole packets off after each piece. A buffer that fills up without
// a packet is emptied, as a link drops such a peer. onPackets takes the in queue after each piece.
template <class OnPackets>
void FeedInPieces(SocketPackets& link, const uint8_t* data, size_t size, size_t piece, OnPackets onPackets) {
    for (size_t at = 0; at < size; at += piece) {
        const size_t room = SocketPackets::kBufferSize - link.m_InLength;
        const size_t n = std::min({piece, size - at, room});
        std::memcpy(link.ReceiveBuffer() + link.m_InLength, data + at, n);
        link.m_InLength += uint32_t(n);
        link.ReceiveBuffer()[link.m_InLength] = 0;
        link.ReadBufToPackets();
        if (link.ReceiveBufferStuck())
            link.ResetReceiveBuffer();
        onPackets(link.m_InPackets);
    }
}
