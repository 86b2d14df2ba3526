/*
 * Reads, writes, makes and checks minisign keys and signatures with libsodium: Ed25519 for
 * signing, BLAKE2b for the prehash and the secret key checksum. Every text form is comment lines
 * and base64 lines, cut by splitLines, checked by parseComment and decoded by decodeBase64 to an
 * exact byte length, whose fields take copies in order into fixed arrays. A signature covers the
 * file itself (legacy "Ed") or its BLAKE2b digest ("ED"), and a global signature covers that
 * signature plus the trusted comment, so both must verify before the comment is believed.
 * ensureSodium runs first in each entry point that may be the first libsodium use.
 */
#include "minisign.hpp"

#include <cstdio>
#include <cstring>
#include <vector>

namespace Minisign {

namespace {

const std::string_view untrustedPrefix = "untrusted comment: ";
const std::string_view trustedPrefix = "trusted comment: ";
const std::string_view legacyAlgorithm("Ed", 2);
const std::string_view prehashedAlgorithm("ED", 2);
// Two explicit bytes: the literal's own length would stop at the first NUL.
const std::string_view noKdf("\0\0", 2);
const std::string_view checksumAlgorithm("B2", 2);

// Byte layout of the decoded lines.
constexpr size_t algorithmBytes = 2;
// Public key line: algorithm tag, key id, Ed25519 public key.
constexpr size_t publicKeyBytes = algorithmBytes + std::tuple_size<KeyId>::value + crypto_sign_PUBLICKEYBYTES;
constexpr size_t kdfParameterBytes = 32 + 8 + 8; // salt, ops limit, memory limit
constexpr size_t checksumBytes = crypto_generichash_BYTES;
// Secret key line: three tags (algorithm, KDF, checksum), KDF parameters, key id, libsodium secret
// key and its checksum, in the order parseSecretKey reads and formatSecretKey writes them.
constexpr size_t secretKeyBytes = 3 * algorithmBytes + kdfParameterBytes + std::tuple_size<KeyId>::value +
				  crypto_sign_SECRETKEYBYTES + checksumBytes;
// Signature line: algorithm tag, key id, Ed25519 signature; the global signature has its own line.
constexpr size_t signatureBytes = algorithmBytes + std::tuple_size<KeyId>::value + crypto_sign_BYTES;

// Nothing valid comes near this; it bounds the work done on hostile input.
constexpr size_t maxFileSize = maxUntrustedCommentLine + maxTrustedCommentLine + 512;

void ensureSodium()
{
	// Safe to call again and from any thread; fails only without a random source.
	if (sodium_init() < 0)
		abort();
}

using Bytes = std::vector<unsigned char>;

// Splits `text` into exactly `count` lines (LF or CRLF ends, the last line break optional).
bool splitLines(std::string_view text, size_t count, std::vector<std::string_view> &lines, std::string &error)
{
	if (text.size() > maxFileSize) {
		error = "the file is larger than " + std::to_string(maxFileSize) + " bytes";
		return false;
	}
	lines.clear();
	size_t start = 0;
	// A final newline ends the loop without an empty last line, so "a\nb\n" and "a\nb" both give
	// two lines; a blank line between them still counts.
	while (start < text.size()) {
		const size_t end = text.find('\n', start);
		std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
		// One CR before the LF is removed, so CRLF files read like LF files.
		if (!line.empty() && line.back() == '\r')
			line.remove_suffix(1);
		lines.push_back(line);
		if (end == std::string_view::npos)
			break;
		start = end + 1;
	}
	if (lines.size() != count) {
		error = "the file has " + std::to_string(lines.size()) + " lines, not " + std::to_string(count);
		return false;
	}
	return true;
}

// A comment line: the prefix, then printable text (tabs allowed), no longer than `maxLine`.
bool parseComment(std::string_view line, std::string_view prefix, size_t maxLine, const char *what,
		  std::string &comment, std::string &error)
{
	// The limit counts the whole line, prefix included.
	if (line.size() > maxLine) {
		error = std::string("the ") + what + " line is longer than " + std::to_string(maxLine) + " bytes";
		return false;
	}
	if (line.substr(0, prefix.size()) != prefix) {
		error = std::string("the ") + what + " line does not start with \"" + std::string(prefix) + "\"";
		return false;
	}
	for (const char c : line) {
		// Bytes from 0x80 up pass, so UTF-8 text is allowed; only C0 controls other than tab, and
		// DEL, are refused.
		if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) {
			error = std::string("the ") + what + " holds a control character";
			return false;
		}
	}
	comment = std::string(line.substr(prefix.size()));
	return true;
}

// Standard base64 with padding, decoding to exactly `size` bytes.
bool decodeBase64(std::string_view line, size_t size, const char *what, Bytes &bytes, std::string &error)
{
	// ENCODED_LEN counts the terminating NUL, hence minus one; any other length is refused before
	// decoding.
	const size_t expected = sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL) - 1;
	if (line.size() != expected) {
		error = std::string("the ") + what + " line has " + std::to_string(line.size()) + " characters, not " +
			std::to_string(expected);
		return false;
	}
	bytes.assign(size, 0);
	size_t decoded = 0;
	const char *end = nullptr;
	// A null ignore list refuses whitespace, and end must reach the line's end, so no trailing
	// characters slip through.
	if (sodium_base642bin(bytes.data(), bytes.size(), line.data(), line.size(), nullptr, &decoded, &end,
			      sodium_base64_VARIANT_ORIGINAL) != 0 ||
	    decoded != size || end != line.data() + line.size()) {
		error = std::string("the ") + what + " line is not valid base64";
		return false;
	}
	return true;
}

