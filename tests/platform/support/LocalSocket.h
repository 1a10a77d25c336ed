#pragma once
// Addresses and connections on local (Unix domain) sockets named by a path.

#include <QString>
#include <sys/un.h>

// The address of the socket at path; false when the path is too long for one.
bool LocalAddress(const QString& path, sockaddr_un* address);
// A connected stream socket to the socket at path, or -1.
int ConnectLocal(const QString& path);
