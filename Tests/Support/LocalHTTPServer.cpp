#include "LocalHTTPServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <csignal>
#include <filesystem>

namespace tamrel::testing {
namespace {

// A server with a fresh self-signed certificate for 127.0.0.1; `pem`
// receives the certificate.
std::unique_ptr<httplib::Server> selfSignedServer(std::string& pem) {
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
    // Clients match an address against the certificate's IP entries.
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    if (X509_EXTENSION* address = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "IP:127.0.0.1")) {
        X509_add_ext(certificate, address, -1);
        X509_EXTENSION_free(address);
    }
    X509_sign(certificate, key, EVP_sha256());
    BIO* text = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(text, certificate);
    char* bytes = nullptr;
    const long length = BIO_get_mem_data(text, &bytes);
    pem.assign(bytes, static_cast<std::size_t>(length));
    BIO_free(text);
    // The server's TLS context takes its own references.
    auto server = std::make_unique<httplib::SSLServer>(certificate, key);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return server;
}

}  // namespace

LocalHTTPServer::LocalHTTPServer(const std::function<void(httplib::Server&)>& configure, Security security) {
    if (security == Security::selfSignedTLS) {
        server_ = selfSignedServer(certificatePEM_);
        scheme_ = "https";
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    // Short, so that a server stops at once; `configure` may say otherwise.
    server_->set_keep_alive_timeout(1);
    configure(*server_);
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

void LocalHTTPServer::dropConnection(const httplib::Request& request) {
    // The server writes its reply after the handler returns, into a closed
    // connection: that must fail on this thread, not end the test program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // The server's end of the connection: the socket on the server's port
    // whose peer is the request's remote port.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int socket = std::stoi(entry.path().filename().string());
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t localSize = sizeof local;
        socklen_t peerSize = sizeof peer;
        if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 || local.sin_family != AF_INET ||
            getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
            continue;
        }
        if (ntohs(local.sin_port) == request.local_port && ntohs(peer.sin_port) == request.remote_port) {
            ::shutdown(socket, SHUT_RDWR);
            return;
        }
    }
    ADD_FAILURE() << "The connection of the request could not be found";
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