std::string encodeBase64(const Bytes &bytes)
{
	std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
	sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
	text.pop_back(); // the terminating NUL
	return text;
}

std::string_view field(const Bytes &bytes, size_t offset, size_t size)
{
	// The exact decoded length makes offset plus size lie inside bytes for each layout field.
	return std::string_view(reinterpret_cast<const char *>(bytes.data()) + offset, size);
}

template <size_t N> void take(std::array<unsigned char, N> &target, const Bytes &bytes, size_t &offset)
{
	// Copies the next N bytes and advances offset, so successive calls walk the layout in order.
	memcpy(target.data(), bytes.data() + offset, N);
	offset += N;
}

void append(Bytes &bytes, std::string_view text)
{
	bytes.insert(bytes.end(), text.begin(), text.end());
}

template <size_t N> void append(Bytes &bytes, const std::array<unsigned char, N> &data)
{
	bytes.insert(bytes.end(), data.begin(), data.end());
}

std::array<unsigned char, checksumBytes> secretKeyChecksum(const SecretKey &key)
{
	std::array<unsigned char, checksumBytes> checksum{};
	crypto_generichash_state state;
	// BLAKE2b over the algorithm tag, key id and secret key, as formatSecretKey writes them ahead
	// of the checksum.
	crypto_generichash_init(&state, nullptr, 0, checksum.size());
	crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(legacyAlgorithm.data()),
				  legacyAlgorithm.size());
	crypto_generichash_update(&state, key.id.data(), key.id.size());
	crypto_generichash_update(&state, key.key.data(), key.key.size());
	crypto_generichash_final(&state, checksum.data(), checksum.size());
	return checksum;
}

// libsodium's secret key is the seed followed by the public key made from it.
bool halvesMatch(const SecretKey &key)
{
	std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
	std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secretKey{};
	// Rebuilds the pair from the seed and compares the whole secret key, so a damaged public half
	// is caught as well.
	crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), key.key.data());
	const bool match = secretKey == key.key;
	sodium_memzero(secretKey.data(), secretKey.size());
	return match;
}

// What the global signature signs: the file's signature, then the trusted comment.
Bytes globalMessage(const Signature &signature)
{
	Bytes message(signature.signature.begin(), signature.signature.end());
	append(message, signature.trustedComment);
	return message;
}

bool isByKey(const PublicKey &key, const Signature &signature, std::string &error)
{
	if (signature.keyId == key.id)
		return true;
	error = "the signature is by key " + keyIdText(signature.keyId) + ", not by key " + keyIdText(key.id);
	return false;
}

bool verifyGlobal(const PublicKey &key, const Signature &signature, std::string &error)
{
	const Bytes message = globalMessage(signature);
	if (crypto_sign_verify_detached(signature.globalSignature.data(), message.data(), message.size(),
					key.key.data()) == 0)
		return true;
	error = "the trusted comment does not match the signature";
	return false;
}

bool verifySignedBytes(const PublicKey &key, const Signature &signature, const unsigned char *data, size_t size,
		       std::string &error)
{
	// The key id is compared first so a wrong key gets its own message; the global signature is
	// checked only after the file signature.
	if (!isByKey(key, signature, error))
		return false;
	if (crypto_sign_verify_detached(signature.signature.data(), data, size, key.key.data()) != 0) {
		error = "the signature does not match the file";
		return false;
	}
	return verifyGlobal(key, signature, error);
}

} // namespace

std::string keyIdText(const KeyId &id)
{
	std::string text;
	char digits[3];
	// Bytes are written last to first, two upper-case hex digits each: a two-byte id {0x01, 0x02}
	// would read "0201".
	for (size_t i = id.size(); i-- > 0;) {
		snprintf(digits, sizeof(digits), "%02X", id[i]);
		text += digits;
	}
	return text;
}

SecretKey::~SecretKey()
{
	// The secret key bytes are wiped when the object is destroyed.
	sodium_memzero(key.data(), key.size());
}

