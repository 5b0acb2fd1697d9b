/*
 * Runs a browser sign-in as a coroutine that sleeps until one of several events ends it.
 * authorizationCode() builds the request and awaits CallbackWait, which creates a coordinator and
 * has startSession() open the browser and arm the timer. A callback, a cancel, the time-out, a
 * stop request or a failed start then compete for the coordinator's continuation, and the first to
 * take it decides the outcome. That outcome is stored before the coroutine is posted back to the
 * GUI thread, where the callback address is turned into a code. Session, request and timer belong
 * to the GUI thread; the coordinator has its own lock.
 */
#include "Store/GoogleOAuthAuthenticator.h"

#include "Store/AsyncBridge.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <coroutine>
#include <utility>

namespace tamrel::app {

namespace {

// Without an application object this counts as the GUI thread, so the deleter in make() deletes
// directly instead of posting.
bool onGUIThread() {
    auto* application = QCoreApplication::instance();
    return !application || QThread::currentThread() == application->thread();
}

}  // namespace

// --- Browser ----------------------------------------------------------------------

bool DesktopBrowserOpener::open(const std::string& url) {
    // Strict parsing rejects a malformed address instead of repairing it; startSession() reports
    // the false as invalidAuthorizationURL.
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    if (!address.isValid()) return false;
    return QDesktopServices::openUrl(address);
}

// --- Coordinator ------------------------------------------------------------------

OAuthCallbackCoordinator::OAuthCallbackCoordinator(Continuation continuation)
    : continuation_(std::move(continuation)) {}

// Emptying the field under the lock is what makes the resume happen once: of two racing callers,
// the second gets an empty function.
OAuthCallbackCoordinator::Continuation OAuthCallbackCoordinator::take() {
    std::lock_guard guard(lock_);
    return std::exchange(continuation_, nullptr);
}

void OAuthCallbackCoordinator::resolve(std::optional<std::string> callbackURL, std::exception_ptr error) {
    Continuation continuation;
    bool timedOut = false;
    {
        std::lock_guard guard(lock_);
        continuation = std::exchange(continuation_, nullptr);
        timedOut = timedOut_;
    }
    // Someone else has already ended the wait, so a late or repeated callback is dropped here.
    if (!continuation) return;
    if (timedOut) {
        continuation(std::make_exception_ptr(AuthenticationError::timedOut()));
    } else if (callbackURL) {
        continuation(std::move(*callbackURL));
    } else if (error) {
        continuation(std::move(error));
    } else {
        continuation(std::make_exception_ptr(AuthenticationError::invalidCallback()));
    }
}

void OAuthCallbackCoordinator::markTimedOut() {
    Continuation continuation;
    {
        std::lock_guard guard(lock_);
        timedOut_ = true;
        continuation = std::exchange(continuation_, nullptr);
    }
    // Called with the lock released: the mutex is not recursive, so a continuation that asked
    // isWaiting() under it would deadlock.
    if (continuation) continuation(std::make_exception_ptr(AuthenticationError::timedOut()));
}

void OAuthCallbackCoordinator::fail(std::exception_ptr error) {
    if (auto continuation = take()) continuation(std::move(error));
}

bool OAuthCallbackCoordinator::timedOut() const {
    std::lock_guard guard(lock_);
    return timedOut_;
}

bool OAuthCallbackCoordinator::isWaiting() const {
    std::lock_guard guard(lock_);
    return static_cast<bool>(continuation_);
}

// --- Authenticator ----------------------------------------------------------------

// Suspends the sign-in until its coordinator resumes it; the coroutine then
// continues on the GUI thread from the event loop, never inside the call that
// resolved the coordinator.
class GoogleOAuthAuthenticator::CallbackWait {
public:
    CallbackWait(GoogleOAuthAuthenticator& authenticator, std::string authorizationURL, std::stop_token stop)
        : authenticator_(authenticator), authorizationURL_(std::move(authorizationURL)), stop_(std::move(stop)) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> handle) {
        auto outcome = outcome_;
        auto coordinator =
            std::make_shared<OAuthCallbackCoordinator>([outcome, handle](OAuthCallbackCoordinator::Outcome result) {
                *outcome = std::move(result);
                WorkerPool::shared().postToMainThread([handle] { handle.resume(); });
            });
        // If the browser fails to start, the coordinator is resolved inside this call. The
        // coroutine is still only posted, so the rest of this function runs before it resumes.
        authenticator_.startSession(coordinator, authorizationURL_);
        // A caller that stops waiting ends the wait at once; the browser
        // session and the time-out are then ended on the GUI thread.
        stopCallback_.emplace(stop_, [coordinator, weak = authenticator_.weak_from_this()] {
            // Must come before cancelSession(), which would otherwise end the wait as a user's
            // cancel instead of with CancellationError. If `stop` has already fired, this callback
            // runs during the emplace itself.
            coordinator->fail(std::make_exception_ptr(CancellationError()));
            WorkerPool::shared().postToMainThread([weak] {
                if (auto authenticator = weak.lock()) {
                    authenticator->cancelTimeout();
                    authenticator->cancelSession();
                }
            });
        });
    }

