// Loaded into a real program (LD_PRELOAD) by service_user_scan_timing: writes to standard error,
// once, the socket path that the program's first datagram to the service's folder went to, so the
// bench can tell the user's own socket at the service ("...-<uid>") from the registered one, and
// how long after the program touched its namespace folder (its call to utimensat) that was.
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

std::atomic<bool> gTold { false };
std::atomic<long long> gTouchedAt { -1 };  // nanoseconds, monotonic

long long now()
{
    timespec time {};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return time.tv_sec * 1000000000LL + time.tv_nsec;
}

}  // namespace

extern "C" int utimensat(int folder, const char* path, const timespec times[2], int flags)
{
    using Touch = int (*)(int, const char*, const timespec[2], int);
    static const auto real = reinterpret_cast<Touch>(dlsym(RTLD_NEXT, "utimensat"));
    long long unset = -1;
    gTouchedAt.compare_exchange_strong(unset, now());
    return real(folder, path, times, flags);
}

extern "C" ssize_t sendto(int socket, const void* bytes, size_t size, int flags, const sockaddr* address,
                          socklen_t addressLength)
{
    using Send = ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t);
    static const auto real = reinterpret_cast<Send>(dlsym(RTLD_NEXT, "sendto"));
    const ssize_t sent = real(socket, bytes, size, flags, address, addressLength);
    if (sent < 0 || !address || address->sa_family != AF_UNIX || gTold.load())
        return sent;
    const auto* unix = reinterpret_cast<const sockaddr_un*>(address);
    const std::size_t length = strnlen(unix->sun_path, sizeof unix->sun_path);
    if (!memmem(unix->sun_path, length, "/system/", 8) || gTold.exchange(true))
        return sent;
    char line[160 + sizeof unix->sun_path] = "first service send: ";
    std::size_t used = std::strlen(line);
    std::memcpy(line + used, unix->sun_path, length);
    used += length;
    const long long touched = gTouchedAt.load();
    if (touched >= 0) {
        char waited[64];
        const int length = snprintf(waited, sizeof waited, " (%.1f ms after the touch)", (now() - touched) / 1e6);
        std::memcpy(line + used, waited, static_cast<std::size_t>(length));
        used += static_cast<std::size_t>(length);
    }
    line[used++] = '\n';
    (void)!write(STDERR_FILENO, line, used);
    return sent;
}
