// SingleInstance: one tray launcher per user and display.
#pragma once

namespace tarvik::dock {

// Holds a lock, per user and per display, for as long as it lives. A second launcher of the same
// user in the same session finds it held and ends.
class SingleInstance {
public:
    SingleInstance() = default;
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // False when another launcher holds the lock. Where no lock can be made at all (no runtime
    // folder), the launcher runs rather than refuse to start.
    bool acquire();

private:
    int m_fd = -1;
};

} // namespace tarvik::dock
