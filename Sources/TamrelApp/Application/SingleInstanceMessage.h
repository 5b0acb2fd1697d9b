#pragma once

// What a later `tamrel` may tell the running one over the single-instance
// socket, read on its own: Qt Core and the core library only, so the fuzz
// target that feeds it outside bytes can build it without a window system.

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>

namespace tamrel::app {

struct InstanceMessage {
    enum class Kind { callback, reopen, refused };
    Kind kind = Kind::refused;
    // The sign-in address of a callback; empty otherwise.
    QString url;
};

// The longest message read; longer ones are refused.
inline constexpr qsizetype maximumInstanceMessageSize = 8192;
// The message of a second plain `tamrel`: bring a window back.
inline constexpr const char* reopenInstanceMessage = "reopen";

// A complete message: one line ended by a line feed and nothing after it,
// holding "reopen" or one address of the redirect scheme.
InstanceMessage readInstanceMessage(const QByteArray& received, const std::string& redirectScheme);

// The URL of an accepted message line, if the line is one: printable ASCII
// without blanks, a valid URL whose scheme is the (valid) redirect scheme.
std::optional<QString> acceptedInstanceURL(const QByteArray& message, const std::string& redirectScheme);

}  // namespace tamrel::app
