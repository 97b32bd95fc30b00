// OSC messages for the tests to send as a desk would.
#pragma once

#include <QByteArray>
#include <cstdlib>
#include <lo/lo.h>

// An OSC message as it goes over the wire, with one string argument unless that is null.
inline QByteArray oscDatagram(const char* path, const QByteArray& argument = QByteArray())
{
    const lo_message message = lo_message_new();
    if (!argument.isNull()) {
        lo_message_add_string(message, argument.constData());
    }
    std::size_t size = 0;
    void* data = lo_message_serialise(message, path, nullptr, &size);
    const QByteArray datagram(static_cast<const char*>(data), qsizetype(size));
    std::free(data);
    lo_message_free(message);
    return datagram;
}
