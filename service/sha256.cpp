/*
 * Wraps an OpenSSL digest context set to SHA-256: initialised in the constructor, fed by add(),
 * finalised by hex(), freed by the unique_ptr's deleter.
 */
#include "service/sha256.hpp"

#include <openssl/evp.h>

void Sha256::Free::operator()(evp_md_ctx_st *context) const
{
	EVP_MD_CTX_free(context);
}

Sha256::Sha256() : context(EVP_MD_CTX_new())
{
	EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::add(QByteArrayView bytes)
{
	EVP_DigestUpdate(context.get(), bytes.data(), size_t(bytes.size()));
}

QString Sha256::hex()
{
	unsigned char digest[EVP_MAX_MD_SIZE];
	unsigned int length = 0;
	EVP_DigestFinal_ex(context.get(), digest, &length);
	// For SHA-256 length is 32, so 64 hex characters.
	return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}
