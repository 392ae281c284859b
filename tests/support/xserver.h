// A private X server for tests: Xvfb on a display number it picks itself, so
// that tests can run in parallel and never touch the session's display.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"

class XServer {
  public:
    // Starts Xvfb with one screen of width x height at the given depth
    // (8 gives a PseudoColor default visual, 24 a TrueColor one) and waits
    // until it accepts connections. Throws when it cannot be started. Extra
    // arguments go to the server (e.g. "-cc", "5" for a DirectColor default
    // visual, "-extension", "MIT-SHM" for a server without shared images).
    XServer(int width, int height, int depth, const std::vector<std::string>& extra = {});
    // Stops the server and waits for it.
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // The display name, e.g. ":3".
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};
