#pragma once
// The steps of starting the program that are not the first window itself:
// handing a sign-in address over to the running instance, saying why a start
// ends without a window, and giving every window's menu the program's update
// check.

#include <QString>

class QMessageBox;

namespace tamrel::app {

// `tamrel <url>`: passes the address to the running instance and returns the
// process's exit status, with a sentence on standard error when it could not.
int forwardAddressToRunningInstance(int argc, char** argv);

// The window of a start that ends without bringing one of Tamrel's windows
// back (the data folder's lock is held where no Tamrel can be asked):
// `sentence`, in plain text, titled "Tamrel did not start". Not shown yet.
QMessageBox* startRefusalWindow(const QString& sentence);
// Says `sentence` on standard error and in startRefusalWindow(), and
// returns once the window is closed.
int refuseStart(const QString& sentence);

// Decides once whether this build checks for updates and hands the check to
// every window's "Check for Updates…".
void installUpdateCheck();

}  // namespace tamrel::app
