// A self-signed certificate (and its key) whose subjectAltName is an IP
// address, for tests that run TLS servers on loopback.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <string>
#include <utility>

namespace test_tls {

// Builds an RSA key and a certificate signed with that same key, in memory, ready for a TLS server
// to use. The object owns both and frees them, so a server must not outlive it while relying on
// these bare pointers. WritePem writes only the certificate, which a client can load as its
// trusted root.
struct Certificate {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    Certificate(const char* ip, long serial, const char* commonName) {
        key = EVP_RSA_gen(2048);
        cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
        // Valid from a minute ago, which tolerates small clock differences, until an hour from
        // now.
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                                   -1, 0);
        // Issuer equal to subject is what makes the certificate self-issued.
        X509_set_issuer_name(cert, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        const std::string san = std::string("IP:") + ip;
        for (auto [nid, value] : {std::pair<int, const char*>{NID_subject_alt_name, san.c_str()},
                                  {NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
            // Adds a copy, so the extension is still freed here.
            X509_add_ext(cert, e, -1);
            X509_EXTENSION_free(e);
        }
        // Signing comes last because the signature covers the names, dates, key and extensions set
        // above.
        X509_sign(cert, key, EVP_sha256());
    }
    ~Certificate() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;
    void WritePem(const std::string& path) const {
        FILE* f = std::fopen(path.c_str(), "w");
        PEM_write_X509(f, cert);
        std::fclose(f);
    }
};

}  // namespace test_tls
