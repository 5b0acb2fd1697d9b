// The message a later `tamrel` sends the running one over the single-instance
// socket: any user's process of the same account can write these bytes.
//
// Input: one byte chooses the redirect scheme the running instance expects;
// the rest is the message as received.
//
// Properties: a message is a callback, a reopen or refused; a callback's
// address is the message's one line, printable ASCII without blanks, whose
// scheme is the expected one, and it reads the same when sent again; only
// "reopen" and its line feed reopen; anything after the line, or over the
// size limit, is refused.

#include "FuzzSupport.h"

#include "Application/SingleInstanceMessage.h"

#include <QUrl>

#include <string>

using namespace tamrel;
using namespace tamrel::app;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string schemes[] = {
        "com.example.tamrel-test", "com.googleusercontent.apps.123-abc", "x", "", "not a scheme", "HTTPS"};
    fuzz::Input input(data, size);
    const std::string& scheme = schemes[input.byte() % std::size(schemes)];
    const std::string_view rest = input.rest();
    const QByteArray received(rest.data(), qsizetype(rest.size()));

    const InstanceMessage message = readInstanceMessage(received, scheme);
    const auto end = received.indexOf('\n');
    const bool oneLine = end >= 0 && end + 1 == received.size();
    switch (message.kind) {
        case InstanceMessage::Kind::refused:
            fuzz::require(message.url.isEmpty(), "a refused message carries no address");
            break;
        case InstanceMessage::Kind::reopen:
            fuzz::require(received == QByteArray("reopen\n"), "only \"reopen\" reopens", rest);
            break;
        case InstanceMessage::Kind::callback: {
            fuzz::require(oneLine, "a callback is one line and nothing after it", rest);
            fuzz::require(received.size() - 1 <= maximumInstanceMessageSize, "a callback fits the size limit");
            const QByteArray line = received.left(end);
            fuzz::require(message.url.toLatin1() == line, "a callback's address is its line", rest);
            for (const char byte : line) {
                fuzz::require(byte > ' ' && byte < 0x7f, "an address is printable ASCII without blanks", rest);
            }
            const QUrl url(message.url, QUrl::StrictMode);
            fuzz::require(url.isValid(), "an address is a valid URL", rest);
            fuzz::require(url.scheme().compare(QString::fromStdString(scheme), Qt::CaseInsensitive) == 0,
                          "an address has the redirect scheme", rest);
            const InstanceMessage again = readInstanceMessage(message.url.toLatin1() + '\n', scheme);
            fuzz::require(again.kind == InstanceMessage::Kind::callback && again.url == message.url,
                          "an accepted address is accepted again as it is", rest);
            break;
        }
    }
    if (!oneLine) fuzz::require(message.kind == InstanceMessage::Kind::refused, "a message must be one line", rest);
    return 0;
}
