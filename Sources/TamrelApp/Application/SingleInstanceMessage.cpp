/*
 * Sorts the bytes a later start sent into a reopen request, a callback with its address or a
 * refusal, keeping no state between calls.
 */
#include "Application/SingleInstanceMessage.h"

#include "Cloud/GoogleOAuth.h"

#include <QUrl>

namespace tamrel::app {

std::optional<QString> acceptedInstanceURL(const QByteArray& message, const std::string& redirectScheme) {
    if (message.isEmpty() || message.size() > maximumInstanceMessageSize) return std::nullopt;
    if (!GoogleOAuthConfiguration::isValidRedirectScheme(redirectScheme)) return std::nullopt;
    // One URL: printable ASCII without blanks, as every redirect address is.
    for (const char byte : message) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned, the second catches them.
        if (byte <= ' ' || byte >= 0x7f) return std::nullopt;
    }
    const QString text = QString::fromLatin1(message);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(QString::fromStdString(redirectScheme), Qt::CaseInsensitive) != 0) {
        return std::nullopt;
    }
    return text;
}

InstanceMessage readInstanceMessage(const QByteArray& received, const std::string& redirectScheme) {
    const auto end = received.indexOf('\n');
    // One line and nothing after it.
    if (end < 0 || end + 1 != received.size()) return {};
    const QByteArray line = received.left(end);
    if (line == reopenInstanceMessage) return {InstanceMessage::Kind::reopen, {}};
    if (auto url = acceptedInstanceURL(line, redirectScheme)) return {InstanceMessage::Kind::callback, *url};
    return {};
}

}  // namespace tamrel::app
