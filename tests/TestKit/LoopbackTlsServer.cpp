/*
 * Implements a TLS 1.2 server for one cipher suite. BCrypt supplies hashes, HMAC, random bytes and
 * AES; CryptoAPI supplies the RSA key and the self-signed certificate. The constructor makes the
 * certificate, then the listener, and starts a thread that runs Talk for each connection; a done
 * callback counts ended connections. Talk walks the handshake in its fixed order, keeps a
 * transcript for the Finished checks, and reports where it stopped through Fail. The counters are
 * atomics and m_lastFailure sits under m_mutex, so the test thread can read them while connections
 * run.
 */
#include <winsock2.h>

#include "LoopbackTlsServer.h"
#include "LoopbackListener.h"

#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// TLS record content types, the first byte of every record header.
constexpr uint8_t kChangeCipherSpec = 20;
constexpr uint8_t kAlert = 21;
constexpr uint8_t kHandshake = 22;
constexpr uint8_t kApplicationData = 23;
// The one suite served: RSA key exchange, AES-128-CBC and HMAC-SHA1.
constexpr uint16_t kRsaAes128CbcSha = 0x002F;

using Bytes = std::string;

// Big-endian writers: U16(0x0303) gives the bytes 03 03, and U24(800) gives 00 03 20.
Bytes U8(unsigned v) { return Bytes(1, static_cast<char>(v & 0xFF)); }
Bytes U16(unsigned v) { return U8(v >> 8) + U8(v); }
Bytes U24(unsigned v) { return U8(v >> 16) + U16(v); }

unsigned Read16(const Bytes& b, size_t at)
{
    return (static_cast<uint8_t>(b[at]) << 8) | static_cast<uint8_t>(b[at + 1]);
}

unsigned Read24(const Bytes& b, size_t at)
{
    return (static_cast<uint8_t>(b[at]) << 16) | Read16(b, at + 1);
}

Bytes Random(size_t count)
{
    Bytes out(count, '\0');
    BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&out[0]), static_cast<ULONG>(count),
                    BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    return out;
}

// HMAC or a plain hash (empty key) over data with one of BCrypt's hash algorithms.
Bytes Digest(LPCWSTR algorithm, const Bytes& key, const Bytes& data)
{
    // The HMAC flag is requested only when there is a key, so an empty key gives a plain hash.
    BCRYPT_ALG_HANDLE provider = nullptr;
    if (BCryptOpenAlgorithmProvider(&provider, algorithm, nullptr, key.empty() ? 0 : BCRYPT_ALG_HANDLE_HMAC_FLAG) != 0)
        return Bytes();
    DWORD length = 0;
    ULONG got = 0;
    // The output size follows the algorithm: 32 bytes for SHA-256, 20 for SHA-1.
    BCryptGetProperty(provider, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof(length), &got, 0);
    Bytes out(length, '\0');
    BCRYPT_HASH_HANDLE hash = nullptr;
    // Any failing step leaves out empty, and callers treat an empty result as failure.
    if (BCryptCreateHash(provider, &hash, nullptr, 0,
                         key.empty() ? nullptr : reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())),
                         static_cast<ULONG>(key.size()), 0) != 0 ||
        BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())), static_cast<ULONG>(data.size()),
                       0) != 0 ||
        BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(&out[0]), length, 0) != 0)
        out.clear();
    if (hash)
        BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(provider, 0);
    return out;
}

// The TLS 1.2 pseudo-random function, P_SHA256.
Bytes Prf(const Bytes& secret, const std::string& label, const Bytes& seed, size_t count)
{
    // Each round sets a to HMAC(secret, a) and appends HMAC(secret, a + label + seed), which is 32
    // bytes. 48 bytes take two rounds cut from 64, 72 take three cut from 96, and 12 take one.
    const Bytes labelSeed = label + seed;
    Bytes out;
    Bytes a = labelSeed;
    while (out.size() < count) {
        a = Digest(BCRYPT_SHA256_ALGORITHM, secret, a);
        if (a.empty())
            return Bytes();
        out += Digest(BCRYPT_SHA256_ALGORITHM, secret, a + labelSeed);
    }
    return out.substr(0, count);
}

