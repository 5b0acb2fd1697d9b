#pragma once

// The interactive part of Google sign-in: Google's authorization page opens in
// the user's browser, and the authorization code comes back through the
// application's redirect scheme ("<scheme>:/oauth2redirect").
//
// The desktop has no web-authentication session that hands the redirect back
// to the caller, so the application registers itself as the handler of its
// scheme (a desktop entry with `Exec=tamrel %u`). When the browser follows the
// redirect, the desktop starts a second `tamrel <url>`, which passes the
// address over a per-user local socket to the running instance and exits
// (Application/SingleInstance.h). The running instance hands
// it to the sign-in waiting for it; an address that arrives while none waits
// is dropped. The request's state check decides whether an address belongs to
// the sign-in.
//
// A closed browser tab cannot be noticed: a sign-in ends with its callback,
// with the time-out, with a cancel from the account sheet, or when its caller
// stops waiting.

#include "Cloud/Authentication.h"
#include "Cloud/GoogleOAuth.h"
#include "Values/Errors.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

class QTimer;

namespace tamrel::app {

// A sign-in the user gave up on before the browser came back.
class BrowserSignInError : public TamrelError {
public:
    enum class Case { cancelled };

    // "Google sign-in was cancelled."
    static BrowserSignInError cancelled() { return BrowserSignInError(Case::cancelled); }

    Case errorCase() const { return case_; }

private:
    explicit BrowserSignInError(Case errorCase) : TamrelError("Google sign-in was cancelled."), case_(errorCase) {}
    Case case_;
};

// Opens an address in the user's browser. Tests substitute one that opens
// nothing.
class BrowserOpener {
public:
    virtual ~BrowserOpener() = default;
    // False when no browser could be started for the address.
    virtual bool open(const std::string& url) = 0;
};

// The desktop's default browser (QDesktopServices). Needs a running
// QGuiApplication.
class DesktopBrowserOpener final : public BrowserOpener {
public:
    bool open(const std::string& url) override;
};

// Lets the waiting sign-in resume exactly once, whichever comes first: the
// callback (or a cancel, which arrives the same way), the time-out, or a
// browser that could not be started. Every operation may be called from any
// thread: it takes the continuation out of its field under the lock and calls
// it after releasing the lock; an operation that finds the field empty does
// nothing more.
class OAuthCallbackCoordinator {
public:
    // The callback address, or the error the sign-in ends with.
    using Outcome = std::variant<std::string, std::exception_ptr>;
    using Continuation = std::function<void(Outcome)>;

    explicit OAuthCallbackCoordinator(Continuation continuation);

    // What came back from the browser. After the time-out: timedOut; else an
    // address wins over an error given beside it; else the error; with
    // neither, invalidCallback.
    void resolve(std::optional<std::string> callbackURL, std::exception_ptr error);
    // The time-out fired: resumes with timedOut when still waiting.
    void markTimedOut();
    // The browser could not be started.
    void fail(std::exception_ptr error);

    bool timedOut() const;
    bool isWaiting() const;

private:
    Continuation take();

    mutable std::mutex lock_;
    Continuation continuation_;
    bool timedOut_ = false;
};

// What a sign-in yields for the code exchange: the authorization code, the
// request's PKCE verifier and the redirect address it was sent with.
struct AuthorizationCodeResult {
    std::string code;
    std::string verifier;
    std::string redirectURI;

    friend bool operator==(const AuthorizationCodeResult&, const AuthorizationCodeResult&) = default;
};

// The browser sign-in of one Google connection, as the store uses it.
class BrowserSignIn {
public:
    virtual ~BrowserSignIn() = default;

    // Opens Google's authorization page and waits for the callback. Runs on
    // the GUI thread.
    virtual QCoro::Task<AuthorizationCodeResult> authorizationCode(GoogleOAuthConfiguration configuration,
                                                                   std::stop_token stop = {}) = 0;
    // A callback address handed over by the second instance; ignored unless
    // this sign-in waits for one.
    virtual void handleCallback(const std::string& callbackURL) = 0;
    // The browser is open and the sign-in waits for its callback.
    virtual bool isWaitingForCallback() const = 0;
    // Whether `callbackURL` answers this sign-in's request: it waits, and
    // the address carries the request's state.
    virtual bool expectsCallback(const std::string& callbackURL) const = 0;
    // The user gave up: a waiting sign-in ends with BrowserSignInError.
    virtual void cancel() = 0;
};

// The application's browser sign-in: one object per sign-in, used on the GUI
// thread.
class GoogleOAuthAuthenticator final : public BrowserSignIn,
                                       public std::enable_shared_from_this<GoogleOAuthAuthenticator> {
public:
    static constexpr std::chrono::milliseconds defaultTimeout = std::chrono::seconds(120);

    // Destroyed on the GUI thread, whichever thread lets go of it last.
    static std::shared_ptr<GoogleOAuthAuthenticator> make(
        std::shared_ptr<BrowserOpener> opener = std::make_shared<DesktopBrowserOpener>(),
        std::chrono::milliseconds timeout = defaultTimeout);
    ~GoogleOAuthAuthenticator() override;

    // Makes the request (its failures are thrown before any browser opens),
    // opens its authorization address and waits for the callback, at most
    // `timeout`. Fails with the request's errors, invalidAuthorizationURL when
    // no browser starts, timedOut, BrowserSignInError when cancelled,
    // CancellationError when `stop` fires, and the callback check's errors
    // (invalidCallback, stateMismatch, providerRejected,
    // missingAuthorizationCode).
    QCoro::Task<AuthorizationCodeResult> authorizationCode(GoogleOAuthConfiguration configuration,
                                                           std::stop_token stop = {}) override;
    void handleCallback(const std::string& callbackURL) override;
    bool isWaitingForCallback() const override;
    bool expectsCallback(const std::string& callbackURL) const override;
    void cancel() override;

    // A browser session is under way: started, and neither called back nor
    // failed to start.
    bool hasSession() const { return session_ != nullptr; }
    // The time-out is scheduled.
    bool hasPendingTimeout() const { return timeoutWorkItem_ != nullptr; }

private:
    class CallbackWait;

    GoogleOAuthAuthenticator(std::shared_ptr<BrowserOpener> opener, std::chrono::milliseconds timeout);

    // Opens the browser on the address and schedules the time-out; a browser
    // that does not start fails the coordinator at once.
    void startSession(const std::shared_ptr<OAuthCallbackCoordinator>& coordinator,
                      const std::string& authorizationURL);
    // Ends the browser session: a sign-in still waiting ends as cancelled.
    void cancelSession();
    void cancelTimeout();

    std::shared_ptr<BrowserOpener> opener_;
    std::chrono::milliseconds timeout_;
    // The session under way: the coordinator its callback goes to.
    std::shared_ptr<OAuthCallbackCoordinator> session_;
    // The request whose callback the session waits for.
    std::optional<GoogleOAuthAuthorizationRequest> request_;
    std::unique_ptr<QTimer> timeoutWorkItem_;
};

}  // namespace tamrel::app
