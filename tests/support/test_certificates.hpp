#pragma once

// A throw-away certificate authority and a server certificate it signed for 127.0.0.1
// and localhost, written as PEM files into a fresh temporary folder, so that tests can
// run HTTPS servers on loopback that the client trusts only through its CA file option.
// Beside them, a self-signed server certificate for the same names, which nothing trusts.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

class TestCertificates {
public:
    TestCertificates() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-tls-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        EVP_PKEY* ca_key = EVP_EC_gen("P-256");
        EVP_PKEY* server_key = EVP_EC_gen("P-256");
        EVP_PKEY* lone_key = EVP_EC_gen("P-256");
        if (ca_key == nullptr || server_key == nullptr || lone_key == nullptr) throw std::runtime_error("no test keys");
        X509* ca = make("Orvane Test CA", ca_key, nullptr, ca_key, true, 1);
        X509* server = make("127.0.0.1", server_key, ca, ca_key, false, 2);
        X509* lone = make("127.0.0.1", lone_key, nullptr, lone_key, false, 3);
        write_certificate(ca_file(), ca);
        write_certificate(server_certificate(), server);
        write_key(server_key_file(), server_key);
        write_certificate(self_signed_certificate(), lone);
        write_key(self_signed_key_file(), lone_key);
        X509_free(lone);
        X509_free(server);
        X509_free(ca);
        EVP_PKEY_free(lone_key);
        EVP_PKEY_free(server_key);
        EVP_PKEY_free(ca_key);
    }
    ~TestCertificates() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    std::string ca_file() const { return (folder_ / "ca.pem").string(); }
    std::string server_certificate() const { return (folder_ / "server.pem").string(); }
    std::string server_key_file() const { return (folder_ / "server-key.pem").string(); }
    // Signed by its own key, for the same names.
    std::string self_signed_certificate() const { return (folder_ / "self-signed.pem").string(); }
    std::string self_signed_key_file() const { return (folder_ / "self-signed-key.pem").string(); }

private:
    static void extend(X509* certificate, X509* issuer, int nid, const char* value) {
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, issuer != nullptr ? issuer : certificate, certificate, nullptr, nullptr, 0);
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }

    static X509* make(const char* name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, bool authority,
                      long serial) {
        X509* certificate = X509_new();
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
        X509_NAME* subject = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1,
                                   0);
        X509_set_issuer_name(certificate, issuer != nullptr ? X509_get_subject_name(issuer) : subject);
        X509_set_pubkey(certificate, key);
        if (authority) {
            extend(certificate, issuer, NID_basic_constraints, "critical,CA:TRUE");
            extend(certificate, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
            extend(certificate, issuer, NID_subject_key_identifier, "hash");
        } else {
            extend(certificate, issuer, NID_basic_constraints, "critical,CA:FALSE");
            extend(certificate, issuer, NID_ext_key_usage, "serverAuth");
            extend(certificate, issuer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
            // A self-signed certificate names its own key as its issuer's.
            if (issuer == nullptr) extend(certificate, nullptr, NID_subject_key_identifier, "hash");
            extend(certificate, issuer, NID_authority_key_identifier, "keyid");
        }
        X509_sign(certificate, issuer_key, EVP_sha256());
        return certificate;
    }

    static void write_key(const std::string& path, EVP_PKEY* key) {
        FILE* out = std::fopen(path.c_str(), "w");
        PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(out);
    }

    static void write_certificate(const std::string& path, X509* certificate) {
        FILE* out = std::fopen(path.c_str(), "w");
        PEM_write_X509(out, certificate);
        std::fclose(out);
    }

    std::filesystem::path folder_;
};