// AES-128-CBC without padding of its own; false when BCrypt refuses.
bool Aes(const Bytes& key, const Bytes& iv, const Bytes& in, bool encrypt, Bytes* out)
{
    BCRYPT_ALG_HANDLE provider = nullptr;
    if (BCryptOpenAlgorithmProvider(&provider, BCRYPT_AES_ALGORITHM, nullptr, 0) != 0)
        return false;
    BCRYPT_KEY_HANDLE handle = nullptr;
    // BCrypt updates the IV buffer in place, so working on a copy keeps the caller's iv unchanged.
    Bytes chain = iv;
    out->assign(in.size(), '\0');
    ULONG done = 0;
    // No padding flag is passed, so the input length must be a multiple of 16.
    bool ok = BCryptSetProperty(provider, BCRYPT_CHAINING_MODE,
                                reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC)),
                                sizeof(BCRYPT_CHAIN_MODE_CBC), 0) == 0 &&
              BCryptGenerateSymmetricKey(provider, &handle, nullptr, 0,
                                         reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())),
                                         static_cast<ULONG>(key.size()), 0) == 0;
    if (ok) {
        PUCHAR input = reinterpret_cast<PUCHAR>(const_cast<char*>(in.data()));
        PUCHAR output = reinterpret_cast<PUCHAR>(&(*out)[0]);
        PUCHAR vector = reinterpret_cast<PUCHAR>(&chain[0]);
        const ULONG size = static_cast<ULONG>(in.size());
        ok = (encrypt ? BCryptEncrypt(handle, input, size, nullptr, vector, 16, output, size, &done, 0)
                      : BCryptDecrypt(handle, input, size, nullptr, vector, 16, output, size, &done, 0)) == 0;
    }
    if (handle)
        BCryptDestroyKey(handle);
    BCryptCloseAlgorithmProvider(provider, 0);
    return ok && done == in.size();
}

// Loops because recv may return fewer bytes than asked for. A close or a receive time-out makes it
// fail.
bool ReceiveExactly(SOCKET socket, size_t count, Bytes* out)
{
    out->clear();
    while (out->size() < count) {
        char buffer[4096];
        const int want = static_cast<int>(std::min(sizeof(buffer), count - out->size()));
        const int got = recv(socket, buffer, want, 0);
        if (got <= 0)
            return false;
        out->append(buffer, static_cast<size_t>(got));
    }
    return true;
}

bool ReceiveRecord(SOCKET socket, uint8_t* type, Bytes* fragment)
{
    Bytes header;
    // The 5-byte header holds the type, the version and a 16-bit length at offset 3; the version
    // is not checked.
    if (!ReceiveExactly(socket, 5, &header))
        return false;
    *type = static_cast<uint8_t>(header[0]);
    return ReceiveExactly(socket, Read16(header, 3), fragment);
}

bool SendRecord(SOCKET socket, uint8_t type, const Bytes& fragment)
{
    const Bytes record = U8(type) + U16(0x0303) + U16(static_cast<unsigned>(fragment.size())) + fragment;
    return send(socket, record.data(), static_cast<int>(record.size()), 0) == static_cast<int>(record.size());
}

Bytes HandshakeMessage(uint8_t type, const Bytes& body)
{
    return U8(type) + U24(static_cast<unsigned>(body.size())) + body;
}

} // namespace

LoopbackTlsServer::LoopbackTlsServer()
{
    // Without a certificate no listener is made, so Port stays 0.
    if (!MakeCertificate())
        return;
    m_listen = OpenLoopbackListener(8, &m_port);
    if (m_listen == INVALID_SOCKET) {
        m_port = 0;
        return;
    }
    m_thread = std::thread([this] { Serve(); });
}

LoopbackTlsServer::~LoopbackTlsServer()
{
    // Stops and joins first, so no connection is still using the key when it is destroyed.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listen != INVALID_SOCKET) {
        closesocket(m_listen);
        WSACleanup();
    }
    if (m_key)
        CryptDestroyKey(m_key);
    if (m_provider) {
        CryptReleaseContext(m_provider, 0);
        HCRYPTPROV deleted = 0;
        // Releasing the context leaves the key container in place. Acquiring it with
        // CRYPT_DELETEKEYSET deletes it, and the handle this returns is not used.
        CryptAcquireContextA(&deleted, m_containerName.c_str(), MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES,
                             CRYPT_DELETEKEYSET);
    }
}

