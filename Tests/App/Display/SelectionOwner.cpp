/*
 * Plays a second X client that owns both clipboard selections, so that whoever pastes has to ask
 * it. take() connects, creates a window that is not mapped, claims CLIPBOARD and PRIMARY for it
 * and starts a thread in serve(), which notes the target of each request and then answers or stays
 * silent. The caller and that thread share the request list, under the mutex, and the stop flag;
 * the answer mode and the text are set before the thread starts. release() has to join the thread
 * before it closes the connection, because serve() polls that connection.
 */
#include "SelectionOwner.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tamrel::app::testing {

namespace {

// xcb allocates replies and events with malloc, so they are given back with free() and not with
// delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// The 0 lets the server create an atom for a name it does not know yet. A failed round trip gives
// XCB_ATOM_NONE.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : XCB_ATOM_NONE;
}

QString atomName(xcb_connection_t* connection, xcb_atom_t atom) {
    const Reply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
    if (!reply) return QString();
    // The name in the reply has no terminating zero, so its length goes with it.
    return QString::fromLatin1(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

}  // namespace

SelectionOwner::~SelectionOwner() { release(); }

xcb_atom_t SelectionOwner::atom(const char* name) const { return internAtom(connection_, name); }

bool SelectionOwner::take(Answers answers, const QString& text) {
    // Taking again starts afresh: the old thread is joined here, so it can add no request after
    // the list is cleared below.
    release();
    {
        const std::lock_guard lock(mutex_);
        requests_.clear();
    }
    answers_ = answers;
    text_ = text.toUtf8();
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) {
        // xcb_connect returns an object even when it fails, and that object still has to be freed.
        xcb_disconnect(connection_);
        connection_ = nullptr;
        return false;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    for (const char* selection : {"CLIPBOARD", "PRIMARY"}) {
        xcb_set_selection_owner(connection_, window_, atom(selection), XCB_CURRENT_TIME);
    }
    xcb_flush(connection_);
    // release() above left the flag set, and serve() would end at once if it stayed so.
    stop_ = false;
    thread_ = std::thread([this] { serve(); });
    return ownerOf("CLIPBOARD") == window_ && ownerOf("PRIMARY") == window_;
}

void SelectionOwner::release() {
    stop_ = true;
    // serve() sees the flag at its next turn, after the event in hand or a 2 ms sleep.
    if (thread_.joinable()) thread_.join();
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
    window_ = 0;
}

QStringList SelectionOwner::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

xcb_window_t SelectionOwner::ownerOf(const char* selection) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_window_t owner = 0;
    if (!xcb_connection_has_error(connection)) {
        const Reply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, internAtom(connection, selection)), nullptr));
        if (reply) owner = reply->owner;
    }
    xcb_disconnect(connection);
    return owner;
}

void SelectionOwner::serve() {
    const xcb_atom_t targets = atom("TARGETS");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    const xcb_atom_t plainUtf8 = atom("text/plain;charset=utf-8");
    while (!stop_) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection_);
        if (!event) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        const std::unique_ptr<xcb_generic_event_t, FreeReply> owned(event);
        // The top bit marks events sent by another client, so it is masked off before the type is
        // compared.
        if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST) continue;
        const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
        {
            const std::lock_guard lock(mutex_);
            requests_ << atomName(connection_, request->target);
        }
        if (answers_ == Answers::never) continue;
        // Old clients may name no property; by X convention the target then serves as the
        // property.
        const xcb_atom_t property = request->property != XCB_ATOM_NONE ? request->property : request->target;
        xcb_atom_t answered = property;
        if (request->target == targets) {
            const xcb_atom_t offered[] = {targets, utf8, plainUtf8};
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                                3, offered);
        } else if (request->target == utf8 || request->target == plainUtf8) {
            // With format 8 the length counts bytes: a text of one "é" has length 2.
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request->requestor, property, request->target, 8,
                                static_cast<uint32_t>(text_.size()), text_.constData());
        } else {
            answered = XCB_ATOM_NONE;  // refused
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request->time;
        notify.requestor = request->requestor;
        notify.selection = request->selection;
        notify.target = request->target;
        notify.property = answered;
        xcb_send_event(connection_, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(connection_);
    }
}

}  // namespace tamrel::app::testing
