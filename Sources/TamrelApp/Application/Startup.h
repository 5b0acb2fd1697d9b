#pragma once
// The steps of starting the program that are not the first window itself:
// handing a sign-in address over to the running instance, and giving every
// window's menu the program's update check.

namespace tamrel::app {

// `tamrel <url>`: passes the address to the running instance and returns the
// process's exit status, with a sentence on standard error when it could not.
int forwardAddressToRunningInstance(int argc, char** argv);

// Decides once whether this build checks for updates and hands the check to
// every window's "Check for Updates…".
void installUpdateCheck();

}  // namespace tamrel::app
