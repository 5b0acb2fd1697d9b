// Connecting a Google user: browser sign-in, code exchange, the signed-in
// identity, the keychain, the user's projects, the account file and
// activation.
//
// Like the key import, a connection raises isConnectingAccount for its whole
// run (a second connection or import meanwhile returns at once), reports every
// failure, a cancellation included, in accountError, and keeps `accounts` and
// `accountRecords_` in step. It owns no staleness token.

#include "Store/WorkspaceStore.h"

#include "Cloud/AccessTokenProviders.h"
#include "Store/CrashReporting.h"
#include "Cloud/GoogleCloudClient.h"
#include "Cloud/GoogleOAuth.h"

#include <QString>

#include <algorithm>

namespace tamrel::app {

namespace {

constexpr const char* kNoLongerNeedsReconnection = "That saved Google account no longer needs reconnection.";
constexpr const char* kAlreadyConnected =
    "That Google identity is already connected. Choose the matching saved account or remove the obsolete legacy "
    "row.";
constexpr const char* kConnectContext = "google_oauth_connect";

// Which saved account the signed-in identity belongs to.
struct IdentityDecision {
    // Why nothing is saved.
    std::optional<std::string> refusal;
    // The saved record to update; none for a new account.
    std::optional<AccountRecord> saved;
};

IdentityDecision decideIdentity(const std::vector<AccountRecord>& records, const GoogleIdentityProfile& profile,
                                const std::optional<Uuid>& replacing) {
    const auto matching = std::find_if(records.begin(), records.end(), [&](const AccountRecord& record) {
        return matchesGoogleIdentity(record.account, profile);
    });
    const bool hasMatch = matching != records.end();
    if (!replacing) {
        if (hasMatch) return {std::nullopt, *matching};
        return {};
    }
    // Only a Google account still without provider user ID can be
    // reconnected.
    const auto replaced = std::find_if(records.begin(), records.end(),
                                       [&](const AccountRecord& record) { return record.id() == *replacing; });
    if (replaced == records.end() || !requiresGoogleIdentityReconnect(replaced->account)) {
        return {kNoLongerNeedsReconnection, std::nullopt};
    }
    if (hasMatch && matching->id() != replaced->id()) return {kAlreadyConnected, std::nullopt};
    return {std::nullopt, *replaced};
}

// The account of the signed-in user: named after the profile (trimmed), else
// its e-mail address, else "Google Account"; only a verified address is kept.
TamrelAccount googleAccount(const Uuid& id, const GoogleIdentityProfile& profile) {
    std::string displayName = "Google Account";
    const QString trimmed = QString::fromStdString(profile.displayName.value_or("")).trimmed();
    if (!trimmed.isEmpty()) {
        displayName = trimmed.toStdString();
    } else if (profile.email && !profile.email->empty()) {
        displayName = *profile.email;
    }
    return TamrelAccount{id,
                         displayName,
                         profile.emailVerified ? profile.email : std::nullopt,
                         AccountKind::google,
                         profile.avatarURL,
                         profile.subject};
}

// Records a failed connection for crash reports: a generic error with the
// context and the error's type name, never its message.
void recordFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        CrashReporting::record(failure, kConnectContext);
    } catch (...) {
        CrashReporting::recordTypeName("unknown", kConnectContext);
    }
}

}  // namespace

