#pragma once

// A file descriptor that closes itself when it goes out of scope.
namespace platform {

class UniqueFd {
public:
    UniqueFd() = default;
    // Takes over fd (a negative value holds nothing).
    explicit UniqueFd(int fd) : mFd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : mFd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const { return mFd; }
    bool valid() const { return mFd >= 0; }
    // Gives the descriptor up without closing it; the caller owns it then.
    int release();
    // Closes the descriptor now; 0, or -1 with errno set when close failed (for a file just
    // written, a late write error). Holds nothing afterwards.
    int close();

private:
    int mFd = -1;
};

}  // namespace platform
