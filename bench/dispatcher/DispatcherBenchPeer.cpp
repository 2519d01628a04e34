// The far end of the dispatcher round-trip benchmark: a service root whose "Echo" answers every
// command with "<command>_Result" and the same arguments, and, on a thread of its own, a bare Unix
// datagram socket at the path given that sends every datagram straight back to its sender.
// Prints "ready" when both are up.
#include "dispatcher/DispatcherMessage.h"
#include "dispatcher/DispatcherObject.h"
#include "dispatcher/DispatcherRoot.h"
#include "tests/dispatcher/EchoObject.h"
#include "tests/support/DatagramSocket.h"

#include <QCoreApplication>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <thread>
#include <vector>

namespace {

void bareEcho(int fd)
{
    std::vector<char> buffer(1 << 20);
    for (;;) {
        sockaddr_un from {};
        socklen_t length = sizeof from;
        const ssize_t size = recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (size < 0)
            return;
        sendto(fd, buffer.data(), static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: dispatcher_bench_peer <bare socket path>\n");
        return 2;
    }
    unlink(argv[1]);
    const int bare = testing_support::bindDatagramSocket(argv[1]).release();
    if (bare < 0) {
        std::fprintf(stderr, "cannot bind %s\n", argv[1]);
        return 1;
    }
    std::thread(bareEcho, bare).detach();

    auto root = DispatcherRoot::initServiceDispatcher();
    EchoObject echo(*root, "Echo");
    std::printf("ready %d\n", root->hasPort() ? 1 : 0);
    std::fflush(stdout);
    const int status = application.exec();
    unlink(argv[1]);
    return status;
}