QCoro::Task<> WorkspaceStore::connectGoogleAccount(std::optional<Uuid> replacing, std::stop_token stop) {
    auto self = shared_from_this();
    if (isConnectingAccount_) co_return;
    setIsConnectingAccount(true);
    setAccountError(std::nullopt);

    const AppConfiguration settings = services_.configuration();
    const GoogleOAuthConfiguration configuration{settings.googleOAuthClientID, settings.googleOAuthRedirectScheme,
                                                 GoogleOAuthConfiguration::defaultScopes()};
    if (!configuration.isConfigured()) {
        setAccountError(googleSignInNotConfiguredSentence);
        setIsConnectingAccount(false);
        co_return;
    }
    // A browser opened now could never hand its address back.
    if (!services_.signInChannel.isOpen()) {
        setAccountError(signInChannelClosedAccountError(services_.signInChannel));
        setIsConnectingAccount(false);
        co_return;
    }
    CrashReporting::log("Google OAuth flow started");
    CrashReporting::set("oauth_client_configured", "true");

    std::exception_ptr failure;
    try {
        // The browser sign-in, which the second instance's callback reaches
        // through googleSignIn_ while it waits.
        auto signIn = services_.makeBrowserSignIn();
        googleSignIn_ = signIn;
        std::optional<AuthorizationCodeResult> authorization;
        std::exception_ptr signInFailure;
        try {
            authorization = co_await signIn->authorizationCode(configuration, stop);
        } catch (...) {
            signInFailure = std::current_exception();
        }
        if (googleSignIn_ == signIn) googleSignIn_.reset();
        if (signInFailure) std::rethrow_exception(signInFailure);
        CrashReporting::log("Google OAuth callback received");

        auto tokenClient = std::make_shared<GoogleOAuthTokenClient>(configuration, services_.makeHTTPSession(),
                                                                    services_.endpoints.tokenURL, services_.clock);
        const OAuthCredential credential = co_await onNetwork(
            [tokenClient, grant = *authorization](std::stop_token stop) {
                return tokenClient->exchangeAuthorizationCode(grant.code, grant.verifier, grant.redirectURI, stop);
            },
            stop);
        CrashReporting::log("Google OAuth token exchange succeeded");

        auto identityClient =
            std::make_shared<GoogleIdentityClient>(services_.makeHTTPSession(), services_.endpoints.userInfoURL);
        const GoogleIdentityProfile profile =
            co_await onNetwork([identityClient, accessToken = credential.accessToken](
                                   std::stop_token stop) { return identityClient->profile(accessToken, stop); },
                               stop);

        // Decided once, on the lists as they are now.
        const IdentityDecision decision = decideIdentity(accountRecords_, profile, replacing);
        if (decision.refusal) {
            setAccountError(*decision.refusal);
            setIsConnectingAccount(false);
            co_return;
        }
        const bool isNewAccount = !decision.saved;
        AccountRecord record;
        if (decision.saved) {
            record = *decision.saved;
            record.account = googleAccount(record.id(), profile);
        } else {
            record.account = googleAccount(Uuid::random(), profile);
            record.createdAt = services_.clock();
        }
        const std::string reference = record.credentialReference();

        // A reconnection overwrites the item its record already names.
        auto provider = std::make_shared<GoogleAccessTokenProvider>(services_.credentialStore, reference, tokenClient,
                                                                    services_.clock);
        co_await onWorker([provider, credential](std::stop_token) { provider->save(credential); }, stop);

        std::exception_ptr laterFailure;
        try {
            auto projectClient = std::make_shared<GoogleCloudRESTClient>(services_.makeHTTPSession(), provider,
                                                                         services_.endpoints.projectsURL);
            record.projects = co_await onNetwork(
                [projectClient](std::stop_token stop) { return projectClient->listProjects(stop); }, stop);
            if (!record.lastOpenedProjectID && !record.projects.empty()) {
                record.lastOpenedProjectID = record.projects.front().projectID;
            }
            co_await onWorker(
                [registry = services_.accountRegistry, record](std::stop_token) { registry->upsert(record); }, stop);
        } catch (...) {
            laterFailure = std::current_exception();
        }
        if (laterFailure) {
            // A new identity's tokens would be left in an item that no saved
            // account names: take them out again (a failing deletion leaves
            // them, and the original failure is the one reported). A saved
            // account keeps its new tokens, which replaced the old ones.
            if (isNewAccount) {
                try {
                    co_await onWorker([credentials = services_.credentialStore, reference](std::stop_token) {
                        credentials->remove(reference);
                    });
                } catch (...) {
                }
            }
            std::rethrow_exception(laterFailure);
        }

        // Other account operations may have changed the lists during the
        // waits: the entries are found again by the account's ID. An account
        // removed meanwhile comes back as the account file now holds it.
        auto position = std::find_if(accountRecords_.begin(), accountRecords_.end(),
                                     [&](const AccountRecord& entry) { return entry.id() == record.id(); });
        auto accounts = accounts_;
        if (position != accountRecords_.end()) {
            *position = record;
            for (auto& entry : accounts) {
                if (entry.id == record.id()) entry = record.account;
            }
        } else {
            accountRecords_.push_back(record);
            accounts.push_back(record.account);
        }
        setAccounts(std::move(accounts));
        co_await activate(record, stop);
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        recordFailure(failure);
        setAccountError(failedActionSentence("Google connection failed: ", failure));
    }
    setIsConnectingAccount(false);
}

namespace {

// The reason of a closed channel, ending as a sentence does.
std::string reasonSentence(const SignInChannel& channel) {
    std::string reason = channel.reason;
    if (!reason.empty() && reason.back() != '.') reason += '.';
    return reason;
}

}  // namespace

std::string WorkspaceStore::signInChannelClosedSentence(const SignInChannel& channel) {
    return "Google sign-in cannot finish in this run: the browser's answer has no way back to Tamrel. " +
           reasonSentence(channel) + " Service-account keys work as usual.";
}

std::string WorkspaceStore::signInChannelClosedAccountError(const SignInChannel& channel) {
    return "Google sign-in cannot finish in this run, so no browser was opened: the browser's answer has no way "
           "back to Tamrel. " +
           reasonSentence(channel) + " You can still import a service account.";
}

void WorkspaceStore::deliverGoogleSignInCallback(const std::string& callbackURL) {
    if (googleSignIn_) googleSignIn_->handleCallback(callbackURL);
}

bool WorkspaceStore::isAwaitingGoogleSignInCallback() const {
    return googleSignIn_ && googleSignIn_->isWaitingForCallback();
}

bool WorkspaceStore::expectsGoogleSignInCallback(const std::string& callbackURL) const {
    return googleSignIn_ && googleSignIn_->expectsCallback(callbackURL);
}

void WorkspaceStore::cancelGoogleSignIn() {
    if (googleSignIn_) googleSignIn_->cancel();
}

}  // namespace tamrel::app