Prehash::Prehash()
{
	ensureSodium();
	// The output length is fixed here as Digest's size; result() finalises the state, so one
	// instance gives one digest.
	crypto_generichash_init(&m_state, nullptr, 0, std::tuple_size<Digest>::value);
}

void Prehash::add(const void *data, size_t size)
{
	crypto_generichash_update(&m_state, static_cast<const unsigned char *>(data), size);
}

Digest Prehash::result()
{
	Digest digest{};
	crypto_generichash_final(&m_state, digest.data(), digest.size());
	return digest;
}

bool parsePublicKey(std::string_view text, PublicKey &key, std::string &error)
{
	std::vector<std::string_view> lines;
	std::string comment;
	Bytes bytes;
	if (!splitLines(text, 2, lines, error) ||
	    !parseComment(lines[0], untrustedPrefix, maxUntrustedCommentLine, "untrusted comment", comment, error) ||
	    !decodeBase64(lines[1], publicKeyBytes, "public key", bytes, error))
		return false;
	// Only "Ed" is valid in a key; "ED" marks prehashing in signatures, not keys.
	if (field(bytes, 0, algorithmBytes) != legacyAlgorithm) {
		error = "the public key is not an Ed25519 key (\"Ed\")";
		return false;
	}
	size_t offset = algorithmBytes;
	take(key.id, bytes, offset);
	take(key.key, bytes, offset);
	return true;
}

bool parseSecretKey(std::string_view text, SecretKey &key, std::string &error)
{
	std::vector<std::string_view> lines;
	std::string comment;
	Bytes bytes;
	if (!splitLines(text, 2, lines, error) ||
	    !parseComment(lines[0], untrustedPrefix, maxUntrustedCommentLine, "untrusted comment", comment, error) ||
	    !decodeBase64(lines[1], secretKeyBytes, "secret key", bytes, error))
		return false;
	bool parsed = false;
	// Each failed check only sets error and falls through to the wipe below.
	if (field(bytes, 0, algorithmBytes) != legacyAlgorithm)
		error = "the secret key is not an Ed25519 key (\"Ed\")";
	else if (field(bytes, algorithmBytes, algorithmBytes) != noKdf)
		error = "the secret key is encrypted; make one without a password (minisign -G -W)";
	else if (field(bytes, 2 * algorithmBytes, algorithmBytes) != checksumAlgorithm)
		error = "the secret key's checksum is not BLAKE2b (\"B2\")";
	else {
		// Skips the three tags and the KDF parameters, which an unencrypted key leaves unused.
		size_t offset = 3 * algorithmBytes + kdfParameterBytes;
		take(key.id, bytes, offset);
		take(key.key, bytes, offset);
		std::array<unsigned char, checksumBytes> checksum{};
		take(checksum, bytes, offset);
		// minisign -G -W leaves the checksum zero; the key's halves are then the only check.
		if (checksum != std::array<unsigned char, checksumBytes>{} && checksum != secretKeyChecksum(key))
			error = "the secret key's checksum does not match: the file is damaged";
		else if (!halvesMatch(key))
			error = "the secret key's two halves do not belong together: the file is damaged";
		else
			parsed = true;
	}
	// bytes held the secret key in clear, so it is wiped whether the parse succeeded or not.
	sodium_memzero(bytes.data(), bytes.size());
	return parsed;
}

bool parseSignature(std::string_view text, Signature &signature, std::string &error)
{
	std::vector<std::string_view> lines;
	Bytes bytes, global;
	if (!splitLines(text, 4, lines, error) ||
	    !parseComment(lines[0], untrustedPrefix, maxUntrustedCommentLine, "untrusted comment",
			  signature.untrustedComment, error) ||
	    !decodeBase64(lines[1], signatureBytes, "signature", bytes, error) ||
	    !parseComment(lines[2], trustedPrefix, maxTrustedCommentLine, "trusted comment", signature.trustedComment,
			  error) ||
	    !decodeBase64(lines[3], crypto_sign_BYTES, "global signature", global, error))
		return false;
	const std::string_view algorithm = field(bytes, 0, algorithmBytes);
	// Any other tag is refused before the fields are copied, so algorithm holds one of the two.
	if (algorithm == prehashedAlgorithm)
		signature.algorithm = Signature::Algorithm::Prehashed;
	else if (algorithm == legacyAlgorithm)
		signature.algorithm = Signature::Algorithm::Legacy;
	else {
		error = "the signature's algorithm is neither \"ED\" nor \"Ed\"";
		return false;
	}
	size_t offset = algorithmBytes;
	take(signature.keyId, bytes, offset);
	take(signature.signature, bytes, offset);
	// The global signature comes from its own decoded line, so the offset starts again at zero.
	offset = 0;
	take(signature.globalSignature, global, offset);
	return true;
}