    std::string await_resume() {
        // Unregisters the stop callback, waiting for it if it is running on another thread, so a
        // later stop request cannot reach a finished wait.
        stopCallback_.reset();
        if (auto* error = std::get_if<std::exception_ptr>(&**outcome_)) std::rethrow_exception(*error);
        return std::get<std::string>(std::move(**outcome_));
    }

private:
    // Stays valid across the suspension because authorizationCode() holds a shared pointer to the
    // authenticator in its coroutine frame.
    GoogleOAuthAuthenticator& authenticator_;
    std::string authorizationURL_;
    std::stop_token stop_;
    // Shared with the continuation, which writes the result here before posting the resume;
    // await_resume() relies on it being filled.
    std::shared_ptr<std::optional<OAuthCallbackCoordinator::Outcome>> outcome_ =
        std::make_shared<std::optional<OAuthCallbackCoordinator::Outcome>>();
    // Optional because it can be built only once await_suspend() has a coordinator to capture.
    std::optional<std::stop_callback<std::function<void()>>> stopCallback_;
};

GoogleOAuthAuthenticator::GoogleOAuthAuthenticator(std::shared_ptr<BrowserOpener> opener,
                                                   std::chrono::milliseconds timeout)
    : opener_(std::move(opener)), timeout_(timeout) {}

GoogleOAuthAuthenticator::~GoogleOAuthAuthenticator() = default;

std::shared_ptr<GoogleOAuthAuthenticator> GoogleOAuthAuthenticator::make(std::shared_ptr<BrowserOpener> opener,
                                                                         std::chrono::milliseconds timeout) {
    WorkerPool::shared().attachToMainThread();
    // The time-out's timer belongs to the GUI thread.
    return std::shared_ptr<GoogleOAuthAuthenticator>(
        new GoogleOAuthAuthenticator(std::move(opener), timeout), [](GoogleOAuthAuthenticator* authenticator) {
            // A QTimer has to be stopped and destroyed in its own thread, so a last release
            // elsewhere posts the deletion.
            if (onGUIThread()) {
                delete authenticator;
            } else {
                WorkerPool::shared().postToMainThread([authenticator] { delete authenticator; });
            }
        });
}

QCoro::Task<AuthorizationCodeResult> GoogleOAuthAuthenticator::authorizationCode(GoogleOAuthConfiguration configuration,
                                                                                 std::stop_token stop) {
    auto self = shared_from_this();
    // No browser opens for a request that cannot be made.
    const auto request = GoogleOAuthAuthorizationRequest::make(configuration);
    // A stop request made before this point ends the call with no session stored and no browser
    // opened.
    throwIfCancelled(stop);

    // Stored before the wait because expectsCallback() compares incoming addresses with it while
    // the coroutine is suspended.
    request_ = request;
    const std::string callbackURL = co_await CallbackWait(*this, request.authorizationURL(), stop);
    // The browser came back: the session has finished and needs no cancel.
    cancelTimeout();
    session_.reset();
    co_return AuthorizationCodeResult{request.authorizationCode(callbackURL), request.codeVerifier(),
                                      configuration.redirectURI()};
}

void GoogleOAuthAuthenticator::startSession(const std::shared_ptr<OAuthCallbackCoordinator>& coordinator,
                                            const std::string& authorizationURL) {
    // Set before the browser opens, so a callback delivered during open() already finds its
    // session.
    session_ = coordinator;
    // The browser takes the focus itself; this application's window comes
    // forward again when the callback arrives.
    if (!opener_->open(authorizationURL)) {
        cancelTimeout();
        session_.reset();
        coordinator->fail(std::make_exception_ptr(AuthenticationError::invalidAuthorizationURL()));
        return;
    }
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [coordinator, weak = weak_from_this()] {
        // Marking comes first so that the sign-in ends as timedOut; cancelSession() then finds the
        // continuation gone and merely clears the session. The timer is not reset here, as that
        // would delete it inside its own signal.
        coordinator->markTimedOut();
        if (auto authenticator = weak.lock()) authenticator->cancelSession();
    });
    timer->start(timeout_);
    timeoutWorkItem_ = std::move(timer);
}

void GoogleOAuthAuthenticator::cancelSession() {
    // The field is emptied before resolving, so hasSession() is already false when the
    // continuation runs.
    auto session = std::exchange(session_, nullptr);
    if (session) session->resolve(std::nullopt, std::make_exception_ptr(BrowserSignInError::cancelled()));
}

void GoogleOAuthAuthenticator::cancelTimeout() { timeoutWorkItem_.reset(); }

void GoogleOAuthAuthenticator::handleCallback(const std::string& callbackURL) {
    // Leaves session_ in place; authorizationCode() clears it on resuming, and a second address
    // arriving in between has no effect.
    if (session_) session_->resolve(callbackURL, nullptr);
}

// Both checks are needed: between the callback and the posted resume the session still exists but
// no longer waits.
bool GoogleOAuthAuthenticator::isWaitingForCallback() const { return session_ && session_->isWaiting(); }

bool GoogleOAuthAuthenticator::expectsCallback(const std::string& callbackURL) const {
    return isWaitingForCallback() && request_ && request_->matchesCallback(callbackURL);
}

// Without a session this does no more than drop the timer, so calling it twice is harmless.
void GoogleOAuthAuthenticator::cancel() {
    cancelTimeout();
    cancelSession();
}

}  // namespace tamrel::app
