#pragma once

namespace tavik {

// The program entry of tavik-serve (which `tavik serve` runs): the options,
// the data directory and its lock, the web server and its conversations, the
// stop on SIGINT, SIGTERM and SIGHUP, the exit statuses.
int ServeMain(int argc, char** argv);

}  // namespace tavik
