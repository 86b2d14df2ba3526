#pragma once

// Minisign key and signature files: Ed25519 through libsodium, in the formats the minisign tool
// reads and writes, so a release signed here checks with `minisign -V` and a `minisign -S`
// signature checks here.
//
//   public key  "untrusted comment: ..." / base64("Ed" + key id (8) + public key (32))
//   secret key  "untrusted comment: ..." / base64("Ed" + kdf "\0\0" + "B2" + salt (32) + limits (16)
//               + key id (8) + secret key (64) + BLAKE2b-256 checksum (32)); unencrypted only
//   signature   "untrusted comment: ..." / base64("ED" or "Ed" + key id (8) + signature (64))
//               / "trusted comment: ..." / base64(global signature (64))
//
// "ED" signs the BLAKE2b-512 digest of the file (minisign's default), "Ed" the file itself. The
// global signature covers the signature and the trusted comment, so the trusted comment is as
// trustworthy as the signature; the untrusted comments are not covered and mean nothing.
// Parsing is strict: anything else is refused with a sentence saying why.

#include <sodium.h>

#include <array>
#include <string>
#include <string_view>

namespace Minisign {

using KeyId = std::array<unsigned char, 8>;
// BLAKE2b-512 of a file: what a prehashed signature signs.
using Digest = std::array<unsigned char, crypto_generichash_BYTES_MAX>;

// Longest comment lines accepted, prefix included (minisign's own limits).
constexpr size_t maxUntrustedCommentLine = 1024;
constexpr size_t maxTrustedCommentLine = 8192;

// The key id as minisign prints it: a little-endian number in 16 upper-case hex digits.
std::string keyIdText(const KeyId &id);

struct PublicKey {
	KeyId id{};
	std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key{};
};

// Wiped when destroyed.
struct SecretKey {
	KeyId id{};
	std::array<unsigned char, crypto_sign_SECRETKEYBYTES> key{}; // libsodium's: seed + public key

	SecretKey() = default;
	SecretKey(const SecretKey &) = default;
	SecretKey &operator=(const SecretKey &) = default;
	~SecretKey();
};

struct KeyPair {
	PublicKey publicKey;
	SecretKey secretKey;
};

struct Signature {
	enum class Algorithm {
		Prehashed, // "ED": over the file's BLAKE2b-512 digest
		Legacy,	   // "Ed": over the file itself
	};
	Algorithm algorithm = Algorithm::Prehashed;
	KeyId keyId{};
	std::array<unsigned char, crypto_sign_BYTES> signature{};
	std::string untrustedComment;
	std::string trustedComment;
	std::array<unsigned char, crypto_sign_BYTES> globalSignature{};
};

// BLAKE2b-512 of a file read in pieces.
class Prehash {
public:
	Prehash();
	void add(const void *data, size_t size);
	Digest result();

private:
	crypto_generichash_state m_state;
};

// The parsers accept the file's text with LF or CRLF line ends; false with `error` otherwise.
bool parsePublicKey(std::string_view text, PublicKey &key, std::string &error);
bool parseSecretKey(std::string_view text, SecretKey &key, std::string &error);
bool parseSignature(std::string_view text, Signature &signature, std::string &error);

std::string formatPublicKey(const PublicKey &key);
// The caller wipes the text when done with it.
std::string formatSecretKey(const SecretKey &key);
std::string formatSignature(const Signature &signature);

KeyPair generateKeyPair();

// A prehashed signature of the file with `digest`; false when `trustedComment` cannot be a
// trusted comment line (a line break, or too long).
bool sign(const SecretKey &key, const Digest &digest, const std::string &trustedComment, Signature &signature,
	  std::string &error);

// True only when `signature` was made by `key` over this file and its trusted comment. The file
// is given whole, or by its digest (prehashed signatures only).
bool verify(const PublicKey &key, const Signature &signature, std::string_view file, std::string &error);
bool verifyDigest(const PublicKey &key, const Signature &signature, const Digest &digest, std::string &error);
// True when `key` made the signature's trusted comment: what the signature claims, without the
// file it is for.
bool verifyTrustedComment(const PublicKey &key, const Signature &signature, std::string &error);

} // namespace Minisign
