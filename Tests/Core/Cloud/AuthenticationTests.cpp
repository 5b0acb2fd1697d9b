/*
 * Pins down the sentence, payload and equality of sign-in errors, the failures that count as a
 * cancellation, the sorting of a network call's failures, and the removal of credentials from
 * text. Most tests walk a table of rows and print the row's text when a check fails. The functions
 * are called directly and nothing goes over a network. The locale test changes the presentation
 * settings and has to put them back, because later tests in the same process would otherwise run
 * under Turkish rules.
 */
#include "Cloud/Authentication.h"
#include "Failures.h"
#include "Values/Presentation.h"

#include <gtest/gtest.h>

#include <system_error>

using namespace tamrel;
using tamrel::testing::failureOf;
using Case = AuthenticationError::Case;

namespace {

// Takes the place of the provider's message when that message speaks of a client secret. Two tests
// compare what() with it character for character, so a change of wording has to be made here as
// well.
const char* confidentialSentence =
    "Google rejected this OAuth client as confidential. Tamrel will not embed a shared client secret; use the "
    "reviewed public installed-app client and app callback.";

}  // namespace

TEST(AuthenticationErrorTests, EveryCaseHasItsSentence) {
    // A new case needs a row of its own, since the loop sees just what the table lists. An empty
    // rejection reason leaves the sentence ending in a colon and a blank, and an empty provider
    // message gives an empty sentence. The rows for transport and decoding show that their
    // technical text stays out of the sentence.
    struct Row {
        AuthenticationError error;
        Case kind;
        const char* sentence;
    } rows[] = {
        {AuthenticationError::notConfigured(), Case::notConfigured, "Google sign-in is not configured in this build."},
        {AuthenticationError::randomGenerationFailed(), Case::randomGenerationFailed,
         "Tamrel could not create a secure sign-in request."},
        {AuthenticationError::invalidAuthorizationURL(), Case::invalidAuthorizationURL,
         "The Google authorization address is invalid."},
        {AuthenticationError::invalidCodeVerifier(), Case::invalidCodeVerifier,
         "The sign-in security verifier is invalid."},
        {AuthenticationError::invalidCallback(), Case::invalidCallback, "Google returned an invalid sign-in response."},
        {AuthenticationError::timedOut(), Case::timedOut,
         "Google sign-in timed out. Try again when the browser is ready."},
        {AuthenticationError::stateMismatch(), Case::stateMismatch,
         "The sign-in response did not match this request. Please try again."},
        {AuthenticationError::providerRejected("access_denied"), Case::providerRejected,
         "Google rejected the sign-in request: access_denied"},
        {AuthenticationError::providerRejected(""), Case::providerRejected, "Google rejected the sign-in request: "},
        {AuthenticationError::missingAuthorizationCode(), Case::missingAuthorizationCode,
         "Google did not return an authorization code."},
        {AuthenticationError::missingRefreshToken(), Case::missingRefreshToken,
         "This account must be connected again."},
        {AuthenticationError::invalidCredential(), Case::invalidCredential,
         "The saved credential is invalid. Connect the account again."},
        {AuthenticationError::invalidServiceAccount("project_id is missing."), Case::invalidServiceAccount,
         "project_id is missing."},
        {AuthenticationError::privateKeyCreationFailed(), Case::privateKeyCreationFailed,
         "The service-account private key could not be read."},
        {AuthenticationError::signingFailed(), Case::signingFailed,
         "Tamrel could not sign the service-account request."},
        {AuthenticationError::invalidResponse(), Case::invalidResponse,
         "The authentication service returned an invalid response."},
        {AuthenticationError::provider(400, "invalid_grant"), Case::provider, "invalid_grant"},
        {AuthenticationError::provider(500, ""), Case::provider, ""},
        {AuthenticationError::transport("connection refused"), Case::transport,
         "Tamrel could not reach Google's authentication service."},
        {AuthenticationError::decoding("keyNotFound access_token"), Case::decoding,
         "Google returned an authentication response Tamrel could not read."},
    };
    for (const auto& row : rows) {
        // The sentence is printed with a wrong kind because the enum value alone would not tell
        // which row failed.
        EXPECT_EQ(row.error.kind(), row.kind) << row.sentence;
        // EXPECT_STREQ compares characters; EXPECT_EQ on two C strings would compare their
        // addresses.
        EXPECT_STREQ(row.error.what(), row.sentence);
        EXPECT_STREQ(row.error.userMessage(), row.sentence);
    }
}

