#pragma once

// Another program on the X server, as the clipboard tests need one: on a
// connection of its own, it takes the CLIPBOARD and PRIMARY selections and
// counts what it is asked for; it either never answers (a frozen program)
// or answers with a text in UTF-8.

#include <QString>
#include <QStringList>

#include <xcb/xcb.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace tamrel::app::testing {

class SelectionOwner {
public:
    enum class Answers { never, withText };

    SelectionOwner() = default;
    ~SelectionOwner();
    SelectionOwner(const SelectionOwner&) = delete;
    SelectionOwner& operator=(const SelectionOwner&) = delete;

    // Connects to $DISPLAY and takes both selections, with no request
    // counted yet; false when it could not.
    bool take(Answers answers, const QString& text = {});
    // Ends the connection: the selections have no owner again.
    void release();

    // The targets asked for so far ("TARGETS", "UTF8_STRING", ...), oldest first.
    QStringList requests() const;

    // The owner of a selection ("CLIPBOARD", "PRIMARY") as the X server
    // knows it now; 0 when there is none.
    static xcb_window_t ownerOf(const char* selection);

private:
    void serve();
    xcb_atom_t atom(const char* name) const;

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    Answers answers_ = Answers::never;
    QByteArray text_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    QStringList requests_;
};

}  // namespace tamrel::app::testing
