/*
 * Turns errno values and symbolic links into phrases for messages, reading where a link points
 * before examining what stands there.
 */
#include "Store/FileLook.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace tamrel::app {

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

LinkLook lookThroughLink(const QByteArray& path) {
    char buffer[4096];
    // readlink adds no terminating null, so the returned length alone marks the end of the text.
    const ssize_t length = ::readlink(path.constData(), buffer, sizeof buffer);
    LinkLook look;
    look.words = QStringLiteral("a link to %1")
                     .arg(length > 0 ? QFile::decodeName(QByteArray(buffer, int(length)))
                                     : QStringLiteral("an unreadable place"));
    struct stat target {};
    // stat follows the link without opening the target, so a FIFO there cannot block.
    if (::stat(path.constData(), &target) == 0) {
        look.target = target;
    } else if (errno == ENOENT) {
        look.words += QStringLiteral(", which does not exist");
    } else {
        look.words += QStringLiteral(", which cannot be followed: ") + systemError(errno);
    }
    return look;
}

}  // namespace tamrel::app
