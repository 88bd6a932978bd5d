// Digests through libcrypto's EVP interface. Every call's result is checked: a failure gives false and the
// caller raises, so a digest is never a buffer left as it was. libcrypto is loaded on the first digest, not at
// start-up: binding its tens of thousands of relocations would cost every run of the program.
#include "platform/digest.h"
#include "platform/library.h"

#include <openssl/evp.h>

namespace zol::platform {

namespace {

// The entries of libcrypto the digests use, found once.
#define ZOL_CRYPTO_ENTRIES(X)                                                                                   \
    X(md5, EVP_md5) X(sha1, EVP_sha1) X(sha256, EVP_sha256) X(sha384, EVP_sha384) X(sha512, EVP_sha512)       \
    X(ctx_new, EVP_MD_CTX_new) X(init, EVP_DigestInit_ex) X(update, EVP_DigestUpdate)                          \
    X(final, EVP_DigestFinal_ex) X(ctx_free, EVP_MD_CTX_free)

struct Crypto {
    ZOL_LIBRARY_TABLE(ZOL_CRYPTO_ENTRIES)
};

const Crypto& crypto() { return library_once<Crypto>("libcrypto.so.3"); }

const EVP_MD* evp_of(const Crypto& c, Digest method) {
    switch (method) {
        case Digest::md5: return c.md5();
        case Digest::sha1: return c.sha1();
        case Digest::sha256: return c.sha256();
        case Digest::sha384: return c.sha384();
        case Digest::sha512: return c.sha512();
    }
    return nullptr;
}

}  // namespace

size_t digest_size(Digest method) {
    switch (method) {
        case Digest::md5: return 16;
        case Digest::sha1: return 20;
        case Digest::sha256: return 32;
        case Digest::sha384: return 48;
        case Digest::sha512: return 64;
    }
    return 0;
}

size_t digest_block_size(Digest method) {
    return method == Digest::sha384 || method == Digest::sha512 ? 128 : 64;
}

bool digest(Digest method, const ByteRun* runs, size_t count, uint8_t* out) {
    const Crypto& c = crypto();
    if (!c.loaded) return false;
    const EVP_MD* md = evp_of(c, method);
    if (!md) return false;
    EVP_MD_CTX* context = c.ctx_new();
    if (!context) return false;
    bool ok = c.init(context, md, nullptr) == 1;
    for (size_t i = 0; ok && i < count; i++) {
        ok = runs[i].length == 0 || c.update(context, runs[i].bytes, runs[i].length) == 1;
    }
    unsigned int written = 0;
    ok = ok && c.final(context, out, &written) == 1 && written == digest_size(method);
    c.ctx_free(context);
    return ok;
}

}  // namespace zol::platform