bool LoopbackTlsServer::MakeCertificate()
{
    // A key container of this server's own, deleted with it.
    m_containerName = "LoopbackTlsServer-" + std::to_string(GetCurrentProcessId()) + "-" +
                      std::to_string(reinterpret_cast<uintptr_t>(this));
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextA(&provider, m_containerName.c_str(), MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES,
                              CRYPT_NEWKEYSET))
        return false;
    // Stored at once, so the destructor deletes the container even when a later step fails.
    m_provider = provider;
    HCRYPTKEY key = 0;
    // The upper 16 bits of the flags carry the key size, here 2048 bits.
    if (!CryptGenKey(provider, AT_KEYEXCHANGE, (2048u << 16) | CRYPT_EXPORTABLE, &key))
        return false;
    m_key = key;

    BYTE name[256];
    DWORD nameLength = sizeof(name);
    if (!CertStrToNameA(X509_ASN_ENCODING, "CN=127.0.0.1", CERT_X500_NAME_STR, nullptr, name, &nameLength, nullptr))
        return false;
    CERT_NAME_BLOB subject = {nameLength, name};
    std::wstring container(m_containerName.begin(), m_containerName.end());
    // keyInfo names this container and key spec, so the certificate is signed with, and tied to,
    // the key just made.
    CRYPT_KEY_PROV_INFO keyInfo = {};
    keyInfo.pwszContainerName = &container[0];
    keyInfo.pwszProvName = const_cast<LPWSTR>(MS_ENH_RSA_AES_PROV_W);
    keyInfo.dwProvType = PROV_RSA_AES;
    keyInfo.dwKeySpec = AT_KEYEXCHANGE;
    CRYPT_ALGORITHM_IDENTIFIER signature = {const_cast<LPSTR>(szOID_RSA_SHA256RSA), {0, nullptr}};
    SYSTEMTIME start, end;
    GetSystemTime(&start);
    end = start;
    // The certificate is valid from a year before now to a year after.
    start.wYear -= 1;
    end.wYear += 1;
    PCCERT_CONTEXT certificate =
        CertCreateSelfSignCertificate(provider, &subject, 0, &keyInfo, &signature, &start, &end, nullptr);
    if (!certificate)
        return false;
    m_certificate.assign(reinterpret_cast<const char*>(certificate->pbCertEncoded), certificate->cbCertEncoded);
    CertFreeCertificateContext(certificate);
    return true;
}

bool LoopbackTlsServer::WaitForConnections(int count, unsigned timeoutMs)
{
    for (unsigned waited = 0;; waited += 20) {
        // m_ended grows through the done callback after each connection closes, and it is polled
        // every 20 ms.
        if (m_ended >= count)
            return true;
        if (waited >= timeoutMs)
            return false;
        Sleep(20);
    }
}

std::string LoopbackTlsServer::LastFailure()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastFailure;
}

void LoopbackTlsServer::Fail(const std::string& why)
{
    // Later failures overwrite earlier ones. The mutex lets the test thread read the value while a
    // connection runs.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastFailure = why;
}

void LoopbackTlsServer::Serve()
{
    ServeLoopbackConnections(m_listen, m_stop, [this](SOCKET client) { Talk(client); }, [this] { ++m_ended; });
}