std::string formatPublicKey(const PublicKey &key)
{
	Bytes bytes;
	append(bytes, legacyAlgorithm);
	append(bytes, key.id);
	append(bytes, key.key);
	return std::string(untrustedPrefix) + "minisign public key " + keyIdText(key.id) + "\n" + encodeBase64(bytes) +
	       "\n";
}

std::string formatSecretKey(const SecretKey &key)
{
	Bytes bytes;
	append(bytes, legacyAlgorithm);
	// Unencrypted: the noKdf tag and zeroed KDF parameters, as parseSecretKey accepts them.
	append(bytes, noKdf);
	append(bytes, checksumAlgorithm);
	bytes.resize(bytes.size() + kdfParameterBytes, 0);
	append(bytes, key.id);
	append(bytes, key.key);
	// A real checksum is written, so the file passes parseSecretKey's checksum check as well as
	// the halves check.
	append(bytes, secretKeyChecksum(key));
	std::string text = std::string(untrustedPrefix) + "minisign secret key, not encrypted\n" + encodeBase64(bytes) + "\n";
	sodium_memzero(bytes.data(), bytes.size());
	return text;
}

std::string formatSignature(const Signature &signature)
{
	Bytes bytes;
	append(bytes, signature.algorithm == Signature::Algorithm::Prehashed ? prehashedAlgorithm : legacyAlgorithm);
	append(bytes, signature.keyId);
	append(bytes, signature.signature);
	const Bytes global(signature.globalSignature.begin(), signature.globalSignature.end());
	// Four lines in the order parseSignature expects; the comments are written as they are,
	// without checks here.
	return std::string(untrustedPrefix) + signature.untrustedComment + "\n" + encodeBase64(bytes) + "\n" +
	       std::string(trustedPrefix) + signature.trustedComment + "\n" + encodeBase64(global) + "\n";
}

KeyPair generateKeyPair()
{
	ensureSodium();
	KeyPair pair;
	// The key id is random, not derived from the key, and both halves share it.
	randombytes_buf(pair.secretKey.id.data(), pair.secretKey.id.size());
	crypto_sign_keypair(pair.publicKey.key.data(), pair.secretKey.key.data());
	pair.publicKey.id = pair.secretKey.id;
	return pair;
}

bool sign(const SecretKey &key, const Digest &digest, const std::string &trustedComment, Signature &signature,
	  std::string &error)
{
	ensureSodium();
	std::string checked;
	// The comment is checked as a full line, prefix included, so one that parseSignature would
	// refuse (too long, or holding a control character) is never signed.
	if (!parseComment(std::string(trustedPrefix) + trustedComment, trustedPrefix, maxTrustedCommentLine,
			  "trusted comment", checked, error))
		return false;
	// Always prehashed: the signed message is the digest the caller passes in.
	signature.algorithm = Signature::Algorithm::Prehashed;
	signature.keyId = key.id;
	signature.untrustedComment = "signature from minisign secret key " + keyIdText(key.id);
	signature.trustedComment = trustedComment;
	crypto_sign_detached(signature.signature.data(), nullptr, digest.data(), digest.size(), key.key.data());
	// The global signature comes after the file signature because its message contains that
	// signature.
	const Bytes message = globalMessage(signature);
	crypto_sign_detached(signature.globalSignature.data(), nullptr, message.data(), message.size(),
			     key.key.data());
	return true;
}

bool verify(const PublicKey &key, const Signature &signature, std::string_view file, std::string &error)
{
	ensureSodium();
	// Legacy signatures sign the file's bytes directly; prehashed ones sign its BLAKE2b digest,
	// computed here over the whole view.
	if (signature.algorithm == Signature::Algorithm::Legacy)
		return verifySignedBytes(key, signature, reinterpret_cast<const unsigned char *>(file.data()),
					 file.size(), error);
	Prehash prehash;
	prehash.add(file.data(), file.size());
	return verifyDigest(key, signature, prehash.result(), error);
}

bool verifyDigest(const PublicKey &key, const Signature &signature, const Digest &digest, std::string &error)
{
	ensureSodium();
	// A legacy signature covers the file's bytes, which a digest cannot stand in for.
	if (signature.algorithm != Signature::Algorithm::Prehashed) {
		error = "a legacy (\"Ed\") signature can only be checked against the whole file";
		return false;
	}
	return verifySignedBytes(key, signature, digest.data(), digest.size(), error);
}

bool verifyTrustedComment(const PublicKey &key, const Signature &signature, std::string &error)
{
	ensureSodium();
	// Checks only the key id and the global signature, so the trusted comment is known to belong
	// to this signature without the file being read.
	return isByKey(key, signature, error) && verifyGlobal(key, signature, error);
}

} // namespace Minisign
