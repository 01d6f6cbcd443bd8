/*
 * Finds the descriptor behind a known connection and tells whether its other end has closed. The
 * search goes through the process's own entries in /proc, so it works on Linux only. The
 * descriptor still belongs to whoever opened it: it must not be closed here, and it means this
 * connection only while that owner keeps it open.
 */
#include "PeerWatch.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace Velmora::Service {

namespace {

int portOf(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    // Matches no real port, so sockets of other families, such as Unix sockets, drop out of the
    // search.
    return -1;
}

std::string hostOf(const sockaddr_storage &address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in &>(address).sin_addr, text, sizeof text);
    else if (address.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 &>(address).sin6_addr, text, sizeof text);
    // Addresses are compared as text, so the caller must use inet_ntop's spelling: "::1" matches,
    // "0:0:0:0:0:0:0:1" does not.
    return text;
}

} // namespace

int findConnectionSocket(const std::string &remoteAddress, int remotePort, int localPort)
{
    DIR *directory = opendir("/proc/self/fd");
    if (!directory)
        return -1;
    int found = -1;
    while (const dirent *entry = readdir(directory)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which are not numbers, and the descriptor opendir itself uses.
        if (end == entry->d_name || *end != '\0' || fd == dirfd(directory))
            continue;
        struct stat info{};
        if (fstat(int(fd), &info) != 0 || !S_ISSOCK(info.st_mode))
            continue;
        sockaddr_storage peer{};
        sockaddr_storage self{};
        socklen_t peerLength = sizeof peer;
        socklen_t selfLength = sizeof self;
        // Listening sockets have no peer, so getpeername fails and they are passed over.
        if (getpeername(int(fd), reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0
            || getsockname(int(fd), reinterpret_cast<sockaddr *>(&self), &selfLength) != 0)
            continue;
        if (portOf(peer) == remotePort && portOf(self) == localPort && hostOf(peer) == remoteAddress) {
            found = int(fd);
            break;
        }
    }
    closedir(directory);
    return found;
}

bool peerHasGone(int socket)
{
    if (socket < 0)
        return false;
    pollfd watch{socket, POLLIN | POLLRDHUP, 0};
    // A timeout of 0 makes this a mere look that never blocks.
    if (poll(&watch, 1, 0) <= 0)
        return false;
    if (watch.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))
        return true;
    if (watch.revents & POLLIN) {
        char byte = 0;
        // End of stream also counts as readable: recv then returns 0, while waiting data gives 1
        // and, thanks to MSG_PEEK, stays for the real reader.
        return recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }
    return false;
}

} // namespace Velmora::Service
