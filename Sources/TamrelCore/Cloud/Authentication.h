#pragma once

// Google sign-in: its errors, and the rules every network operation of the
// cloud clients shares for telling a cancellation from a failure.

#include "Values/Errors.h"
#include "Cloud/HTTPSession.h"
#include "Cloud/LibraryOpening.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tamrel {

// --- Authentication errors and cancellation --------------------------------

// Every failure of Google sign-in, of the token exchanges and of the identity
// request. what() is the case's user sentence; payloads that describe an
// underlying failure stay in the value and never enter the sentence.
class AuthenticationError : public TamrelError {
public:
    enum class Case {
        notConfigured,
        randomGenerationFailed,
        invalidAuthorizationURL,
        invalidCodeVerifier,
        invalidCallback,
        timedOut,
        stateMismatch,
        providerRejected,
        missingAuthorizationCode,
        missingRefreshToken,
        invalidCredential,
        invalidServiceAccount,
        privateKeyCreationFailed,
        signingFailed,
        invalidResponse,
        provider,
        transport,
        decoding,
    };

    static AuthenticationError notConfigured() { return AuthenticationError(Case::notConfigured); }
    static AuthenticationError randomGenerationFailed() { return AuthenticationError(Case::randomGenerationFailed); }
    static AuthenticationError invalidAuthorizationURL() { return AuthenticationError(Case::invalidAuthorizationURL); }
    static AuthenticationError invalidCodeVerifier() { return AuthenticationError(Case::invalidCodeVerifier); }
    static AuthenticationError invalidCallback() { return AuthenticationError(Case::invalidCallback); }
    static AuthenticationError timedOut() { return AuthenticationError(Case::timedOut); }
    static AuthenticationError stateMismatch() { return AuthenticationError(Case::stateMismatch); }
    // `errorCode`: the OAuth error value of the sign-in callback.
    static AuthenticationError providerRejected(std::string errorCode);
    static AuthenticationError missingAuthorizationCode() {
        return AuthenticationError(Case::missingAuthorizationCode);
    }
    static AuthenticationError missingRefreshToken() { return AuthenticationError(Case::missingRefreshToken); }
    static AuthenticationError invalidCredential() { return AuthenticationError(Case::invalidCredential); }
    // `sentence`: a complete sentence, shown as it is.
    static AuthenticationError invalidServiceAccount(std::string sentence);
    static AuthenticationError privateKeyCreationFailed() {
        return AuthenticationError(Case::privateKeyCreationFailed);
    }
    static AuthenticationError signingFailed() { return AuthenticationError(Case::signingFailed); }
    static AuthenticationError invalidResponse() { return AuthenticationError(Case::invalidResponse); }
    // The authentication service refused a request: its HTTP status and
    // message. The sentence is the message, unless the message says the
    // OAuth client was taken for a confidential one.
    static AuthenticationError provider(std::int64_t status, std::string message);
    // `description`: technical description of the underlying failure.
    static AuthenticationError transport(std::string description);
    static AuthenticationError decoding(std::string description);

    Case kind() const { return case_; }
    // The text payload of providerRejected, invalidServiceAccount, provider,
    // transport and decoding; empty for the other cases.
    const std::string& payload() const { return payload_; }
    // The HTTP status of provider; 0 for the other cases.
    std::int64_t status() const { return status_; }

    friend bool operator==(const AuthenticationError& a, const AuthenticationError& b) {
        return a.case_ == b.case_ && a.payload_ == b.payload_ && a.status_ == b.status_;
    }

private:
    explicit AuthenticationError(Case c, std::string payload = {}, std::int64_t status = 0);
    Case case_;
    std::string payload_;
    std::int64_t status_;
};

// True for a cancellation in any of its three forms, false for every other
// error: the CancellationError a stopped operation throws, an HTTP transfer
// that ended as cancelled, and a cancellation carried as a std::error_code
// (a std::system_error of the cancellation category).
bool tamrelIsCancellation(const std::exception& error);
bool tamrelIsCancellation(const std::exception_ptr& error);

// Removes secrets from a technical description before it is kept in an error
// value: bearer credentials ("Bearer ..."), the values of OAuth token fields
// (access_token, refresh_token, id_token, assertion, client_secret, code,
// code_verifier, private_key) in JSON or form text, and every occurrence of
// `knownSecret` when one is given.
std::string redactCredentials(std::string_view text, std::string_view knownSecret = {});

// The one catch that ends every network operation, in this order: `OwnError`
// and a missing library (LibraryUnavailableError) pass unchanged; a cancellation becomes a new CancellationError; anything
// else becomes `makeTransport(description)`, the description stripped of
// credentials (and of `secret`, the token the operation used, if any). A
// `makeTransport` that also takes a `const std::exception*` is given the error
// caught (null when it is no std::exception).
template <typename OwnError, typename Body, typename MakeTransport>
decltype(auto) filterNetworkFailures(Body&& body, MakeTransport&& makeTransport, std::string_view secret = {}) {
    auto transport = [&](std::string description, const std::exception* error) {
        if constexpr (std::is_invocable_v<MakeTransport&, std::string, const std::exception*>) {
            return makeTransport(std::move(description), error);
        } else {
            return makeTransport(std::move(description));
        }
    };
    try {
        return std::forward<Body>(body)();
    } catch (const OwnError&) {
        throw;
    } catch (const LibraryUnavailableError&) {
        throw;
    } catch (const std::exception& error) {
        if (tamrelIsCancellation(error)) throw CancellationError();
        throw transport(redactCredentials(error.what(), secret), &error);
    } catch (...) {
        throw transport(std::string("An unknown error occurred."), nullptr);
    }
}

}  // namespace tamrel
