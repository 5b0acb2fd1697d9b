#include "LocalHTTPServer.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace tamrel::testing {
namespace {

// A server with a fresh self-signed certificate for 127.0.0.1.
std::unique_ptr<httplib::Server> selfSignedServer() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, EVP_sha256());
    // The server's TLS context takes its own references.
    auto server = std::make_unique<httplib::SSLServer>(certificate, key);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return server;
}

}  // namespace

LocalHTTPServer::LocalHTTPServer(const std::function<void(httplib::Server&)>& configure, Security security) {
    if (security == Security::selfSignedTLS) {
        server_ = selfSignedServer();
        scheme_ = "https";
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    configure(*server_);
    server_->set_keep_alive_timeout(1);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        ADD_FAILURE() << "The test server could not bind to 127.0.0.1";
        return;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LocalHTTPServer::~LocalHTTPServer() { stop(); }

std::string LocalHTTPServer::url(std::string_view target) const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + std::string(target);
}

void LocalHTTPServer::beforeStop(std::function<void()> hook) { stopHooks_.push_back(std::move(hook)); }

void LocalHTTPServer::stop() {
    for (auto& hook : stopHooks_) hook();
    stopHooks_.clear();
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

void Gate::open() {
    {
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    changed_.notify_all();
}

bool Gate::wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return open_; });
}

}  // namespace tamrel::testing
