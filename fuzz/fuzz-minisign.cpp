// Release signatures: the public key, secret key and signature parsers and the package claim of
// the trusted comment. What parses must write back to text that parses the same, and a valid
// claim is its own canonical text.
#include "service/minisign.hpp"
#include "service/package-claim.hpp"

#include <cstdint>
#include <cstdlib>

namespace {

void checkSignature(const std::string &text)
{
	Minisign::Signature signature;
	std::string error;
	if (!Minisign::parseSignature(text, signature, error))
		return;
	Minisign::Signature again;
	if (!Minisign::parseSignature(Minisign::formatSignature(signature), again, error) ||
	    again.algorithm != signature.algorithm || again.keyId != signature.keyId ||
	    again.signature != signature.signature || again.trustedComment != signature.trustedComment ||
	    again.globalSignature != signature.globalSignature)
		abort();
	// A key that did not make it: verifying must fail, never crash.
	static const Minisign::KeyPair stranger = Minisign::generateKeyPair();
	if (Minisign::verify(stranger.publicKey, signature, text, error))
		abort();

	PackageClaim claim;
	std::string comment;
	if (PackageClaim::parse(signature.trustedComment, claim, error) &&
	    (!claim.toComment(comment, error) || comment != signature.trustedComment))
		abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const std::string text(reinterpret_cast<const char *>(data), size);
	std::string error;

	Minisign::PublicKey publicKey, publicAgain;
	if (Minisign::parsePublicKey(text, publicKey, error) &&
	    (!Minisign::parsePublicKey(Minisign::formatPublicKey(publicKey), publicAgain, error) ||
	     publicAgain.id != publicKey.id || publicAgain.key != publicKey.key))
		abort();

	Minisign::SecretKey secretKey, secretAgain;
	if (Minisign::parseSecretKey(text, secretKey, error) &&
	    (!Minisign::parseSecretKey(Minisign::formatSecretKey(secretKey), secretAgain, error) ||
	     secretAgain.id != secretKey.id || secretAgain.key != secretKey.key))
		abort();

	checkSignature(text);

	PackageClaim claim;
	std::string comment;
	if (PackageClaim::parse(text, claim, error) && (!claim.toComment(comment, error) || comment != text))
		abort();
	return 0;
}
