#pragma once
// Where a sign-in address handed over by a later `tamrel <url>` goes. Every
// workspace window shows a store, and the recovery window one of its own,
// so a sign-in may wait in any of them: the address goes to the store whose
// sign-in waits for it, whichever window started it.

#include <QString>

namespace tamrel::app {

class WorkspaceStore;

// The store of a workspace window (on screen or closed and kept) whose
// Google sign-in the address answers: the one whose request it names, else
// the only store whose sign-in waits (which then tells its user why the
// address does not fit); null when none waits, or several do and it names
// none of them.
WorkspaceStore* storeAwaitingSignInCallback(const QString& url);

// Hands the address to that store, and brings the store's window forward
// with its open sheet on top. False, with nothing done, when none waits.
bool deliverSignInCallback(const QString& url);

}  // namespace tamrel::app
