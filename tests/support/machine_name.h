#pragma once
// This machine's own name, when every address it resolves to is internal (a usual /etc/hosts maps it to loopback):
// a real name that leads into the machine, for the address rule's tests. Empty when the machine's name does not.
#include "client/qx_address_check.h"

#include <QHostInfo>
#include <QString>

inline QString internalMachineName()
{
    const QString name = QHostInfo::localHostName();
    const QHostInfo info = QHostInfo::fromName(name);
    if (name.isEmpty() || info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        return {};
    for (const QHostAddress &address : info.addresses())
        if (!isInternalAddress(address))
            return {};
    return name;
}
