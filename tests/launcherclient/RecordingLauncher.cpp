// A stand-in for the launcher: records its argument vector and answers a prepared reply.
//
// Every run writes its arguments (argv[1] on, each followed by a NUL byte) into a new file of
// $TMPDIR/launcher-calls. When $TMPDIR/launcher-hang exists it first sleeps for a minute; when
// $TMPDIR/launcher-reply exists its bytes are written to standard output as they stand.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    const char* tmp = getenv("TMPDIR");
    const std::string folder = std::string(tmp ? tmp : "/tmp");
    if (access((folder + "/launcher-hang").c_str(), F_OK) == 0)
        sleep(60);
    const std::string calls = folder + "/launcher-calls";
    mkdir(calls.c_str(), 0700);
    std::string name = calls + "/call-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return 1;
    std::string record;
    for (int i = 1; i < argc; ++i) {
        record += argv[i];
        record += '\0';
    }
    if (write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size()))
        return 1;
    close(fd);
    std::ifstream reply(folder + "/launcher-reply", std::ios::binary);
    if (reply) {
        const std::string bytes((std::istreambuf_iterator<char>(reply)), std::istreambuf_iterator<char>());
        std::cout << bytes << std::flush;
    }
    return 0;
}
