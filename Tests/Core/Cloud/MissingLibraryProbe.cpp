// A process of its own for the first steps of importing a service-account
// key and of starting a Google sign-in, so that a test can start it with a
// library taken away. It links the core alone: the test programs link
// OpenSSL, which would be loaded before any library could be taken away.
//
// Usage: MissingLibraryProbe <key file>. Prints, one a line, the sentence
// each step fails with, or "ok".

#include "Cloud/GoogleOAuth.h"
#include "Cloud/ServiceAccount.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace {

void report(const std::function<void()>& step) {
    try {
        step();
        std::puts("ok");
    } catch (const std::exception& error) {
        std::puts(error.what());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    const std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    report([&] { tamrel::ServiceAccountCredentials::fromData(key); });
    report([] {
        tamrel::GoogleOAuthAuthorizationRequest::make(
            tamrel::GoogleOAuthConfiguration{"1234-abc.apps.googleusercontent.com", "com.example.tamrel-test",
                                             tamrel::GoogleOAuthConfiguration::defaultScopes()});
    });
    return 0;
}
