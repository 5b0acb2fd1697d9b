/*
 * Turns each kind of authentication failure into the sentence its error carries, tells
 * cancellations from real failures, and blanks credentials out of text. The named factories all go
 * through one constructor, which picks the sentence from the case and keeps the case, payload and
 * status beside it. The cancellation test for a stored exception rethrows it and hands it to the
 * test for a typed one. Redaction stands apart: the factories keep their text as given.
 */
#include "Cloud/Authentication.h"

#include "Values/ASCII.h"

#include <regex>
#include <system_error>

namespace tamrel {

// --- Authentication errors and cancellation --------------------------------

namespace {

// Only providerRejected, invalidServiceAccount and provider let the payload reach the sentence;
// for transport and decoding it stays out of the message and is kept in the error alone.
std::string sentence(AuthenticationError::Case c, const std::string& payload) {
    using Case = AuthenticationError::Case;
    switch (c) {
        case Case::notConfigured: return "Google sign-in is not configured in this build.";
        case Case::randomGenerationFailed: return "Tamrel could not create a secure sign-in request.";
        case Case::invalidAuthorizationURL: return "The Google authorization address is invalid.";
        case Case::invalidCodeVerifier: return "The sign-in security verifier is invalid.";
        case Case::invalidCallback: return "Google returned an invalid sign-in response.";
        case Case::timedOut: return "Google sign-in timed out. Try again when the browser is ready.";
        case Case::stateMismatch: return "The sign-in response did not match this request. Please try again.";
        case Case::providerRejected: return "Google rejected the sign-in request: " + payload;
        case Case::missingAuthorizationCode: return "Google did not return an authorization code.";
        case Case::missingRefreshToken: return "This account must be connected again.";
        case Case::invalidCredential: return "The saved credential is invalid. Connect the account again.";
        case Case::invalidServiceAccount: return payload;
        case Case::privateKeyCreationFailed: return "The service-account private key could not be read.";
        case Case::signingFailed: return "Tamrel could not sign the service-account request.";
        case Case::invalidResponse: return "The authentication service returned an invalid response.";
        case Case::provider: {
            // A provider message such as "client_secret is missing" is replaced by the fixed
            // sentence below, whatever its letter case; the error's payload still holds the
            // provider's own words.
            if (ascii::containsIgnoringCase(payload, "client_secret") ||
                ascii::containsIgnoringCase(payload, "client secret")) {
                return "Google rejected this OAuth client as confidential. Tamrel will not embed a shared client "
                       "secret; use the reviewed public installed-app client and app callback.";
            }
            return payload;
        }
        case Case::transport: return "Tamrel could not reach Google's authentication service.";
        case Case::decoding: return "Google returned an authentication response Tamrel could not read.";
    }
    // Reached only for a value outside the enumerators. The switch has no default, so compilers
    // can warn when a new case lacks a sentence.
    return {};
}

}  // namespace

// The base is initialized first, so the sentence is built from the payload before the payload is
// moved into its member.
AuthenticationError::AuthenticationError(Case c, std::string payload, std::int64_t status)
    : TamrelError(sentence(c, payload)), case_(c), payload_(std::move(payload)), status_(status) {}

AuthenticationError AuthenticationError::providerRejected(std::string errorCode) {
    return AuthenticationError(Case::providerRejected, std::move(errorCode));
}

AuthenticationError AuthenticationError::invalidServiceAccount(std::string sentence) {
    return AuthenticationError(Case::invalidServiceAccount, std::move(sentence));
}

AuthenticationError AuthenticationError::provider(std::int64_t status, std::string message) {
    return AuthenticationError(Case::provider, std::move(message), status);
}

AuthenticationError AuthenticationError::transport(std::string description) {
    return AuthenticationError(Case::transport, std::move(description));
}

AuthenticationError AuthenticationError::decoding(std::string description) {
    return AuthenticationError(Case::decoding, std::move(description));
}

bool tamrelIsCancellation(const std::exception& error) {
    if (dynamic_cast<const CancellationError*>(&error)) return true;
    if (const auto* transport = dynamic_cast<const HTTPTransportError*>(&error)) {
        return transport->code() == HTTPTransportError::Code::cancelled;
    }
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        // Categories compare by identity, so any code of the cancellation category counts,
        // whatever its number.
        return system->code().category() == cancellationCategory();
    }
    return false;
}

bool tamrelIsCancellation(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        // An exception_ptr can't be inspected directly; rethrowing recovers the dynamic type that
        // the casts of the other overload need.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return tamrelIsCancellation(e);
    } catch (...) {
        return false;
    }
}

std::string redactCredentials(std::string_view text, std::string_view knownSecret) {
    static const std::regex bearer(R"((Bearer)\s+[^\s"',;]+)", std::regex::icase);
    static const std::string fields =
        "access_token|refresh_token|id_token|assertion|client_secret|code|code_verifier|private_key";
    static const std::regex jsonField("\"(" + fields + R"x()"\s*:\s*"(?:[^"\\]|\\.)*")x");
    static const std::regex formField("(^|[?&\\s])(" + fields + ")=[^&\\s\"]*");

    std::string result(text);
    // The literal secret goes first: a pattern below might rewrite just part of it, and the rest
    // would no longer match. An empty secret would match at every position, hence the check.
    if (!knownSecret.empty()) {
        for (auto at = result.find(knownSecret); at != std::string::npos; at = result.find(knownSecret, at)) {
            result.replace(at, knownSecret.size(), "<redacted>");
            // Skips the ten characters of "<redacted>", so a secret that occurs inside the
            // placeholder, such as "red", can't match there again and loop forever.
            at += 10;
        }
    }
    result = std::regex_replace(result, bearer, "$1 <redacted>");
    result = std::regex_replace(result, jsonField, "\"$1\":\"<redacted>\"");
    // Keeps the separator and the name: "?code=abc&state=x" becomes "?code=<redacted>&state=x". A
    // name must follow the start, "?", "&" or whitespace, so "zipcode=1" stays.
    result = std::regex_replace(result, formField, "$1$2=<redacted>");
    return result;
}

}  // namespace tamrel