TEST(AuthenticationErrorTests, ProviderMessageAboutAClientSecretGetsTheConfidentialSentence) {
    // The two words may be joined by an underscore or a blank, in any mix of capitals, and may
    // stand anywhere in the message.
    for (const char* message : {"client_secret is missing.", "Missing Client Secret", "CLIENT_SECRET required",
                                "the CLIENT SECRET was wrong"}) {
        EXPECT_STREQ(AuthenticationError::provider(401, message).what(), confidentialSentence) << message;
    }
    // With no separator or a hyphen the words do not match, so the provider's message comes
    // through unchanged.
    for (const char* message : {"clientsecret", "client-secret missing", "Bad Request"}) {
        EXPECT_STREQ(AuthenticationError::provider(401, message).what(), message);
    }
    // The payload keeps the message as received.
    EXPECT_EQ(AuthenticationError::provider(401, "CLIENT_SECRET required").payload(), "CLIENT_SECRET required");
}

TEST(AuthenticationErrorTests, MatchingTheProviderMessageIgnoresTheUsersLocale) {
    // Turkish rules lower "I" to a dotless i; a server's text matches by ASCII.
    presentation::setSettings({"tr_TR", "UTC"});
    for (const char* message : {"CLIENT_SECRET required", "INVALID CLIENT SECRET", "Client_Secret"}) {
        EXPECT_STREQ(AuthenticationError::provider(401, message).what(), confidentialSentence) << message;
    }
    // The checks above are EXPECT, which carry on after a failure, so a failed comparison does not
    // keep this line from running.
    presentation::setSettings({"en_US", "UTC"});
}

// Case, status and text all count: "a" as transport differs from "a" as decoding, and "m" with 400
// differs from "m" with 401. Tests that compare a caught error with an expected one lean on this,
// since a weaker equality would let a wrong message pass.
TEST(AuthenticationErrorTests, EqualityWeighsCaseAndPayloads) {
    EXPECT_EQ(AuthenticationError::transport("a"), AuthenticationError::transport("a"));
    EXPECT_NE(AuthenticationError::transport("a"), AuthenticationError::transport("b"));
    EXPECT_NE(AuthenticationError::transport("a"), AuthenticationError::decoding("a"));
    EXPECT_EQ(AuthenticationError::provider(400, "m"), AuthenticationError::provider(400, "m"));
    EXPECT_NE(AuthenticationError::provider(400, "m"), AuthenticationError::provider(401, "m"));
    EXPECT_NE(AuthenticationError::provider(400, "m"), AuthenticationError::provider(400, "n"));
    EXPECT_EQ(AuthenticationError::timedOut(), AuthenticationError::timedOut());
    EXPECT_NE(AuthenticationError::timedOut(), AuthenticationError::invalidCallback());
}

TEST(CancellationTests, RecognisesTheThreeFormsAndNothingElse) {
    // C++ can throw types that do not derive from std::exception, so a check that caught just that
    // base would let this one escape.
    struct NotAnException {};
    // The three forms are CancellationError itself, a transfer error with the code cancelled, and
    // a system_error carrying CancellationError's own code. An error_code is compared by category
    // as well as by number, which is why errc::operation_canceled from the generic category does
    // not count.
    struct Row {
        // An exception_ptr lets unrelated types share one table. The last row is null, which must
        // be told apart first, since rethrowing a null exception_ptr is not allowed.
        std::exception_ptr error;
        bool isCancellation;
        const char* label;
    } rows[] = {
        {std::make_exception_ptr(CancellationError()), true, "cancellation error"},
        {std::make_exception_ptr(HTTPTransportError(HTTPTransportError::Code::cancelled, "aborted")), true,
         "cancelled transfer"},
        {std::make_exception_ptr(std::system_error(CancellationError::errorCode())), true, "bridged cancellation"},
        {std::make_exception_ptr(HTTPTransportError(HTTPTransportError::Code::timedOut, "slow")), false, "time-out"},
        {std::make_exception_ptr(HTTPTransportError(HTTPTransportError::Code::cannotConnect, "down")), false,
         "no connection"},
        {std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::operation_canceled))), false,
         "another domain's cancelled code"},
        {std::make_exception_ptr(std::runtime_error("cancelled")), false, "a text that says cancelled"},
        {std::make_exception_ptr(AuthenticationError::timedOut()), false, "sign-in time-out"},
        {std::make_exception_ptr(NotAnException()), false, "not a std::exception"},
        {std::exception_ptr(), false, "no error"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(tamrelIsCancellation(row.error), row.isCancellation) << row.label;
    }
    // The same question put with the exception object itself in place of a pointer to it.
    EXPECT_TRUE(tamrelIsCancellation(CancellationError()));
    EXPECT_FALSE(tamrelIsCancellation(std::logic_error("x")));
}

