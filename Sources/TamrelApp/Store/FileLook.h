#pragma once

// Words for what stands at a path beside Tamrel's own files (its settings,
// their lock files, the instance locks), for the sentences that say why
// such a file was set aside.

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/stat.h>

namespace tamrel::app {

// The system's words for `error` (an errno value).
QString systemError(int error);

// A symbolic link at `path`, looked through without waiting: "a link to
// <where it leads>", and `target`, what stands there (followed), when it
// can be followed. Otherwise the words go on to say why not (", which does
// not exist", ", which cannot be followed: <the system's reason>") and
// `target` is empty.
struct LinkLook {
    QString words;
    std::optional<struct stat> target;
};
LinkLook lookThroughLink(const QByteArray& path);

}  // namespace tamrel::app
