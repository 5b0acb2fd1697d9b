#pragma once

// RSA keys made at test time, written as Google writes service-account key
// files, and a check of RS256 signatures with their public half.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct evp_pkey_st;

namespace tamrel::testing {

class ServiceAccountTestKey {
public:
    // A fresh RSA key of the given size.
    explicit ServiceAccountTestKey(int bits = 2048);
    // One 2048-bit key shared by every test of a program.
    static const ServiceAccountTestKey& shared();

    // The private key as an unencrypted PKCS#8 PEM block ("BEGIN PRIVATE KEY").
    const std::string& privateKeyPEM() const { return privateKeyPEM_; }
    // The private key as a PKCS#1 PEM block ("BEGIN RSA PRIVATE KEY").
    std::string pkcs1PEM() const;

    // A key file with every member Google writes: type, project_id,
    // private_key_id, private_key, client_email, client_id, auth_uri,
    // token_uri, auth_provider_x509_cert_url, client_x509_cert_url and
    // universe_domain.
    nlohmann::json keyFile(std::string_view projectID = "tamrel-test",
                           std::string_view privateKeyID = "0123456789abcdef0123456789abcdef01234567") const;
    std::string keyFileText() const;

    // Whether `signature` is an RSASSA-PKCS1-v1_5 SHA-256 signature of the
    // message under this key's public half.
    bool verifiesRS256(std::string_view message, const std::vector<std::uint8_t>& signature) const;
    // Whether a JWT's third part is a valid signature of its first two.
    bool verifiesJWT(std::string_view jwt) const;

private:
    std::shared_ptr<evp_pkey_st> key_;
    std::shared_ptr<evp_pkey_st> publicKey_;
    std::string privateKeyPEM_;
};

}  // namespace tamrel::testing