void LoopbackTlsServer::Talk(uintptr_t socket)
{
    // Handshake messages arrive in records of any split; the transcript holds them all.
    Bytes transcript;
    Bytes pending;
    // Each pass either takes one whole message out of pending or appends the next record's
    // fragment. A message split over records works, and so do several messages in one record. A
    // message of the wrong type is still added to the transcript before the false return.
    auto nextMessage = [&](uint8_t wanted, Bytes* body) {
        for (;;) {
            if (pending.size() >= 4 && pending.size() >= 4 + Read24(pending, 1)) {
                const size_t length = 4 + Read24(pending, 1);
                const uint8_t type = static_cast<uint8_t>(pending[0]);
                transcript += pending.substr(0, length);
                *body = pending.substr(4, length - 4);
                pending.erase(0, length);
                if (type != wanted)
                    Fail("handshake message " + std::to_string(type) + " in place of " + std::to_string(wanted));
                return type == wanted;
            }
            uint8_t type = 0;
            Bytes fragment;
            if (!ReceiveRecord(socket, &type, &fragment)) {
                Fail("connection ended waiting for handshake message " + std::to_string(wanted));
                return false;
            }
            if (type != kHandshake) {
                Fail("record " + std::to_string(type) + " waiting for handshake message " + std::to_string(wanted));
                return false;
            }
            pending += fragment;
        }
    };

    Bytes hello;
    if (!nextMessage(1, &hello))
        return;
    if (hello.size() < 35) {
        Fail("short ClientHello");
        return;
    }
    // The body starts with a 2-byte version, then the 32-byte random at offset 2. The session id
    // length byte is at 34, so 35 bytes is the least that allows reading it.
    const Bytes clientRandom = hello.substr(2, 32);
    size_t at = 34;
    at += 1 + static_cast<uint8_t>(hello[at]);
    const unsigned suitesLength = Read16(hello, at);
    bool offered = false, renegotiation = false;
    // Scans the 2-byte cipher suite values. Finding 0x00FF here, or an extension 0xFF01 below,
    // makes the reply carry extension 0xFF01.
    for (size_t s = at + 2; s + 1 < at + 2 + suitesLength && s + 1 < hello.size(); s += 2) {
        offered = offered || Read16(hello, s) == kRsaAes128CbcSha;
        renegotiation = renegotiation || Read16(hello, s) == 0x00FF;
    }
    at += 2 + suitesLength;
    // Skips the compression method list to reach the extensions block.
    at += 1 + static_cast<uint8_t>(hello[at]);
    if (at + 2 <= hello.size()) {
        const size_t end = std::min<size_t>(hello.size(), at + 2 + Read16(hello, at));
        // Each extension is a 2-byte type, a 2-byte length and its data. The walk stops at the end
        // of the block or of the message, whichever comes first.
        for (size_t e = at + 2; e + 4 <= end; e += 4 + Read16(hello, e + 2))
            renegotiation = renegotiation || Read16(hello, e) == 0xFF01;
    }
    if (!offered) {
        Fail("the client offers no TLS_RSA_WITH_AES_128_CBC_SHA");
        return;
    }

    const Bytes serverRandom = Random(32);
    const Bytes extensions = renegotiation ? U16(0xFF01) + U16(1) + U8(0) : Bytes();
    // ServerHello: version, random, an empty session id, the chosen suite and compression 0.
    Bytes serverHello = U16(0x0303) + serverRandom + U8(0) + U16(kRsaAes128CbcSha) + U8(0);
    if (!extensions.empty())
        serverHello += U16(static_cast<unsigned>(extensions.size())) + extensions;
    // ServerHello (2), Certificate (11) and ServerHelloDone (14) go out in one record. The list
    // length is the certificate's length plus its own 3-byte length field, so an 800-byte
    // certificate gives 803.
    const Bytes flight = HandshakeMessage(2, serverHello) +
                         HandshakeMessage(11, U24(static_cast<unsigned>(m_certificate.size()) + 3) +
                                                  U24(static_cast<unsigned>(m_certificate.size())) + m_certificate) +
                         HandshakeMessage(14, Bytes());
    transcript += flight;
    if (!SendRecord(socket, kHandshake, flight)) {
        Fail("could not send the server's first flight");
        return;
    }

    Bytes exchange;
    // ClientKeyExchange (16): a 2-byte length followed by the RSA block, hence substr(2).
    if (!nextMessage(16, &exchange))
        return;
    // CryptoAPI takes the RSA block least significant byte first.
    Bytes secret = exchange.size() > 2 ? exchange.substr(2) : Bytes();
    std::reverse(secret.begin(), secret.end());
    DWORD secretLength = static_cast<DWORD>(secret.size());
    if (secret.empty() ||
        !CryptDecrypt(m_key, 0, TRUE, 0, reinterpret_cast<BYTE*>(&secret[0]), &secretLength) || secretLength != 48) {
        Fail("could not decrypt the pre-master secret (" + std::to_string(GetLastError()) + ")");
        return;
    }
    // The buffer still has the ciphertext's length; this trims it to the 48 decrypted bytes.
    secret.resize(48);
    // The master secret takes the client random first, while the key block takes the server random
    // first.
    const Bytes master = Prf(secret, "master secret", clientRandom + serverRandom, 48);
    const Bytes keys = Prf(master, "key expansion", serverRandom + clientRandom, 72);
    if (keys.size() != 72) {
        Fail("key derivation failed");
        return;
    }
    // The key block for this suite holds the client MAC key at 0-19, the server MAC key at 20-39,
    // the client AES key at 40-55 and the server AES key at 56-71. CBC records carry their own IV,
    // so none is derived.
    const Bytes serverMacKey = keys.substr(20, 20);
    const Bytes clientKey = keys.substr(40, 16);
    const Bytes serverKey = keys.substr(56, 16);

    uint8_t type = 0;
    Bytes fragment;
    // The client must send ChangeCipherSpec first, then its encrypted Finished: a 16-byte IV plus
    // at least one 16-byte block.
    if (!ReceiveRecord(socket, &type, &fragment) || type != kChangeCipherSpec ||
        !ReceiveRecord(socket, &type, &fragment) || type != kHandshake || fragment.size() < 32 ||
        fragment.size() % 16 != 0) {
        Fail("no ChangeCipherSpec and encrypted Finished from the client");
        return;
    }
    Bytes plain;
    if (!Aes(clientKey, fragment.substr(0, 16), fragment.substr(16), false, &plain)) {
        Fail("could not decrypt the client's Finished");
        return;
    }
    // The last byte gives the padding length without counting itself. The 36 bytes of Finished and
    // MAC, padded to 48, end in twelve bytes of value 11, so padding is 12.
    const size_t padding = static_cast<uint8_t>(plain.back()) + 1u;
    if (plain.size() < padding + 20 + 16) {
        Fail("malformed client Finished");
        return;
    }
    const Bytes clientFinished = plain.substr(0, 16);
    // The transcript now runs from ClientHello through ClientKeyExchange. The expected verify data
    // is 12 bytes of PRF over its SHA-256 hash.
    const Bytes expected = Prf(master, "client finished", Digest(BCRYPT_SHA256_ALGORITHM, Bytes(), transcript), 12);
    // The header must be type 20 with length 12, and the remaining 12 bytes must match.
    if (clientFinished.substr(0, 4) != HandshakeMessage(20, Bytes(12, '\0')).substr(0, 4) ||
        clientFinished.substr(4) != expected) {
        Fail("the client's Finished does not match the transcript");
        return;
    }
    // The server's Finished also covers the client's Finished.
    transcript += clientFinished;

    const Bytes finished = HandshakeMessage(
        20, Prf(master, "server finished", Digest(BCRYPT_SHA256_ALGORITHM, Bytes(), transcript), 12));
    // The record MAC is taken over sequence number 0, since this is the first record under the new
    // keys, then the type, version, length 16 and the message.
    const Bytes mac = Digest(BCRYPT_SHA1_ALGORITHM, serverMacKey,
                             Bytes(8, '\0') + U8(kHandshake) + U16(0x0303) + U16(16) + finished);
    Bytes record = finished + mac;
    // The 36 bytes need 12 more to reach 48, and each fill byte holds fill - 1, here 11.
    const size_t fill = 16 - record.size() % 16;
    record += Bytes(fill, static_cast<char>(fill - 1));
    const Bytes iv = Random(16);
    Bytes sealed;
    // ChangeCipherSpec must go first; the Finished follows as its random IV plus the ciphertext.
    if (!Aes(serverKey, iv, record, true, &sealed) || !SendRecord(socket, kChangeCipherSpec, U8(1)) ||
        !SendRecord(socket, kHandshake, iv + sealed)) {
        Fail("could not send the server's Finished");
        return;
    }
    // Counted only once the server's Finished has been sent.
    ++m_handshakes;

    // A client that accepts the certificate sends its request next; one that refuses it closes,
    // perhaps after an alert.
    while (ReceiveRecord(socket, &type, &fragment)) {
        // Records of other types are skipped. A close or time-out ends the loop without counting.
        if (type == kApplicationData) {
            ++m_applicationData;
            return;
        }
        if (type == kAlert)
            return;
    }
}
