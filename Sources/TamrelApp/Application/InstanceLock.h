#pragma once

// The lock files that keep Tamrel to one running program: one beside its
// single-instance socket, one in its data folder. Each is taken by an open
// file description's lock (F_OFD_SETLK), the only kind Tamrel takes: it
// belongs to the open file, goes when the process ends however it ends, and
// conflicts with a second lock of the same process too.
//
// Whatever stands at a lock's name may be anything: a file is never opened
// through a link, never waited on, and one Tamrel cannot use (a named pipe,
// a folder, a link, another user's file, one it may not open) is set aside
// by the caller rather than used. A name may be given to a new file while it
// is taken (the file before it set aside): a lock counts only while the name
// still leads to the file locked.

#include <QString>

#include <string_view>

#include <sys/types.h>

namespace tamrel::app {

// One try at taking the lock file at `path`, without waiting.
struct LockAttempt {
    enum class Outcome {
        // This process holds it now: `descriptor`, which the caller closes
        // to let go.
        taken,
        // Another open file holds a lock on it.
        held,
        // What stands at the name cannot be a lock file of Tamrel's:
        // `reason` says what it is ("a named pipe, not a regular file").
        unusable,
        // No lock file can be made or locked there: `reason` says why,
        // with the system's words ("cannot be made: Read-only file system").
        unavailable,
    };
    Outcome outcome = Outcome::unavailable;
    int descriptor = -1;
    // The file found (held, unusable): only that one is set aside.
    dev_t device = 0;
    ino_t inode = 0;
    // Held by a process's own lock (F_SETLK, lockf), a kind Tamrel never
    // takes; else by an open file description's, Tamrel's kind.
    bool heldByProcessLock = false;
    // That process, when the system tells it (0 otherwise).
    pid_t holderProcess = 0;
    QString reason;
};

// Creates the file with mode 0600 when missing and locks all of it. Never
// follows a link, never waits, never opens what is not a regular file of
// this user.
LockAttempt tryLockFile(const QString& path);

// Whether a lock of Tamrel's kind holds the lock file at `path` now; never
// waits, never takes it. Nothing that is no regular file of this user
// counts as held.
bool isHeldByTamrelLock(const QString& path);

// Whether the lock file at `path` is still the file `found` and still held.
bool isStillHeld(const QString& path, const LockAttempt& found);

// The process that holds an open file description's lock on the file
// `found`, where the system says: /proc/locks where it names one, else the
// process that has the locked file open, as its /proc/<pid>/fdinfo shows
// (only processes this one may look into). 0 when none can be told.
pid_t openFileLockHolder(const LockAttempt& found);
// The name the system gives process `pid` (/proc/<pid>/comm); empty when
// it gives none.
QString processName(pid_t pid);

// Moves the file `found` at `path` aside, as it is, to
// filestore::asideName(path, suffix): "<name>.unreadable", "<name>.held".
// Two starts may have found the same file: they take turns (a lock on the
// folder, waited for a second at most), and each moves it only while the
// name still leads to the file it found, so neither moves a lock the other
// has just taken anew. Returns where it went; empty with `changed` when the
// name leads elsewhere by now (look again), or with `error` set when it
// could not be moved.
QString setLockFileAside(const QString& path, const LockAttempt& found, std::string_view suffix, bool* changed,
                         QString* error);

}  // namespace tamrel::app