TEST(CancellationTests, NetworkCatchKeepsOwnErrorsAndTurnsTheRestIntoTransportOrCancellation) {
    // Wraps a body that throws or returns 7. The second callable turns the description of a
    // foreign failure into the caller's own error type, and the last argument is a credential to
    // be cut out of that description.
    auto run = [](auto thrower) {
        return filterNetworkFailures<AuthenticationError>(
            [&]() -> int {
                thrower();
                return 7;
            },
            [](std::string description) { return AuthenticationError::transport(std::move(description)); },
            "ya29.secret");
    };
    EXPECT_EQ(run([] {}), 7);
    // An error already of the caller's type passes through as it is, and is not wrapped into a
    // transport error.
    EXPECT_EQ(failureOf<AuthenticationError>([&] { run([] { throw AuthenticationError::invalidResponse(); }); }),
              AuthenticationError::invalidResponse());
    // Both foreign forms of cancellation come out as CancellationError, so a caller has one type
    // to catch.
    EXPECT_THROW(run([] { throw HTTPTransportError(HTTPTransportError::Code::cancelled, "x"); }), CancellationError);
    EXPECT_THROW(run([] { throw std::system_error(CancellationError::errorCode()); }), CancellationError);
    EXPECT_EQ(
        failureOf<AuthenticationError>([&] {
            // The token stands in running text with no "Bearer" or key name before it, so the
            // known value passed to the filter is what marks it.
            run([] { throw HTTPTransportError(HTTPTransportError::Code::timedOut, "timed out; sent ya29.secret"); });
        }),
        AuthenticationError::transport("timed out; sent <redacted>"));
    // An int has no description to pass on, so the check stops at the kind and leaves the text
    // open.
    EXPECT_EQ(failureOf<AuthenticationError>([&] { run([] { throw 42; }); }).kind(), Case::transport);
}

TEST(CancellationTests, CredentialsAreRedactedFromDescriptions) {
    // A bearer value ends at the comma, so ", next" survives. A JSON string runs to its real
    // closing quote, past an escaped one, and the blank after its colon goes too. The numeric
    // "code" of an error reply stays, while code= in a form is replaced; grant_type and client_id
    // remain readable.
    struct Row {
        const char* text;
        // A credential the caller already holds. It is replaced wherever it occurs: tok123 goes at
        // both places in its row.
        const char* known;
        const char* redacted;
    } rows[] = {
        {"Authorization: Bearer ya29.a0AfH6SM-x_y", "", "Authorization: Bearer <redacted>"},
        {"authorization: bearer abc, next", "", "authorization: bearer <redacted>, next"},
        {R"({"access_token": "ya29.x", "expires_in": 3599, "refresh_token":"1//r\"q"})", "",
         R"({"access_token":"<redacted>", "expires_in": 3599, "refresh_token":"<redacted>"})"},
        {R"({"error":{"code":403,"message":"denied"}})", "", R"({"error":{"code":403,"message":"denied"}})"},
        {"grant_type=authorization_code&code=4/0Ab&code_verifier=xyz&client_id=c", "",
         "grant_type=authorization_code&code=<redacted>&code_verifier=<redacted>&client_id=c"},
        {"assertion=eyJh.eyJ.sig", "", "assertion=<redacted>"},
        {"reply held tok123 twice: tok123", "tok123", "reply held <redacted> twice: <redacted>"},
        {"nothing secret here", "", "nothing secret here"},
    };
    for (const auto& row : rows) EXPECT_EQ(redactCredentials(row.text, row.known), row.redacted) << row.text;
}
